#pragma once

#include "net/uploadchap.h"

#include <QMetaType>
#include <QSharedPointer>

class OneChapter;

// One chapter whose local and cloud texts both changed since the last sync.
struct ConflictItem
{
    QSharedPointer<OneChapter> chapter;
    UploadChap cloudChap;
};

Q_DECLARE_METATYPE(ConflictItem)

#pragma once

// What the local service holds of a user's cloud book, read through its control route.

#include "tests/support/cloudstate.h"
#include "tests/support/servicefixture.h"

#include <QString>

// The text of the live cloud chapter of that name in the user's cloud book; null when the
// cloud holds no such chapter.
inline QString cloudChapterText(ServiceFixture &service, qint64 userId, qint64 bookId,
                                const QString &name)
{
    for (const CloudState::Volume &volume : CloudState::volumes(service, userId, bookId)) {
        for (const CloudState::Chapter &chapter : volume.chapters) {
            if (chapter.name == name)
                return chapter.text();
        }
    }
    return QString();
}

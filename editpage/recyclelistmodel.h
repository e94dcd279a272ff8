#pragma once

#include "editpage/groupedlistmodel.h"

#include <QList>
#include <QSet>
#include <QSharedPointer>

class OneChapter;

// The catalogue's "回收站" list: volumes that hold deleted chapters, each a
// collapsible group of those chapters (oldest change first). Never reversed,
// no drag and drop. GUI thread only. Its groups open and close on their own:
// the live volumes it lists are also shown by the chapter list, whose rows must
// not change behind its back.
class RecycleListModel : public GroupedListModel
{
    Q_OBJECT
public:
    RecycleListModel(const QList<QSharedPointer<OneSubsection>> &volumes, QObject *parent);

    void setSubsections(const QList<QSharedPointer<OneSubsection>> &volumes);
    QList<QSharedPointer<OneSubsection>> &getSubsections();
    QSharedPointer<OneSubsection> subsectionAt(int volume) const override;
    QSharedPointer<OneChapter> chapterAt(int volume, int chapter) const override;

protected:
    int groupCount() const override;
    OneSubsection *groupAt(int volume) const override;
    int childCount(const OneSubsection *volume) const override;
    QList<QSharedPointer<OneChapter>> groupChapters(OneSubsection *volume) const override;
    bool groupExpanded(const OneSubsection *volume) const override;
    void setGroupExpanded(OneSubsection *volume, bool expand) override;

private:
    QList<QSharedPointer<OneSubsection>> m_volumes;
    QSet<qint64> m_expanded; // ids of the open groups; kept across reloads
};

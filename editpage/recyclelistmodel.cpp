/*
 * Feeds the grouped list model with volumes as groups and their deleted chapters as children. The
 * chapters are read from the volumes at each call rather than copied, while the open or closed
 * state is held here by volume id.
 */
#include "editpage/recyclelistmodel.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"

RecycleListModel::RecycleListModel(const QList<QSharedPointer<OneSubsection>> &volumes,
                                   QObject *parent)
    : GroupedListModel(parent)
    , m_volumes(volumes)
{}

int RecycleListModel::groupCount() const
{
    return int(m_volumes.size());
}

OneSubsection *RecycleListModel::groupAt(int volume) const
{
    // There is no range check, so the caller must stay below groupCount(). The list keeps
    // ownership; the pointer is only borrowed.
    return m_volumes.at(volume).data();
}

int RecycleListModel::childCount(const OneSubsection *volume) const
{
    // The cast is needed because getDeletedChapters() is called on a non-const volume.
    return int(const_cast<OneSubsection *>(volume)->getDeletedChapters(false).size());
}

bool RecycleListModel::groupExpanded(const OneSubsection *volume) const
{
    return m_expanded.contains(volume->id().toLongLong());
}

void RecycleListModel::setGroupExpanded(OneSubsection *volume, bool expand)
{
    if (expand)
        m_expanded.insert(volume->id().toLongLong());
    else
        m_expanded.remove(volume->id().toLongLong());
}

void RecycleListModel::setSubsections(const QList<QSharedPointer<OneSubsection>> &volumes)
{
    beginResetModel();
    // m_expanded is left alone, so a volume that returns with the same id is open again if it was
    // before.
    m_volumes = volumes;
    endResetModel();
}

QList<QSharedPointer<OneSubsection>> &RecycleListModel::getSubsections()
{
    // This is the live list: changes made through it are not announced to the views.
    return m_volumes;
}

QSharedPointer<OneSubsection> RecycleListModel::subsectionAt(int volume) const
{
    if (volume < 0 || volume >= m_volumes.size())
        return QSharedPointer<OneSubsection>();
    return m_volumes.at(volume);
}

QSharedPointer<OneChapter> RecycleListModel::chapterAt(int volume, int chapter) const
{
    const auto group = subsectionAt(volume);
    if (!group)
        return QSharedPointer<OneChapter>();
    // A chapter index can outlive a change to the deleted list, so it is checked against the
    // present size; out of range gives null.
    const auto &deleted = group->getDeletedChapters(false);
    if (chapter < 0 || chapter >= deleted.size())
        return QSharedPointer<OneChapter>();
    return deleted.at(chapter);
}

QList<QSharedPointer<OneChapter>> RecycleListModel::groupChapters(OneSubsection *volume) const
{
    return volume->getDeletedChapters(false);
}

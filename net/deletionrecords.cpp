#include "net/deletionrecords.h"

#include <QJsonArray>

UploadChap DeletionRecords::chapter(const CloudDeletions::Link &link, qint64 volumeCloudId)
{
    UploadChap record;
    record.setChapId(link.cloudId);
    record.setSubId(volumeCloudId);
    // Left out when never heard: the cloud then does not judge by them.
    if (!link.md5.isEmpty())
        record.setMd5(link.md5);
    if (link.updatedAt.isValid())
        record.setUpdatedAt(link.updatedAt);
    if (link.textUpdatedAt.isValid())
        record.setTextUpdatedAt(link.textUpdatedAt);
    return record;
}

UploadSub DeletionRecords::volume(const CloudDeletions::Link &link,
                                  const QList<CloudDeletions::Link> &chapters)
{
    UploadSub record;
    record.setSubId(link.cloudId);
    if (link.updatedAt.isValid())
        record.setUpdatedAt(link.updatedAt);
    QList<UploadChap> held;
    for (const CloudDeletions::Link &chapter : chapters)
        held.append(DeletionRecords::chapter(chapter, link.cloudId));
    // Always set, empty too: a volume the cloud holds chapters in that this computer never
    // heard of is kept.
    record.setUploadChaps(held);
    return record;
}

CloudDeletions::Answer DeletionRecords::answer(bool ok, const QList<qint64> &kept, qint64 cloudId)
{
    if (!ok)
        return CloudDeletions::Answer::Refused;
    return kept.contains(cloudId) ? CloudDeletions::Answer::Kept : CloudDeletions::Answer::Done;
}

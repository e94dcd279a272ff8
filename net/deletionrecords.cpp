#include "net/deletionrecords.h"

#include "net/cloudutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

template <class T> QString compactArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.getJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

JsonCallback keptOf(DeletionRecords::Told told)
{
    return [told](const QJsonValue &data, bool ok, const QString &message) {
        if (!told)
            return;
        QList<qint64> kept;
        if (ok) {
            for (const QJsonValue &id : data.toObject().value(QStringLiteral("kept")).toArray())
                kept.append(id.toInteger());
        }
        told(ok, message, kept);
    };
}

} // namespace

void DeletionRecords::sendVolumes(const QList<UploadSub> &volumes, Told told)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadSubsJson"), compactArray(volumes));
    CloudUtil::postForm(QStringLiteral("cloud/action/deleteUserSubs"), params,
                        keptOf(std::move(told)));
}

void DeletionRecords::sendChapters(const QList<UploadChap> &chapters, Told told)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadChapsJson"), compactArray(chapters));
    CloudUtil::postForm(QStringLiteral("cloud/action/deleteUserChaps"), params,
                        keptOf(std::move(told)));
}

UploadChap DeletionRecords::chapter(const CloudDeletions::Link &link, qint64 volumeCloudId)
{
    UploadChap record;
    record.setChapId(link.cloudId);
    record.setSubId(volumeCloudId);
    // The digest heard goes whenever the link was read from the file, an empty one too: the
    // cloud had no text then, and a text made elsewhere since outlives the deletion. Times
    // never heard are left out: the cloud then does not judge by them.
    if (link.rowId > 0)
        record.setMd5(link.md5);
    if (link.updatedAt.isValid())
        record.setUpdatedAt(link.updatedAt);
    if (link.textUpdatedAt.isValid())
        record.setTextUpdatedAt(link.textUpdatedAt);
    // The cloud deletes what this computer itself wrote last, whatever it heard of it.
    if (!link.key.isEmpty())
        record.setLocalKey(link.key);
    return record;
}

UploadSub DeletionRecords::volume(const CloudDeletions::Link &link,
                                  const QList<CloudDeletions::Link> &chapters,
                                  const QList<CloudDeletions::Moved> &movedOut)
{
    UploadSub record;
    record.setSubId(link.cloudId);
    if (link.updatedAt.isValid())
        record.setUpdatedAt(link.updatedAt);
    if (!link.key.isEmpty())
        record.setLocalKey(link.key);
    if (!movedOut.isEmpty()) {
        QJsonArray moved;
        for (const CloudDeletions::Moved &chapter : movedOut)
            moved.append(QJsonObject{{QStringLiteral("chapId"), chapter.cloudId},
                                     {QStringLiteral("subId"), chapter.volumeCloudId}});
        record.setValue(QStringLiteral("movedOut"), moved);
    }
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

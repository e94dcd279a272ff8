#pragma once

#include "book/clouddeletions.h"
#include "net/uploadchap.h"
#include "net/uploadsub.h"

#include <QList>
#include <QString>

#include <functional>

// The records of a cloud deletion, built from what this computer last heard of each cloud
// record (CloudDeletions::Link), and the reading of the cloud's answer. Every road that
// sends a deletion (the catalogue's 删除 and 彻底删除, the pull's resend) builds them here,
// so that the cloud judges each the same way: it keeps a record changed elsewhere since.
namespace DeletionRecords {

// A chapter, in its volume as the cloud lists it (-2 for the outline).
UploadChap chapter(const CloudDeletions::Link &link, qint64 volumeCloudId);
// A volume with the chapters it holds in the cloud as this computer heard of them, and the
// chapters moved out of it here since (which stay where the author put them).
UploadSub volume(const CloudDeletions::Link &link, const QList<CloudDeletions::Link> &chapters,
                 const QList<CloudDeletions::Moved> &movedOut);
// Sends the deletion of the volumes or chapters. The cloud keeps a record changed since it
// was heard of; the answer lists the ids kept (empty on failure). Runs on the thread that
// runs the network's callbacks.
using Told = std::function<void(bool ok, const QString &message, const QList<qint64> &kept)>;
void sendVolumes(const QList<UploadSub> &volumes, Told told);
void sendChapters(const QList<UploadChap> &chapters, Told told);
// The answer for one record of a deletion request.
CloudDeletions::Answer answer(bool ok, const QList<qint64> &kept, qint64 cloudId);

} // namespace DeletionRecords

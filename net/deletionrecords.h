#pragma once

#include "book/clouddeletions.h"
#include "net/uploadchap.h"
#include "net/uploadsub.h"

#include <QList>

// The records of a cloud deletion, built from what this computer last heard of each cloud
// record (CloudDeletions::Link), and the reading of the cloud's answer. Every road that
// sends a deletion (the catalogue's 删除 and 彻底删除, the pull's resend) builds them here,
// so that the cloud judges each the same way: it keeps a record changed elsewhere since.
namespace DeletionRecords {

// A chapter, in its volume as the cloud lists it (-2 for the outline).
UploadChap chapter(const CloudDeletions::Link &link, qint64 volumeCloudId);
// A volume with the chapters it holds in the cloud as this computer heard of them.
UploadSub volume(const CloudDeletions::Link &link, const QList<CloudDeletions::Link> &chapters);
// The answer for one record of a deletion request.
CloudDeletions::Answer answer(bool ok, const QList<qint64> &kept, qint64 cloudId);

} // namespace DeletionRecords

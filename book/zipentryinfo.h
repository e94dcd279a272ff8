#pragma once

#include <zip.h>

class QDateTime;

// The header fields of a zip entry written at the given local time (zip readers show the
// DOS date and time as local time). Entries written with a zeroed header carry no valid
// date at all.
zip_fileinfo zipEntryInfo(const QDateTime &time);

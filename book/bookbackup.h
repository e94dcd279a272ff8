#pragma once

#include <QString>

// A consistent copy of a live book file, taken through SQLite (VACUUM INTO) on a
// read-only connection of its own, so a write committing at the same moment never
// tears it. The target must not exist yet.
class BookBackup
{
public:
    // False, with the reason in error when given, when no copy was made; a failed copy
    // leaves nothing at the target. A write holding the file is waited for up to 5 s.
    static bool backup(const QString &bookFile, const QString &target, QString *error = nullptr);
};

/*
 * Builds the path of a chapter's backup from its book, volume and chapter names and writes the
 * text there. Each name passes through safeComponent before it joins the path; the day folder is
 * used as given. Failures are logged and reported as an empty path.
 */
#include "editor/chapterbackup.h"

#include "editor/editorlog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

QString ChapterBackup::safeComponent(const QString &name)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name)
        safe += (c.unicode() < 0x20 || refused.contains(c)) ? QLatin1Char('_') : c;
    // Trimming comes after the replacement, so " a/b " becomes "a_b", while a leading tab has
    // already become "_" and stays.
    safe = safe.trimmed();
    bool onlyDots = true;
    for (const QChar c : std::as_const(safe))
        onlyDots = onlyDots && c == QLatin1Char('.');
    // An empty name also arrives here with onlyDots still true and becomes "_"; ".." becomes "__",
    // keeping its length.
    if (onlyDots)
        safe.fill(QLatin1Char('_'), qMax<qsizetype>(1, safe.size()));
    return safe;
}

QString ChapterBackup::fileName(const QString &chapterName, const QDateTime &time)
{
    // The minute has no leading zero and the final 0 is literal: 14:05 gives "1450", 14:35 gives
    // "14350". Both values go into one arg call, so a "%2" inside a chapter name is not replaced.
    return QStringLiteral("%1 (%2).txt")
        .arg(safeComponent(chapterName), time.toString(QStringLiteral("HHm0")));
}

QString ChapterBackup::volumeDir(const QString &dayDir, const QString &bookName,
                                 const QString &volumeName)
{
    return dayDir + QLatin1Char('/') + safeComponent(bookName) + QLatin1Char('/') +
           safeComponent(volumeName) + QLatin1Char('/');
}

QString ChapterBackup::write(const QString &dayDir, const QString &bookName,
                             const QString &volumeName, const QString &chapterName,
                             const QString &text, const QDateTime &time)
{
    const QString dir = volumeDir(dayDir, bookName, volumeName);
    if (!QDir().mkpath(dir)) {
        qCWarning(lcEditor) << "ChapterBackup::write: cannot make" << dir;
        return QString();
    }
    const QString path = dir + fileName(chapterName, time);
    // Written beside its place and renamed over it, so a reader never sees half a
    // file. Not synced to disk: it is the second copy, and a pass every 400 ms
    // must not wait for the disk twice.
    QTemporaryFile file(dir + QStringLiteral(".backup-XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open()) {
        qCWarning(lcEditor) << "ChapterBackup::write: cannot open" << dir << file.errorString();
        return QString();
    }
    const QByteArray bytes = text.toUtf8();
    // Written bytes may still sit in the buffer, so a full disk may show only at the flush.
    // Returning here lets the temporary file remove itself.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcEditor) << "ChapterBackup::write: cannot write" << path << file.errorString();
        return QString();
    }
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        // Where rename does not replace an existing file.
        QFile::remove(path);
        // QFile::rename refuses to replace an existing file, hence the remove before it.
        if (!QFile::rename(file.fileName(), path)) {
            qCWarning(lcEditor) << "ChapterBackup::write: cannot rename into" << path;
            return QString();
        }
    }
    // The file now lives under its final name, so the temporary object has nothing left to delete.
    file.setAutoRemove(false);
    return path;
}

#pragma once

#include <QFileInfo>
#include <QString>

namespace SqliteUri {

// The SQLite URI that opens an existing file in the mode given ("rw", "ro"), never
// creating it; for a connection opened with QSQLITE_OPEN_URI.
inline QString existingFile(const QString &file, const char *mode = "rw")
{
    QString uri = QStringLiteral("file:");
    for (const QChar c : QFileInfo(file).absoluteFilePath()) {
        if (c == QLatin1Char('%') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            uri += QLatin1Char('%') + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            uri += c;
    }
    return uri + QStringLiteral("?mode=") + QLatin1String(mode);
}

} // namespace SqliteUri

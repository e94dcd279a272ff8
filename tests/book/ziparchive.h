#pragma once

// Reads an archive back the way a reader would, for the writers' tests.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <unzip.h>

struct ZipEntry
{
    QString name;
    int method = -1; // 0 stored, 8 deflate
    QByteArray data;
    QDateTime modified; // as readers show it (local time); invalid for a zeroed date
};

// Every entry in archive order; empty with ok false when the archive does not open or an
// entry cannot be read.
inline QList<ZipEntry> readZip(const QString &path, bool *ok = nullptr)
{
    QList<ZipEntry> entries;
    bool good = false;
    unzFile uf = unzOpen64(QFile::encodeName(path).constData());
    if (uf) {
        good = unzGoToFirstFile(uf) == UNZ_OK;
        while (good) {
            unz_file_info64 info;
            char name[512];
            if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                    UNZ_OK ||
                unzOpenCurrentFile(uf) != UNZ_OK) {
                good = false;
                break;
            }
            ZipEntry e;
            e.name = QString::fromUtf8(name);
            e.method = int(info.compression_method);
            const tm_unz &t = info.tmu_date;
            e.modified = QDateTime(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                                   QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)));
            char buf[8192];
            int n;
            while ((n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) {
                e.data.append(buf, n);
            }
            if (n < 0 || unzCloseCurrentFile(uf) != UNZ_OK) { // a CRC error shows here
                good = false;
                break;
            }
            entries.append(e);
            const int next = unzGoToNextFile(uf);
            if (next == UNZ_END_OF_LIST_OF_FILE) {
                break;
            }
            good = next == UNZ_OK;
        }
        unzClose(uf);
    }
    if (ok) {
        *ok = good;
    }
    return good ? entries : QList<ZipEntry>();
}

inline const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name)
{
    for (const auto &e : entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// An empty string when the bytes are well-formed XML, else the parser's message.
inline QString xmlError(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    if (reader.hasError()) {
        return QStringLiteral("%1 at line %2").arg(reader.errorString()).arg(reader.lineNumber());
    }
    return QString();
}

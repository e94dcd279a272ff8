#include "mainwindow/pendingbookdeletions.h"

#include "core/pathutil.h"
#include "mainwindow/shelflog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

bool write(qint64 userId, const QList<PendingBookDeletions::Entry> &entries)
{
    const QString path = PendingBookDeletions::filePath(userId);
    if (entries.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        qCWarning(lcShelf).noquote() << "PendingBookDeletions: cannot remove" << path;
        return false;
    }
    QJsonArray list;
    for (const auto &entry : entries)
        list.append(QJsonObject{{QStringLiteral("bookId"), entry.bookId},
                                {QStringLiteral("name"), entry.name}});
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qCWarning(lcShelf).noquote()
            << "PendingBookDeletions: cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString PendingBookDeletions::filePath(qint64 userId)
{
    return PathUtil::booksDir() + QString::number(userId) + QStringLiteral("/cloud-deletions.json");
}

bool PendingBookDeletions::read(qint64 userId, QList<Entry> *entries, QString *error)
{
    entries->clear();
    const QString path = filePath(userId);
    QFile file(path);
    if (!file.exists())
        return true;
    QString why;
    QJsonParseError parse{};
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        document = QJsonDocument::fromJson(file.readAll(), &parse);
        if (parse.error != QJsonParseError::NoError)
            why = parse.errorString();
        else if (!document.isArray())
            why = QStringLiteral("not a list");
    }
    if (why.isEmpty()) {
        for (const QJsonValue &value : document.array()) {
            const qint64 id = value[QStringLiteral("bookId")].toInteger();
            if (id > 0)
                entries->append({id, value[QStringLiteral("name")].toString()});
        }
        return true;
    }
    qCWarning(lcShelf).noquote() << "PendingBookDeletions: cannot read" << path << why;
    if (error)
        *error = why;
    return false;
}

bool PendingBookDeletions::add(qint64 userId, qint64 bookId, const QString &name)
{
    QList<Entry> entries;
    // A file that cannot be read is not written over: the deletions it holds would go.
    if (!read(userId, &entries))
        return false;
    for (const auto &entry : std::as_const(entries)) {
        if (entry.bookId == bookId)
            return true;
    }
    entries.append({bookId, name});
    return write(userId, entries);
}

bool PendingBookDeletions::remove(qint64 userId, qint64 bookId)
{
    QList<Entry> entries;
    if (!read(userId, &entries))
        return false;
    const qsizetype before = entries.size();
    entries.removeIf([bookId](const Entry &entry) { return entry.bookId == bookId; });
    return entries.size() == before || write(userId, entries);
}

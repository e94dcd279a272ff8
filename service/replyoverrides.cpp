/*
 * Edits one value inside a JSON reply and hands out the queued overrides of a path. The edit walks
 * down the pointer recursively and rebuilds each level on the way back, while take removes an
 * entry as it returns it.
 */
#include "service/replyoverrides.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Sets (or removes) the value at the path of keys and indexes below node.
bool change(QJsonValue &node, QStringList path, const ReplyOverride &entry)
{
    // Needs a non-empty path; mutate and the recursive calls both check that first.
    const QString step = path.takeFirst();
    if (node.isObject()) {
        QJsonObject object = node.toObject();
        if (path.isEmpty()) {
            if (entry.removeKey)
                object.remove(step);
            else
                object.insert(step, entry.value);
        } else {
            // A missing key yields an undefined value, which the next level refuses, so parents
            // are not created. Only the last key of a path may be new.
            QJsonValue child = object.value(step);
            if (!change(child, path, entry))
                return false;
            // Qt's JSON values are copies, so the changed child must be put back at each level. A
            // failure returns before that and leaves node as it was.
            object.insert(step, child);
        }
        node = object;
        return true;
    }
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        bool ok = false;
        const int index = step.toInt(&ok);
        // An index equal to the size is refused, so an array cannot be extended this way.
        if (!ok || index < 0 || index >= array.size())
            return false;
        if (path.isEmpty()) {
            if (entry.removeKey)
                array.removeAt(index);
            else
                array.replace(index, entry.value);
        } else {
            QJsonValue child = array.at(index);
            if (!change(child, path, entry))
                return false;
            array.replace(index, child);
        }
        node = array;
        return true;
    }
    return false;
}

} // namespace

QByteArray ReplyOverride::mutate(const QByteArray &body) const
{
    QJsonValue root = QJsonDocument::fromJson(body).object();
    // Skipping empty parts drops the one before the leading slash: "/data/0" gives "data" and "0".
    const QStringList path = pointer.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.isEmpty() || !change(root, path, *this))
        return body;
    return QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact);
}

std::optional<ReplyOverride> ReplyOverrides::take(const QString &path)
{
    const auto it = m_entries.find(path);
    if (it == m_entries.end())
        return std::nullopt;
    const ReplyOverride entry = it->takeFirst();
    // Erasing an emptied list keeps takeFirst valid, since a path that is found has at least one
    // entry.
    if (it->isEmpty())
        m_entries.erase(it);
    return entry;
}

/*
 * Holds the description of one skin and makes that skin the current one on request. The
 * constructor keeps the JSON message and loads the thumbnail it names; apply() registers the
 * resource pack if asked, reads the colour table and passes the skin and its colours to
 * SkinManager::makeCurrent. Registration has to come before the reading, since the table's path
 * may lie inside the pack.
 */
#include "core/skinitem.h"

#include "core/skinmanager.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QResource>

namespace {

// The colour table named by the message, with only its text entries; false when it
// cannot be read or is not a JSON object.
bool readColorTable(const QString &path, const QString &skinName, QJsonObject *colors)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "SkinManager::ChangeSkin: colour table missing: " + skinName;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "SkinManager::ChangeSkin: colour table damaged: " + skinName;
        return false;
    }
    const QJsonObject table = document.object();
    for (auto it = table.begin(); it != table.end(); ++it) {
        // One unusable entry does not reject the skin: {"text": "#222222", "x": 5} yields only
        // "text".
        if (it.value().isString())
            colors->insert(it.key(), it.value());
        else
            qWarning().noquote() << "SkinManager::ChangeSkin: colour " + it.key() +
                                        " is not a text, ignored: " + skinName;
    }
    return true;
}

} // namespace

SkinItem::SkinItem(const QString &file, const QString &key, const QJsonObject &message)
    : m_file(file)
    , m_key(key)
    , m_message(message)
{
    const QString thumbnail = message.value(QStringLiteral("thumbnail")).toString();
    // A thumbnail that fails to load leaves a null image, and getThumbnail() then returns a null
    // pixmap.
    if (!thumbnail.isEmpty())
        m_thumbnail.load(thumbnail);
}

QString SkinItem::getName() const
{
    return m_message.value(QStringLiteral("name")).toString();
}

QPixmap SkinItem::getThumbnail() const
{
    return QPixmap::fromImage(m_thumbnail);
}

bool SkinItem::apply(bool registerPack) const
{
    qDebug().noquote() << "SkinManager::ChangeSkin:" << getName();
    // Remembers whether this call did the registering, so that a failure below undoes only that
    // and not a registration made elsewhere.
    bool registered = false;
    if (registerPack && isPack()) {
        if (!QResource::registerResource(m_file)) {
            qWarning().noquote() << "SkinManager::ChangeSkin: registerResource failed: " +
                                        getName();
            return false;
        }
        registered = true;
    }
    QJsonObject colors;
    if (!readColorTable(m_message.value(QStringLiteral("colors")).toString(), getName(), &colors)) {
        // A skin without colours would leave every placeholder unfilled.
        if (registered)
            QResource::unregisterResource(m_file);
        return false;
    }
    // Reached only with a readable table, so a failed apply() does not switch the skin.
    SkinManager::makeCurrent(*this, colors);
    return true;
}

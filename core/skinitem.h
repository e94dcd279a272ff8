#pragma once

#include <QImage>
#include <QJsonObject>
#include <QPixmap>
#include <QString>

// One available skin: the built-in one (no file) or a pack in the skins folder.
class SkinItem
{
public:
    SkinItem() = default;
    // Reads the thumbnail at once, while a pack's resources are still registered.
    SkinItem(const QString &file, const QString &key, const QJsonObject &message);

    // Makes this skin current: registers the pack first when asked, reads its colour
    // table and stores its key. On failure nothing changes and what it registered is
    // unregistered again.
    bool apply(bool registerPack) const;

    QString getFile() const { return m_file; }
    QString getKey() const { return m_key; }
    QString getName() const;
    QJsonObject getMessage() const { return m_message; }
    QPixmap getThumbnail() const;
    bool isPack() const { return !m_file.isEmpty(); }

private:
    QString m_file;
    QString m_key;
    QJsonObject m_message;
    QImage m_thumbnail;
};

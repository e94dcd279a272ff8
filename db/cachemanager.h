#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>

class UserDataCache;
class UserDataCacheDao;

// The process-wide user cache over cache.db: users' names and avatar addresses,
// the most recently used rows and avatar pictures, and the default avatars.
// Used from the GUI thread only; the caches are not locked.
class CacheManager : public QObject
{
public:
    static CacheManager *instance();

    // The manager over the given cache.db; instance() builds the one the
    // program uses.
    explicit CacheManager(const QString &dbPath, QObject *parent = nullptr);
    ~CacheManager() override;

    // The cached row of the user, owned by the cache and possibly evicted by a
    // later call: read it at once. Null when the user has no row.
    UserDataCache *getUserCache(qint64 userId);
    // Stores a copy of the row: fields the caller left unset (null texts, an
    // invalid date, no sex) keep what is stored. The avatar digest is filled
    // when it is missing and the address is known. False when the file was not
    // written; the held row then stays what the file holds.
    bool saveUserCache(const UserDataCache &user);
    // The same, also filling the caller's missing digest in place.
    bool saveUserCache(UserDataCache *user);

    QPixmap getUserAvatar(qint64 userId);
    // Takes ownership of the picture; null drops the held one (true when there
    // was one) so the next getUserAvatar reads the file again.
    bool setUserAvatar(qint64 userId, QPixmap *image);
    bool isAvatarLoading(qint64 userId);
    void setAvatarLoading(qint64 userId, bool loading);

    QPixmap getDefaultAvatar(int size) const;
    QColor defaultAvatarColor() const;
    void setDefaultAvatar(const QColor &color, int size, const QPixmap &image);

    // The lower-case hexadecimal MD5 of the address: the avatar's file name.
    static QString avatarDigest(const QString &url);

private:
    QString avatarPath(const QString &digest) const;

    UserDataCacheDao *dao;
    QCache<qint64, UserDataCache> userCache;
    QCache<qint64, QPixmap> avatarCache;
    QSet<qint64> loadingAvatars;
    QColor avatarColor;
    QHash<int, QPixmap> defaultAvatars;
};

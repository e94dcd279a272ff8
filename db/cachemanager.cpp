/*
 * Keeps user rows and avatar pictures in memory in front of cache.db and the image files beside
 * it. A picture is found through the user's row: the row gives the digest of the avatar address,
 * and the digest names the file. Saving merges the known fields into the file first and then
 * reloads the held row from it, so memory follows the file. Pictures are held by user id, not by
 * digest, so a held one stays until it is replaced, dropped or evicted.
 */
#include "db/cachemanager.h"

#include "core/pathutil.h"
#include "core/utils.h"
#include "db/userdatacache.h"
#include "db/userdatacachedao.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {
// Each entry is inserted with cost 1, so these limits count entries; remembered misses take up
// room too.
constexpr int MaxCachedUsers = 200;
constexpr int MaxCachedAvatars = 200;

// Guards both the creation of the manager and the set of loading avatars. It is not recursive, so
// the constructor, which instance() runs under this lock, must not call instance() or the loading
// methods.
QMutex g_cacheMutex;
std::atomic<CacheManager *> g_cacheManager{nullptr};
} // namespace

CacheManager *CacheManager::instance()
{
    if (CacheManager *manager = g_cacheManager.load())
        return manager;
    QMutexLocker locker(&g_cacheMutex);
    // Checked again under the lock, because another thread may have built the manager since the
    // first load.
    if (!g_cacheManager.load()) {
        const QString dir = PathUtil::cacheDir();
        QDir().mkpath(dir);
        g_cacheManager.store(new CacheManager(dir + QStringLiteral("cache.db")));
    }
    return g_cacheManager.load();
}

CacheManager::CacheManager(const QString &dbPath, QObject *parent)
    : QObject(parent)
    , dao(new UserDataCacheDao(dbPath, this))
    , userCache(MaxCachedUsers)
    , avatarCache(MaxCachedAvatars)
    , avatarColor(QStringLiteral("#333333"))
{
    dao->checkTable();
}

// Defined here because deleting the cached rows needs the complete UserDataCache, which the header
// only declares.
CacheManager::~CacheManager() = default;

UserDataCache *CacheManager::getUserCache(qint64 userId)
{
    if (!userCache.contains(userId)) {
        // A miss is remembered as an empty entry, so lists painting unknown
        // users do not query the file for every row they draw.
        QSharedPointer<UserDataCache> row;
        try {
            row = dao->findById(QVariant(userId));
        } catch (const QString &error) {
            // Not remembered: the next call asks the file again.
            qCritical().noquote() << "CacheManager::getUserCache:" << error;
            return nullptr;
        }
        userCache.insert(userId, row ? new UserDataCache(*row) : nullptr, 1);
    }
    return userCache.object(userId);
}

bool CacheManager::saveUserCache(UserDataCache *user)
{
    if (!user)
        return false;
    // The digest is set on the caller's object here; the other overload works on a copy, so the
    // caller would not see it.
    if (user->userImgUrlMd5().isEmpty() && !user->userImgUrl().isEmpty())
        user->setUserImgUrlMd5(avatarDigest(user->userImgUrl()));
    return saveUserCache(static_cast<const UserDataCache &>(*user));
}

bool CacheManager::saveUserCache(const UserDataCache &user)
{
    // A copy, because the parameter is const and both the missing digest and insert() may change
    // the row.
    UserDataCache row(user);
    if (row.userImgUrlMd5().isEmpty() && !row.userImgUrl().isEmpty())
        row.setUserImgUrlMd5(avatarDigest(row.userImgUrl()));
    const qint64 id = row.id().toLongLong();
    try {
        if (!dao->findById(QVariant(id))) {
            dao->insert(&row);
        } else {
            // Callers often know only some fields of a user (a chat peer's name,
            // a ranking entry's avatar): write just those and keep the rest.
            QStringList assignments;
            QVariantList values;
            const auto text = [&](const char *column, const QString &value) {
                // Only a null text counts as unset. An empty but non-null text is written and
                // clears the stored one.
                if (value.isNull())
                    return;
                assignments << QLatin1String(column) + QStringLiteral("=?");
                values << value;
            };
            text("name", row.name());
            text("nickname", row.nickname());
            text("userImgUrl", row.userImgUrl());
            text("userImgUrlMd5", row.userImgUrlMd5());
            if (row.hasSex()) {
                assignments << QStringLiteral("sex=?");
                values << row.sex();
            }
            if (row.vipOverDate().isValid()) {
                assignments << QStringLiteral("vipOverDate=?");
                values << row.vipOverDate();
            }
            if (!assignments.isEmpty()) {
                // The id goes last, matching the final placeholder. A row with just a nickname and
                // a sex gives "nickname=?,sex=?" and the values nickname, sex, id.
                values << id;
                dao->execSql(QStringLiteral("update %1 set %2 where id = ?")
                                 .arg(dao->tableName, assignments.join(QLatin1Char(','))),
                             values);
            }
        }
    } catch (const QString &error) {
        qCritical().noquote() << "CacheManager::saveUserCache:" << error;
        return false;
    }
    // Keep what the file now holds, not the caller's partial row.
    QSharedPointer<UserDataCache> stored;
    // A failure here does not undo the write, so the result stays true. The held row is dropped
    // instead, and the next getUserCache asks the file again.
    try {
        stored = dao->findById(QVariant(id));
    } catch (const QString &error) {
        qCritical().noquote() << "CacheManager::saveUserCache:" << error;
    }
    if (stored)
        userCache.insert(id, new UserDataCache(*stored), 1);
    else
        userCache.remove(id);
    return true;
}

QPixmap CacheManager::getUserAvatar(qint64 userId)
{
    if (!avatarCache.contains(userId)) {
        // The pointer belongs to the cache, so the digest is read before anything else can evict
        // the row.
        const UserDataCache *row = getUserCache(userId);
        if (!row || row->userImgUrlMd5().isEmpty())
            return QPixmap();
        const QString file = avatarPath(row->userImgUrlMd5());
        // A missing file is not remembered, so the picture appears on the first call after the
        // file has been written.
        if (!QFile::exists(file))
            return QPixmap();
        // A file that does not decode stays cached as a null picture: it will
        // not decode any better on the next paint.
        avatarCache.insert(userId, new QPixmap(file), 1);
    }
    const QPixmap *image = avatarCache.object(userId);
    return image ? *image : QPixmap();
}

bool CacheManager::setUserAvatar(qint64 userId, QPixmap *image)
{
    if (image)
        return avatarCache.insert(userId, image, 1);
    return avatarCache.remove(userId);
}

bool CacheManager::isAvatarLoading(qint64 userId)
{
    // Unlike the two caches, this set is locked, so the loading marks can be read and changed from
    // other threads.
    QMutexLocker locker(&g_cacheMutex);
    return loadingAvatars.contains(userId);
}

void CacheManager::setAvatarLoading(qint64 userId, bool loading)
{
    QMutexLocker locker(&g_cacheMutex);
    if (loading)
        loadingAvatars.insert(userId);
    else
        loadingAvatars.remove(userId);
}

QPixmap CacheManager::getDefaultAvatar(int size) const
{
    // A size that was never stored gives a null picture; the caller then draws one and hands it to
    // setDefaultAvatar.
    return defaultAvatars.value(size);
}

QColor CacheManager::defaultAvatarColor() const
{
    return avatarColor;
}

void CacheManager::setDefaultAvatar(const QColor &color, int size, const QPixmap &image)
{
    // All held sizes share one colour. With sizes 32 and 64 held, storing 32 in a new colour drops
    // both and leaves only the new 32.
    if (color != avatarColor)
        defaultAvatars.clear();
    avatarColor = color;
    defaultAvatars.insert(size, image);
}

QString CacheManager::avatarDigest(const QString &url)
{
    return Utils::md5(url);
}

QString CacheManager::avatarPath(const QString &digest) const
{
    // cacheDir() has to end with a slash, since the folder name is appended directly. The digest
    // must not be empty, or the path would name the folder itself.
    return PathUtil::cacheDir() + QStringLiteral("img/") + digest;
}

/*
 * Builds cached user rows: empty, from given values, or as a copy of another row under a parent of
 * its own.
 */
#include "db/userdatacache.h"

UserDataCache::UserDataCache(QObject *parent)
    : QObject(parent)
{}

UserDataCache::UserDataCache(const QVariant &id, const QString &name, const QString &nickname,
                             const QString &userImgUrl, const QString &userImgUrlMd5,
                             const QVariant &sex, const QDateTime &vipOverDate, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_name(name)
    , m_nickname(nickname)
    , m_userImgUrl(userImgUrl)
    , m_userImgUrlMd5(userImgUrlMd5)
    , m_sex(sex)
    , m_vipOverDate(vipOverDate)
{}

// Copies m_sex itself instead of calling sex(), which would turn an unset value into false and
// make hasSex() true for the copy.
UserDataCache::UserDataCache(const UserDataCache &other, QObject *parent)
    : QObject(parent)
    , m_id(other.m_id)
    , m_name(other.m_name)
    , m_nickname(other.m_nickname)
    , m_userImgUrl(other.m_userImgUrl)
    , m_userImgUrlMd5(other.m_userImgUrlMd5)
    , m_sex(other.m_sex)
    , m_vipOverDate(other.m_vipOverDate)
{}

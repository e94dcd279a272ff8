#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

// What the program remembers about one user (name, avatar address, sex, VIP end)
// so lists and chats can show them without asking the server each time.
class UserDataCache : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname)
    Q_PROPERTY(QString userImgUrl READ userImgUrl WRITE setUserImgUrl)
    Q_PROPERTY(QString userImgUrlMd5 READ userImgUrlMd5 WRITE setUserImgUrlMd5)
    Q_PROPERTY(QVariant sex READ sex WRITE setSex)
    Q_PROPERTY(QDateTime vipOverDate READ vipOverDate WRITE setVipOverDate)

public:
    explicit UserDataCache(QObject *parent = nullptr);
    UserDataCache(const QVariant &id, const QString &name, const QString &nickname,
                  const QString &userImgUrl, const QString &userImgUrlMd5, const QVariant &sex,
                  const QDateTime &vipOverDate, QObject *parent = nullptr);
    UserDataCache(const UserDataCache &other, QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE void setName(const QString &name) { m_name = name; }
    Q_INVOKABLE QString nickname() const { return m_nickname; }
    Q_INVOKABLE void setNickname(const QString &nickname) { m_nickname = nickname; }
    Q_INVOKABLE QString userImgUrl() const { return m_userImgUrl; }
    Q_INVOKABLE void setUserImgUrl(const QString &url) { m_userImgUrl = url; }
    Q_INVOKABLE QString userImgUrlMd5() const { return m_userImgUrlMd5; }
    Q_INVOKABLE void setUserImgUrlMd5(const QString &md5) { m_userImgUrlMd5 = md5; }
    // Always a valid bool, so the column holds 0 or 1 (true = female).
    Q_INVOKABLE QVariant sex() const { return QVariant(m_sex.toBool()); }
    Q_INVOKABLE void setSex(const QVariant &sex) { m_sex = sex; }
    Q_INVOKABLE QDateTime vipOverDate() const { return m_vipOverDate; }
    Q_INVOKABLE void setVipOverDate(const QDateTime &date) { m_vipOverDate = date; }

    // Whether sex was ever given: the getter cannot tell, and a partial save
    // must not turn an unknown sex into "male".
    bool hasSex() const { return m_sex.isValid(); }

private:
    QVariant m_id;
    QString m_name;
    QString m_nickname;
    QString m_userImgUrl;
    QString m_userImgUrlMd5;
    QVariant m_sex;
    QDateTime m_vipOverDate;
};

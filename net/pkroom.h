#pragma once

#include "net/jsonentity.h"
#include "net/pkuser.h"

#include <QMetaType>

// A competition room as the service sends it, with a cached list of its
// members. The members are read from "userList" only while the cache is
// empty; changes made through getUserList() live in the cache alone, and the
// room's JSON keeps the list it was built with. A copy copies both.
class PkRoom : public JsonEntity
{
public:
    static const int DefaultPkCount = 2000;
    static const int DefaultMaxLen = 10;

    explicit PkRoom(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    // The owner; "userID" when "userId" reads 0.
    qint64 getUserId() const;
    QString getUserName() const;
    QString getUserImgUrl() const;
    // Odd kinds count minutes, even kinds words; 2 and 3 also start the writing lock.
    int getPkType() const;
    // The race's target; 2000 when absent or not a whole number.
    int getPkCount() const;
    QString getPkMsg() const;
    // True when "isLock" or, failing that, "lock" is true.
    bool isLock() const;
    QString getPassword() const;
    // The most members; 10 when absent or not a whole number.
    int getMaxLen() const;
    int getNowLen() const;
    bool canChat() const;
    int getEquipmentLimit() const;
    bool isStart() const;
    QDateTime getStartTime() const;

    // The cached members, filled from "userList" while the cache is empty.
    QList<PkUser> &getUserList();
    // Orders the cached members by "count", most first; equal counts keep the
    // service's order, so places (and their rewards) are the same everywhere.
    void sortUserList();

    void setUserId(qint64 value);
    void setUserName(const QString &value);
    void setPkType(int value);
    void setPkCount(int value);
    void setPkMsg(const QString &value);
    void setIsLock(bool value);
    void setPassword(const QString &value);
    void setMaxLen(int value);
    void setNowLen(int value);
    void setCanChat(bool value);
    void setEquipmentLimit(int value);
    void setIsStart(bool value);

private:
    QList<PkUser> m_userList;
};

Q_DECLARE_METATYPE(PkRoom)

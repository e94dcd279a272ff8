#pragma once

#include <QObject>
#include <QString>

// A group of sensitive words that can be switched on and off.
class Groups : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool user READ user WRITE setUser)
    Q_PROPERTY(bool used READ used WRITE setUsed)

public:
    explicit Groups(QObject *parent = nullptr);

    Q_INVOKABLE qint64 id() const { return m_id; }
    Q_INVOKABLE void setId(qint64 id) { m_id = id; }
    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE void setName(const QString &name) { m_name = name; }
    // Part of the file; the program does not read it.
    Q_INVOKABLE bool user() const { return m_user; }
    Q_INVOKABLE void setUser(bool user) { m_user = user; }
    // Whether the group's words are in force.
    Q_INVOKABLE bool used() const { return m_used; }
    Q_INVOKABLE void setUsed(bool used) { m_used = used; }

private:
    qint64 m_id = 0;
    QString m_name;
    bool m_user = false;
    bool m_used = false;
};

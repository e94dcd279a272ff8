#pragma once

// An SQLite file another program holds locked: a connection of its own keeps a
// transaction open until the object goes. Exclusive (the default): every connection
// of the program meets a busy file; Writing: readers go on, writers meet a busy file.
// The program's connection on this thread gives up after busyMs instead of the
// driver's five seconds, and gets them back after.

#include "db/dbutil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

class LockedFile
{
public:
    enum Lock
    {
        Exclusive,
        Writing
    };

    explicit LockedFile(const QString &file, int busyMs = 150, Lock lock = Exclusive)
        : m_file(file)
        , m_name(QUuid::createUuid().toString())
    {
        setBusyTimeout(busyMs);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        m_locked =
            db.open() && QSqlQuery(db).exec(lock == Exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                              : QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~LockedFile() { release(); }
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    bool isLocked() const { return m_locked; }

    void release()
    {
        if (m_name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen()) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        m_locked = false;
        setBusyTimeout(5000);
    }

private:
    void setBusyTimeout(int ms)
    {
        QSqlQuery(DBUtil::getDatabase(m_file))
            .exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    }

    QString m_file;
    QString m_name;
    bool m_locked = false;
};

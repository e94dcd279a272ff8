#pragma once

// A closed book file made into one a newer version of the program wrote: every table is
// recorded one version above this program's, as the newer program's upgrade leaves it.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Changes the file through a connection of its own; false when nothing was raised.
inline bool raiseBookVersions(const QString &path)
{
    const QString connection = QStringLiteral("raiseBookVersions");
    bool raised = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            raised = query.exec(QStringLiteral(
                         "update DB_META set value = value + 1 where name like '%_VERSION'")) &&
                     query.numRowsAffected() > 0;
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return raised;
}

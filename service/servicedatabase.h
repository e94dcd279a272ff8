#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlQuery;

// The service's state: one SQLite connection, owned by the service thread.
// A file under the data folder keeps state between runs; without one the
// state lives in memory and ends with the service.
class ServiceDatabase
{
public:
    ServiceDatabase();
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

    bool open(const QString &file, QString *error);
    QSqlDatabase db() const;

    // Prepares, binds (positional "?") and runs a statement into *query.
    // A failure is logged with the statement and returns false.
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
    // The same for statements whose rows are not read.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    bool transaction();
    bool commit();
    void rollback();

private:
    bool createSchema(QString *error);
    // Adds the columns an older data file does not have yet.
    bool addColumns(QString *error);

    QString m_connection;
};

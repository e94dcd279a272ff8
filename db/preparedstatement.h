#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>

// One statement parsed once on the calling thread's connection to a file and run
// many times with other values: for many rows written alike in one transaction.
// Failures are thrown as the driver's error text, as AbstractDao::execOn does.
class PreparedStatement
{
public:
    // Throws when the file is not open or the statement does not parse.
    PreparedStatement(const QString &file, const QString &sql);
    // Binds the values in order (as AbstractDao hands them to the driver) and runs
    // the statement; throws the error text.
    void run(const QVariantList &values);

    // Throws the error of a statement that failed to run on the file: the reason the
    // file is only read, when it is, rather than SQLite's words.
    [[noreturn]] static void throwRunError(const QString &file, const QSqlQuery &query);

private:
    QString m_file;
    QSqlQuery m_query;
};

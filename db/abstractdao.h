#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QSqlQuery;
class QSqlRecord;
class StoredTimes;
struct QMetaObject;
class QMetaProperty;

// The part of table access that does not depend on the row class: one table in
// one database file, statements on the calling thread's connection (every value
// bound, names only from the program), and the table's version check.
// Failures are thrown as the driver's error text (a QString).
class AbstractDao : public QObject
{
public:
    // The database file; also the key of its connections and transaction states.
    QString dbPath;
    // The table this object serves.
    QString tableName;

    // Creates the table under the given name. The base creates nothing.
    virtual bool createTable(const QString &tableName);
    // The schema version the code expects.
    virtual int version();
    // Brings an existing table from one version to another. The base does nothing.
    virtual bool upgrade(const QString &tableName, int fromVersion, int toVersion);

    // Prepares the statement on the calling thread's connection, binds the values
    // in order and runs it; throws the error text.
    QSqlQuery execSql(const QString &sql, const QVariantList &values = {});
    // The same; logs the error text and gives false instead of throwing.
    bool execSqlNoThrow(const QString &sql, const QVariantList &values = {});
    void deleteById(const QVariant &key);
    void deleteAll();
    // The name of the key column (the row class's first property).
    QString keyName() const;

    // Makes sure the table exists at version() and DB_META records it, creating or
    // upgrading as needed, in one transaction. A failure is logged, rolls back and
    // gives false.
    bool checkTable();
    // Creates DB_META when it is missing.
    bool createMeta();

    // Throws the query's error text when stepping through its rows failed (a busy,
    // damaged or vanished file ends next() early with the error set).
    static void throwIfFailed(const QSqlQuery &query);
    // The statement runner shared with the book's raw statements.
    static QSqlQuery execOn(const QString &file, const QString &sql, const QVariantList &values);
    // The same in two steps, for a statement run many times with other values: prepared
    // once on the calling thread's connection, then run with each set of values.
    static QSqlQuery prepareOn(const QString &file, const QString &sql);
    static void runPrepared(const QString &file, QSqlQuery &query, const QVariantList &values);
    // A column value as it is handed to the driver (date-times as ISO text with
    // milliseconds, invalid ones and unset values as NULL, booleans as 0 or 1).
    static QVariant toColumnValue(const QVariant &value);
    // True for a column the driver delivered as NULL.
    static bool isNullValue(const QVariant &value);

protected:
    AbstractDao(const QMetaObject &rowMeta, const QString &dbPath, const QString &tableName,
                QObject *parent);

    void insertRow(QObject *row);
    void updateRow(QObject *row, bool writeNulls);
    bool hasRow(const QVariant &key);
    bool findRecord(const QVariant &key, QSqlRecord *record);
    void fillRow(QObject *row, const QSqlRecord &record) const;
    // For reading many rows of one result: the property index of each result column
    // (-1: not a column of the row class), worked out once per result.
    QList<int> columnProperties(const QSqlRecord &shape) const;
    void fillRow(QObject *row, const QSqlQuery &query, const QSqlRecord &shape,
                 const QList<int> &properties, StoredTimes &times) const;
    // A column value as delivered by the driver, converted to the property's type.
    static QVariant fromColumnValue(const QMetaProperty &property, const QVariant &value,
                                    StoredTimes *times = nullptr);

private:
    bool tableExists(const QString &name);

    const QMetaObject &m_rowMeta;
};

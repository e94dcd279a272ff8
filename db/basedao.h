#pragma once

#include "db/abstractdao.h"
#include "db/querybuilder.h"

#include <QSharedPointer>
#include <QSqlRecord>

// Table access over one row class T whose properties, in declaration order, are
// the table's columns; the first property is the key.
template <typename T> class BaseDao : public AbstractDao
{
public:
    // A null table name means the row class's name; an empty one stays as given.
    explicit BaseDao(const QString &dbPath, QObject *parent = nullptr,
                     const QString &tableName = QString())
        : AbstractDao(T::staticMetaObject, dbPath,
                      tableName.isNull() ? QString::fromLatin1(T::staticMetaObject.className())
                                         : tableName,
                      parent)
    {}

    // Writes every set column; when the key was left out it receives the new row id.
    void insert(T *row) { insertRow(row); }
    // Writes the columns after the key (unset ones only with writeNulls, as NULL).
    void update(T *row, bool writeNulls = false) { updateRow(row, writeNulls); }
    // Updates the row with the same key, else inserts it.
    void save(T *row)
    {
        if (hasRow(keyValue(row)))
            update(row, false);
        else
            insert(row);
    }
    // The row with that key, or null when there is none. Throws the error text when
    // the read fails: a failed read is never "no row".
    QSharedPointer<T> findById(const QVariant &key)
    {
        QSqlRecord record;
        if (!findRecord(key, &record))
            return {};
        return fromRecord(record);
    }
    // A new row object from one result row; a column that is no property becomes a
    // dynamic property of that name.
    QSharedPointer<T> fromRecord(const QSqlRecord &record) const
    {
        QSharedPointer<T> row(new T());
        fillRow(row.data(), record);
        return row;
    }
    QueryBuilder<T> query() { return QueryBuilder<T>(this); }

private:
    friend class QueryBuilder<T>;

    QSharedPointer<T> fromQuery(const QSqlQuery &query, const QSqlRecord &shape,
                                const QList<int> &properties) const
    {
        QSharedPointer<T> row(new T());
        fillRow(row.data(), query, shape, properties);
        return row;
    }
    QVariant keyValue(T *row) const { return row->property(keyName().toUtf8().constData()); }
};

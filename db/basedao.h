#pragma once

#include "db/abstractdao.h"
#include "db/querybuilder.h"

#include <QSharedPointer>
#include <QSqlRecord>

#include <type_traits>

class StoredTimes;

// Row classes read in bulk may set a result row's columns straight through their setters
// (bool fillColumns(const QSqlQuery &, const QList<int> &properties, StoredTimes &)),
// false when a column is none of theirs.
template <typename T, typename = void> struct HasFillColumns : std::false_type
{};
template <typename T>
struct HasFillColumns<T, std::void_t<decltype(std::declval<T &>().fillColumns(
                             std::declval<const QSqlQuery &>(), std::declval<const QList<int> &>(),
                             std::declval<StoredTimes &>()))>> : std::true_type
{};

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
                                const QList<int> &properties, StoredTimes &times) const
    {
        QSharedPointer<T> row(new T());
        if constexpr (HasFillColumns<T>::value) {
            if (row->fillColumns(query, properties, times))
                return row;
        }
        fillRow(row.data(), query, shape, properties, times);
        return row;
    }
    QVariant keyValue(T *row) const { return row->property(keyName().toUtf8().constData()); }
};

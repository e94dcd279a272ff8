#pragma once

#include "db/storedtimes.h"

#include "db/abstractdao.h"
#include "db/dbutil.h"

#include <QList>
#include <QSharedPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

template <typename T> class BaseDao;

// Composes one SELECT, count or DELETE on the table of a BaseDao. Columns and
// operators come from the program; every value is bound. Used once, then dropped.
template <typename T> class QueryBuilder
{
public:
    explicit QueryBuilder(BaseDao<T> *dao)
        : m_dao(dao)
    {}

    // Adds column expressions to select (none: all columns), e.g. "sum(count) count".
    QueryBuilder &select(const QStringList &columns)
    {
        m_select << columns;
        return *this;
    }
    // Adds the condition column + op + "?" (no spaces added) with its bound value.
    QueryBuilder &where(const QString &column, const QString &op, const QVariant &value)
    {
        m_conditions << column + op + QLatin1Char('?');
        m_values << value;
        return *this;
    }
    QueryBuilder &where(const QString &column, const QVariant &value)
    {
        return where(column, QStringLiteral("="), value);
    }
    QueryBuilder &asc(const QString &column) { return order(QStringList{column}, " ASC"); }
    QueryBuilder &asc(const QStringList &columns) { return order(columns, " ASC"); }
    QueryBuilder &desc(const QString &column) { return order(QStringList{column}, " DESC"); }
    QueryBuilder &desc(const QStringList &columns) { return order(columns, " DESC"); }
    QueryBuilder &limit(qint64 count)
    {
        m_limit = count;
        return *this;
    }
    QueryBuilder &offset(qint64 count)
    {
        m_offset = count;
        return *this;
    }

    // One row object per result row, in result order. Throws the error text when the
    // query fails, also part-way through the rows: a partial list is never returned.
    QList<QSharedPointer<T>> list()
    {
        QList<QSharedPointer<T>> rows;
        m_countMode = false;
        QSqlQuery query = doQuery();
        const QSqlRecord shape = query.record();
        const QList<int> properties = m_dao->columnProperties(shape);
        StoredTimes times;
        while (query.next())
            rows << m_dao->fromQuery(query, shape, properties, times);
        AbstractDao::throwIfFailed(query);
        return rows;
    }
    // The first result row, or null when there is none; limitOne asks the database for
    // one row only. Throws the error text when the query fails.
    QSharedPointer<T> one(bool limitOne = true)
    {
        m_countMode = false;
        if (limitOne)
            m_limit = 1;
        QSqlQuery query = doQuery();
        if (query.next())
            return m_dao->fromRecord(query.record());
        AbstractDao::throwIfFailed(query);
        return {};
    }
    // The number of matching rows. Throws the error text when the query fails.
    qint64 count()
    {
        m_countMode = true;
        QSqlQuery query = doQuery();
        if (query.next())
            return query.value(0).toLongLong();
        AbstractDao::throwIfFailed(query);
        throw QStringLiteral("count query on %1 returned no row").arg(m_dao->tableName);
    }
    // Deletes the matching rows (select list, order, limit and offset do not apply).
    // Throws the error text.
    int remove()
    {
        QString sql = QStringLiteral("delete from ") + m_dao->tableName;
        if (!m_conditions.isEmpty())
            sql += QStringLiteral(" where ") + m_conditions.join(QStringLiteral(" and "));
        qCDebug(lcDb) << "QueryBuilder::doQuery:" << sql << "<<" << m_values;
        m_dao->execSql(sql, m_values);
        return 0;
    }
    // The SELECT text this builder stands for.
    QString selectSql() const
    {
        QString sql = QStringLiteral("select ");
        if (m_countMode)
            sql += QStringLiteral("count(1)");
        else if (!m_select.isEmpty())
            sql += m_select.join(QLatin1Char(','));
        else
            sql += QLatin1Char('*');
        sql += QStringLiteral(" from ") + m_dao->tableName;
        if (!m_conditions.isEmpty())
            sql += QStringLiteral(" where ") + m_conditions.join(QStringLiteral(" and "));
        if (!m_order.isEmpty())
            sql += QStringLiteral(" order by ") + m_order.join(QLatin1Char(','));
        if (m_limit.isValid())
            sql += QStringLiteral(" limit ") + QString::number(m_limit.toLongLong());
        else if (m_offset.isValid())
            sql += QStringLiteral(" limit -1"); // SQLite takes an offset only after a limit
        if (m_offset.isValid())
            sql += QStringLiteral(" offset ") + QString::number(m_offset.toLongLong());
        return sql;
    }
    // Builds, logs and runs the SELECT; throws the error text.
    QSqlQuery doQuery()
    {
        const QString sql = selectSql();
        qCDebug(lcDb) << "QueryBuilder::doQuery:" << sql << "<<" << m_values;
        return m_dao->execSql(sql, m_values);
    }

private:
    QueryBuilder &order(const QStringList &columns, const char *direction)
    {
        for (const QString &column : columns)
            m_order << column + QLatin1String(direction);
        return *this;
    }

    BaseDao<T> *m_dao;
    QStringList m_select;
    QStringList m_order;
    QStringList m_conditions;
    QVariantList m_values;
    QVariant m_limit;
    QVariant m_offset;
    bool m_countMode = false;
};

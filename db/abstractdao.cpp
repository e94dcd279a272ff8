/*
 * Maps the properties of a row class to the columns of one SQLite table through Qt's meta-objects,
 * and keeps that table at the version the code expects. Writing goes from the row's properties
 * through insertRow or updateRow to execSql, where each value is bound by position; reading goes
 * back through fillRow and fromColumnValue. Errors travel as thrown QStrings up to the few methods
 * that log them and return false. checkTable has to succeed before the row methods can count on
 * the table, and the first property of the row class is the key throughout.
 */
#include "db/abstractdao.h"

#include "db/dbutil.h"
#include "db/storedtimes.h"

#include <QDateTime>
#include <QMetaProperty>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Throws the error of a statement that failed to run on the file: the reason the file
// is only read, when it is, or that the disk is full, rather than SQLite's words.
[[noreturn]] void throwRunError(const QString &file, const QSqlQuery &query)
{
    // SQLITE_READONLY on a file that is only read.
    if (query.lastError().nativeErrorCode() == QLatin1String("8")) {
        // An empty reason means the file itself explains nothing, so the general error text is
        // thrown after all.
        const QString reason = DBUtil::readOnlyReason(file);
        if (!reason.isEmpty())
            throw reason;
    }
    throw DBUtil::statementError(query.lastError());
}

// The row class's columns: its properties after QObject's own.
int firstColumn()
{
    // Property indexes count from the base class, so QObject's objectName takes index 0 and the
    // count is the index of the row class's first own property.
    return QObject::staticMetaObject.propertyCount();
}

} // namespace

bool AbstractDao::isNullValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // In Qt 6 a variant that holds a null string or byte array is not null itself, so the content
    // is asked. An empty string that is not null stays a value.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    default:
        return false;
    }
}

QVariant AbstractDao::fromColumnValue(const QMetaProperty &property, const QVariant &value,
                                      StoredTimes *times)
{
    const bool null = isNullValue(value);
    switch (property.metaType().id()) {
    // Only a QVariant property can tell NULL from a value such as 0 or false: it becomes invalid,
    // which insertRow treats as never set. The number and bool cases below turn NULL into 0 or
    // false.
    case QMetaType::QVariant:
        return null ? QVariant() : value;
    case QMetaType::QDateTime:
        if (null)
            return QDateTime();
        // Dates are stored as text. A caller reading many rows passes one StoredTimes for all of
        // them; without it the text is parsed directly.
        if (value.typeId() == QMetaType::QString)
            return times ? times->parse(value.toString())
                         : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return value.toDateTime();
    case QMetaType::QString:
        return null ? QString() : value.toString();
    case QMetaType::QByteArray:
        return null ? QByteArray() : value.toByteArray();
    case QMetaType::Bool:
        // True is a number other than 0 or the exact word "true"; any other text that is no number
        // gives false.
        return null ? false : value.toLongLong() != 0 || value.toString() == QLatin1String("true");
    case QMetaType::LongLong:
        return null ? qint64(0) : value.toLongLong();
    case QMetaType::Int:
        return null ? 0 : value.toInt();
    default: {
        if (null)
            return QVariant(property.metaType());
        QVariant converted = value;
        // A value that cannot be converted ends up as a null value of the property's type.
        converted.convert(property.metaType());
        return converted;
    }
    }
}

namespace {

QString metaCountSql()
{
    // The name is bound as a value, and views or indexes of that name do not count.
    return QStringLiteral("select count(*) c from sqlite_master where type='table' and name=?");
}

} // namespace

// Only a reference to the meta-object is kept, so it must outlive this object. The database is not
// touched here; checkTable does that, as it needs the virtual methods of the finished subclass.
AbstractDao::AbstractDao(const QMetaObject &rowMeta, const QString &dbPath,
                         const QString &tableName, QObject *parent)
    : QObject(parent)
    , dbPath(dbPath)
    , tableName(tableName)
    , m_rowMeta(rowMeta)
{}

// An override reports failure by throwing a QString: checkTable goes by exceptions and does not
// read the returned bool. The same holds for upgrade.
bool AbstractDao::createTable(const QString &)
{
    return false;
}

int AbstractDao::version()
{
    return 0;
}

bool AbstractDao::upgrade(const QString &, int, int)
{
    return false;
}

QVariant AbstractDao::toColumnValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        // An invalid time becomes an invalid variant, which is bound as NULL; fromColumnValue
        // turns it back into an invalid time.
        return time.isValid() ? QVariant(time.toString(Qt::ISODateWithMs)) : QVariant();
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QSqlQuery AbstractDao::execOn(const QString &file, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = prepareOn(file, sql);
    runPrepared(file, query, values);
    return query;
}

QSqlQuery AbstractDao::prepareOn(const QString &file, const QString &sql)
{
    QSqlDatabase db = DBUtil::getDatabase(file);
    if (!db.isOpen()) {
        const QString error = DBUtil::lastErrorText(file);
        // Both branches have to be QStrings, because the handlers catch that type alone; a plain
        // literal would pass them by.
        throw error.isEmpty() ? QStringLiteral("database not open") : error;
    }
    QSqlQuery query(db);
    // Has to be set before the statement runs. The driver then need not keep rows already read,
    // and in return callers can only step ahead with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw query.lastError().text();
    return query;
}

void AbstractDao::runPrepared(const QString &file, QSqlQuery &query, const QVariantList &values)
{
    // Bound by position, so that each run replaces the values of the one before.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, toColumnValue(values.at(i)));
    if (!query.exec())
        throwRunError(file, query);
}

void AbstractDao::throwIfFailed(const QSqlQuery &query)
{
    // next() gives false both at the end of the rows and on an error; only the error type tells
    // the two apart.
    const QSqlError error = query.lastError();
    if (error.type() != QSqlError::NoError)
        throw error.text();
}

QSqlQuery AbstractDao::execSql(const QString &sql, const QVariantList &values)
{
    return execOn(dbPath, sql, values);
}

bool AbstractDao::execSqlNoThrow(const QString &sql, const QVariantList &values)
{
    try {
        execSql(sql, values);
        return true;
    } catch (const QString &error) {
        qCritical().noquote() << "BaseDao::execSqlNoThrow:" << error;
        return false;
    }
}

void AbstractDao::deleteById(const QVariant &key)
{
    // Table and column names cannot be bound in SQL, so they are put into the text; the key is
    // bound. The call arg(a, b) fills both marks in one pass, so a "%" in a name is not taken for
    // a mark.
    execSql(QStringLiteral("delete from %1 where %2 = ?").arg(tableName, keyName()), {key});
}

void AbstractDao::deleteAll()
{
    // Unlike in deleteById, a failure here is only logged and the caller does not learn of it.
    execSqlNoThrow(QStringLiteral("delete from ") + tableName);
}

QString AbstractDao::keyName() const
{
    // The order of declaration in the row class decides the key: placing another property first
    // changes every statement that uses it.
    return QString::fromLatin1(m_rowMeta.property(firstColumn()).name());
}

void AbstractDao::insertRow(QObject *row)
{
    QStringList columns;
    QStringList marks;
    QVariantList values;
    bool keyWritten = false;
    const int first = firstColumn();
    for (int i = first; i < m_rowMeta.propertyCount(); ++i) {
        const QMetaProperty property = m_rowMeta.property(i);
        const QVariant value = property.read(row);
        // Only properties of type QVariant can be invalid here. One of type int or QString always
        // has a value and is therefore always written.
        if (!value.isValid())
            continue; // never set: the column takes its default
        columns << QString::fromLatin1(property.name());
        marks << QStringLiteral("?");
        values << value;
        keyWritten = keyWritten || i == first;
    }
    // SQLite does not accept an empty column list, so a row with nothing set needs the "default
    // values" form. With only name set, the text is "insert into t(name) values(?)".
    const QString sql =
        columns.isEmpty()
            ? QStringLiteral("insert into %1 default values").arg(tableName)
            : QStringLiteral("insert into %1(%2) values(%3)")
                  .arg(tableName, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // The query is kept because the new key is read from it: a row inserted without a key gets the
    // database's id written back.
    const QSqlQuery query = execSql(sql, values);
    // A key the row brought along (a setting's name, an id given on purpose) stays.
    if (!keyWritten)
        m_rowMeta.property(first).write(row, query.lastInsertId());
}

void AbstractDao::updateRow(QObject *row, bool writeNulls)
{
    QStringList assignments;
    QVariantList values;
    const int first = firstColumn();
    // Starts after the key, which is never changed and serves only to find the row.
    for (int i = first + 1; i < m_rowMeta.propertyCount(); ++i) {
        const QMetaProperty property = m_rowMeta.property(i);
        const QVariant value = property.read(row);
        // An unset property leaves its column as it is, or sets it to NULL when writeNulls is
        // given.
        if (!value.isValid() && !writeNulls)
            continue;
        assignments << QString::fromLatin1(property.name()) + QStringLiteral("= ?");
        values << value;
    }
    // The key goes last, to match the final mark: "update t set a= ?,b= ? where id = ?" takes the
    // values a, b, id.
    values << m_rowMeta.property(first).read(row);
    execSql(QStringLiteral("update %1 set %2 where %3 = ?")
                .arg(tableName, assignments.join(QLatin1Char(',')), keyName()),
            values);
}

bool AbstractDao::hasRow(const QVariant &key)
{
    QSqlQuery query = execSql(
        QStringLiteral("select count(1) from %1 where %2 = ?").arg(tableName, keyName()), {key});
    // A count gives one row even when nothing matches, so a missing row here points to an error,
    // which throwIfFailed raises.
    if (query.next())
        return query.value(0).toLongLong() > 0;
    throwIfFailed(query);
    return false;
}

bool AbstractDao::findRecord(const QVariant &key, QSqlRecord *record)
{
    QSqlQuery query =
        execSql(QStringLiteral("select * from %1 where %2 = ?").arg(tableName, keyName()), {key});
    // False means that no row has this key, and record stays untouched; a failed read throws
    // instead.
    if (!query.next()) {
        throwIfFailed(query);
        return false;
    }
    *record = query.record();
    return true;
}

void AbstractDao::fillRow(QObject *row, const QSqlRecord &record) const
{
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const QByteArray name = field.name().toUtf8();
        const int index = m_rowMeta.indexOfProperty(name.constData());
        // A column unknown to the row class has index -1, and objectName lies below firstColumn()
        // as well. Both go through setProperty, which makes a dynamic property of an unknown name,
        // such as that of a computed column.
        if (index >= firstColumn())
            m_rowMeta.property(index).write(
                row, fromColumnValue(m_rowMeta.property(index), field.value()));
        else
            row->setProperty(name.constData(),
                             isNullValue(field.value()) ? QVariant() : field.value());
    }
}

QList<int> AbstractDao::columnProperties(const QSqlRecord &shape) const
{
    QList<int> properties;
    properties.reserve(shape.count());
    for (int i = 0; i < shape.count(); ++i) {
        // Searching by name is done here once per result instead of once per row. For a class with
        // the properties id and name, the columns id, name, total give 1, 2, -1.
        const int index = m_rowMeta.indexOfProperty(shape.fieldName(i).toUtf8().constData());
        properties << (index >= firstColumn() ? index : -1);
    }
    return properties;
}

void AbstractDao::fillRow(QObject *row, const QSqlQuery &query, const QSqlRecord &shape,
                          const QList<int> &properties, StoredTimes &times) const
{
    for (int i = 0; i < properties.size(); ++i) {
        // The list is read by position, so it must come from columnProperties for this same
        // result, and the query must stand on a row.
        const QVariant value = query.value(i);
        if (properties[i] >= 0) {
            const QMetaProperty property = m_rowMeta.property(properties[i]);
            property.write(row, fromColumnValue(property, value, &times));
        } else {
            row->setProperty(shape.fieldName(i).toUtf8().constData(),
                             isNullValue(value) ? QVariant() : value);
        }
    }
}

bool AbstractDao::tableExists(const QString &name)
{
    QSqlQuery query = execSql(metaCountSql(), {name});
    if (query.next())
        return query.value(0).toLongLong() > 0;
    throwIfFailed(query);
    return false;
}

bool AbstractDao::createMeta()
{
    try {
        // checkTable calls this from within its own transaction, so the call may be nested. It
        // does not read a false result; without DB_META its version query fails and throws.
        DBUtil::transaction(dbPath, [this] {
            if (tableExists(QStringLiteral("DB_META")))
                return;
            execSql(QStringLiteral(
                "create table DB_META(name text primary key not null,value text not null)"));
            execSql(QStringLiteral("create index name on DB_META(name)"));
        });
        return true;
    } catch (const QString &error) {
        qCritical().noquote() << "BaseDao<T>::createMeta:" << error;
        return false;
    }
}

bool AbstractDao::checkTable()
{
    try {
        DBUtil::transaction(dbPath, [this] {
            if (!tableExists(QStringLiteral("DB_META")))
                createMeta();
            const int target = version();
            const QString key = tableName + QStringLiteral("_VERSION");
            // Noted before createTable runs, since afterwards a new table could not be told from
            // an old one.
            const bool created = !tableExists(tableName);
            if (created)
                createTable(tableName);

            bool hasVersion = false;
            int current = 0;
            {
                // The inner block ends this query before anything is changed: SQLite refuses to
                // drop a table while a statement is still reading in the database.
                QSqlQuery query =
                    execSql(QStringLiteral("select value from DB_META where name=?"), {key});
                if (query.next()) {
                    bool ok = false;
                    current = query.value(0).toString().trimmed().toInt(&ok);
                    if (!ok) // never guess a version: an upgrade may drop the table
                        throw QStringLiteral("DB_META holds no version number for %1").arg(key);
                    hasVersion = true;
                } else {
                    // Without this, a failed read would pass for a missing version, and an
                    // existing table would be upgraded from 0.
                    throwIfFailed(query);
                }
            }
            const QString setSql = QStringLiteral("update DB_META set value=? where name=?");
            // A new table can still find an old version entry, left by a table that was dropped;
            // it is then corrected, not inserted a second time.
            if (created) {
                // A table made just now is at the code's version: nothing to upgrade.
                if (!hasVersion)
                    execSql(QStringLiteral("insert into DB_META(name,value) values(?,?)"),
                            {key, target});
                else if (current != target)
                    execSql(setSql, {target, key});
                // Leaves only the lambda; checkTable itself goes on to return true.
                return;
            }
            if (!hasVersion) {
                // A table made before versioning: it counts as version 0.
                execSql(QStringLiteral("insert into DB_META(name,value) values(?,?)"),
                        {key, target});
                current = 0;
            }
            // One call covers the whole distance: with 2 stored and 5 expected, upgrade gets 2 and
            // 5 and must take the steps between itself. A stored version above the expected one
            // changes nothing.
            if (current < target) {
                upgrade(tableName, current, target);
                // Written after upgrade has returned, so an upgrade that throws does not get as
                // far as recording the new version.
                execSql(setSql, {target, key});
            }
        });
    } catch (const QString &error) {
        qCritical().noquote() << "BaseDao<T>::checkTable:" << error;
        return false;
    }
    return true;
}

/*
 * Holds one chapter row and fills it quickly from query results. fillColumns turns property
 * indexes into a switch over the members, passing each value through a small helper that maps
 * database nulls to unset values. The sort overrides expose the row's id and its successor's id to
 * code that orders a linked list. The constructors, fillColumns and assignColumns each list the
 * columns by hand, so a new column has to be added to all of them.
 */
#include "db/pnchapter.h"

#include "db/abstractdao.h"
#include "db/storedtimes.h"

#include <QSqlQuery>

namespace {

// Turns a database null into an invalid variant, the unset state that an insert leaves out.
QVariant variantColumn(const QVariant &value)
{
    return AbstractDao::isNullValue(value) ? QVariant() : value;
}

QString textColumn(const QVariant &value)
{
    return AbstractDao::isNullValue(value) ? QString() : value.toString();
}

// Times stored as text go through the parser passed in by the caller; values of other types rely
// on the variant's own conversion. A null gives an invalid time.
QDateTime timeColumn(const QVariant &value, StoredTimes &times)
{
    if (AbstractDao::isNullValue(value))
        return QDateTime();
    if (value.typeId() == QMetaType::QString)
        return times.parse(value.toString());
    return value.toDateTime();
}

} // namespace

PnChapter::PnChapter(QObject *parent)
    : NextSort(parent)
{}

// createdAt comes before textUpdatedAt here, the reverse of the property order. Both are
// QDateTime, so swapped arguments would compile without complaint.
PnChapter::PnChapter(const QVariant &id, const QVariant &subId, const QString &name,
                     const QVariant &count, const QVariant &selection, const QVariant &textId,
                     const QVariant &nextId, const QVariant &yunId, const QString &md5,
                     const QString &yunMd5, const QDateTime &yunUpdatedAt,
                     const QDateTime &yunTextUpdatedAt, const QDateTime &updatedAt,
                     const QDateTime &createdAt, const QDateTime &textUpdatedAt,
                     const QVariant &isDelete, QObject *parent)
    : NextSort(parent)
    , m_id(id)
    , m_subId(subId)
    , m_name(name)
    , m_count(count)
    , m_selection(selection)
    , m_textId(textId)
    , m_nextId(nextId)
    , m_yunId(yunId)
    , m_md5(md5)
    , m_yunMd5(yunMd5)
    , m_yunUpdatedAt(yunUpdatedAt)
    , m_yunTextUpdatedAt(yunTextUpdatedAt)
    , m_updatedAt(updatedAt)
    , m_textUpdatedAt(textUpdatedAt)
    , m_createdAt(createdAt)
    , m_isDelete(isDelete)
{}

// The new row takes its parent from the argument and not from other, so by default it has no
// parent and its creator owns it.
PnChapter::PnChapter(const PnChapter &other, QObject *parent)
    : NextSort(parent)
    , m_id(other.m_id)
    , m_subId(other.m_subId)
    , m_name(other.m_name)
    , m_count(other.m_count)
    , m_selection(other.m_selection)
    , m_textId(other.m_textId)
    , m_nextId(other.m_nextId)
    , m_yunId(other.m_yunId)
    , m_md5(other.m_md5)
    , m_yunMd5(other.m_yunMd5)
    , m_yunUpdatedAt(other.m_yunUpdatedAt)
    , m_yunTextUpdatedAt(other.m_yunTextUpdatedAt)
    , m_updatedAt(other.m_updatedAt)
    , m_textUpdatedAt(other.m_textUpdatedAt)
    , m_createdAt(other.m_createdAt)
    , m_isDelete(other.m_isDelete)
{}

qint64 PnChapter::sortId() const
{
    return m_id.toLongLong();
}

// An unset nextId reads as 0, which differs from the -1 that marks the last element.
qint64 PnChapter::sortNext() const
{
    return m_nextId.toLongLong();
}

bool PnChapter::fillColumns(const QSqlQuery &query, const QList<int> &properties,
                            StoredTimes &times)
{
    // Property indexes count inherited properties first. QObject contributes objectName and
    // NextSort adds none, so first is 1: properties {1, 3} put result column 0 into case 0 (id)
    // and column 1 into case 2 (name).
    const int first = staticMetaObject.propertyOffset();
    for (int i = 0; i < properties.size(); ++i) {
        // Refuses -1 as well as inherited properties, which would otherwise give a negative case
        // number.
        if (properties.at(i) < first)
            return false;
        const QVariant value = query.value(i);
        // In the order of the properties, which is the order of the columns.
        switch (properties.at(i) - first) {
        // The case numbers follow the Q_PROPERTY declarations, so inserting or moving a property
        // there means renumbering here. Otherwise values land in the wrong members.
        case 0:
            m_id = variantColumn(value);
            break;
        case 1:
            m_subId = variantColumn(value);
            break;
        case 2:
            m_name = textColumn(value);
            break;
        case 3:
            m_count = variantColumn(value);
            break;
        case 4:
            m_selection = variantColumn(value);
            break;
        case 5:
            m_textId = variantColumn(value);
            break;
        case 6:
            m_nextId = variantColumn(value);
            break;
        case 7:
            m_yunId = variantColumn(value);
            break;
        case 8:
            m_md5 = textColumn(value);
            break;
        case 9:
            m_yunMd5 = textColumn(value);
            break;
        case 10:
            m_yunUpdatedAt = timeColumn(value, times);
            break;
        case 11:
            m_yunTextUpdatedAt = timeColumn(value, times);
            break;
        case 12:
            m_updatedAt = timeColumn(value, times);
            break;
        case 13:
            m_textUpdatedAt = timeColumn(value, times);
            break;
        case 14:
            m_createdAt = timeColumn(value, times);
            break;
        case 15:
            m_isDelete = variantColumn(value);
            break;
        default:
            return false;
        }
    }
    return true;
}

// Overwrites every column, the id included, and leaves the parent and other QObject state as they
// were.
void PnChapter::assignColumns(const PnChapter &other)
{
    m_id = other.m_id;
    m_subId = other.m_subId;
    m_name = other.m_name;
    m_count = other.m_count;
    m_selection = other.m_selection;
    m_textId = other.m_textId;
    m_nextId = other.m_nextId;
    m_yunId = other.m_yunId;
    m_md5 = other.m_md5;
    m_yunMd5 = other.m_yunMd5;
    m_yunUpdatedAt = other.m_yunUpdatedAt;
    m_yunTextUpdatedAt = other.m_yunTextUpdatedAt;
    m_updatedAt = other.m_updatedAt;
    m_textUpdatedAt = other.m_textUpdatedAt;
    m_createdAt = other.m_createdAt;
    m_isDelete = other.m_isDelete;
}

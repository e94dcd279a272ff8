/*
 * Carries one row of the word table as Qt properties, named like the columns that SswWordDao
 * creates.
 */
#pragma once

#include <QObject>
#include <QString>

// One sensitive word of a group; the same word may stand in several groups.
class Words : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 id READ id WRITE setId)
    Q_PROPERTY(qint64 groupId READ groupId WRITE setGroupId)
    Q_PROPERTY(QString word READ word WRITE setWord)

public:
    explicit Words(QObject *parent = nullptr);

    Q_INVOKABLE qint64 id() const { return m_id; }
    Q_INVOKABLE void setId(qint64 id) { m_id = id; }
    Q_INVOKABLE qint64 groupId() const { return m_groupId; }
    Q_INVOKABLE void setGroupId(qint64 groupId) { m_groupId = groupId; }
    Q_INVOKABLE QString word() const { return m_word; }
    Q_INVOKABLE void setWord(const QString &word) { m_word = word; }

private:
    // A plain integer has no unset state, unlike the QVariant keys of other rows: a new object
    // reports id 0, not a missing id.
    qint64 m_id = 0;
    qint64 m_groupId = 0;
    QString m_word;
};

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The failure lines of one job as the author reads them. A line "● 拉取章节【a】失败，why\n"
// (likewise 上传 and 创建本地) stays as it is while it is the only one of its kind; chapters
// that failed the same way are told as one line, where the first of them stood, with their
// count, the reason and the first few names: "● 拉取12个章节失败，why：【a】【b】【c】等\n".
// Every other line is kept as it came. Not locked: its owner locks.
class FailureLines
{
public:
    void clear();
    // One line, with its own line feeds. True when it joined a line before it (the text
    // changed before its end), false when the text grew by the line as it came.
    bool append(const QString &line);
    QString text() const;

private:
    struct Entry
    {
        QString line;      // a line of no kind, or the first of its kind as it came
        QString action;    // 拉取, 上传, 创建本地; empty for a line of no kind
        QString reason;    // after "失败，"; may be empty
        QStringList names; // of the chapters that failed this way
    };
    QList<Entry> m_entries;
    QHash<QString, int> m_kinds; // action + reason -> entry
};

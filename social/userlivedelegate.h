#pragma once

#include <QStyledItemDelegate>

// Paints an activity feed as a timeline: a line down the left edge, a dot
// and the time of each entry, and the entry's text in a bubble below the
// time. Each row is as high as its wrapped text.
class UserLiveDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit UserLiveDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "HH:mm:ss" for a time of today, "yyyy-MM-dd HH:mm:ss" for any other day.
    static QString timeText(const QDateTime &createdAt);
};

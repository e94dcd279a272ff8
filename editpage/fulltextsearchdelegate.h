#pragma once

#include <QList>
#include <QStyledItemDelegate>

#include <functional>

// Paints one hit of the book-wide search: a faded title line "【volume】name - (n)"
// and the context sentence below it, every match boxed in translucent green.
class FullTextSearchDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FullTextSearchDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The left edges of the boxes of a line: one per index, in order, at
    // advanceOf(offset + index). Negative indexes are skipped; the walk stops
    // at the first index not below `length` or whose box would start closer
    // than boxWidth to the right end (x > width - boxWidth).
    static QList<int> boxPositions(const QList<int> &indexes, int offset, int length, int width,
                                   int boxWidth, const std::function<int(int)> &advanceOf);
    // "【volume】name - (count)"; prefixLength gets the length of "【volume】".
    static QString titleText(const QString &volumeName, const QString &chapterName, int count,
                             int *prefixLength = nullptr);
};

#pragma once

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints one shelf card per book: cover, cloud-state and cloud-id tabs, word
// count, title, last chapter, the deleted-in-the-cloud veil and, while the book
// is busy, a progress overlay; a file that could not be read as a dark card with the
// reason and the file's place. Reads only cached book values, never the book's file.
class BookListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum CloudIcon
    {
        IconSynced = 0,
        IconConflict,
        IconUpload,
        IconPull,
        IconError,
    };

    explicit BookListDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Which of the five cloud icons a cached CloudStatus shows.
    static CloudIcon cloudIconFor(int status);

private:
    void renderCloudIcons(const QColor &color) const;
    void paintUnreadable(QPainter *painter, const QRect &cover, const QColor &text,
                         const QString &path, const QString &reason) const;

    mutable QList<QPixmap> m_cloudIcons;
    QPixmap m_deletedIcon;
    mutable QColor m_iconColor;
    mutable int m_hoverRow = -1;
};

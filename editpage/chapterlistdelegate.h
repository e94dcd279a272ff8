#pragma once

#include "editpage/catalogueitemdelegate.h"

// Draws the rows of the chapter list (mode 0) and of the recycle list (mode 1):
// volume headers with their arrow, folder, totals and cloud state, chapter rows
// with their word count and cloud state (mode 0 only).
class ChapterListDelegate : public CatalogueItemDelegate
{
    Q_OBJECT
public:
    enum Mode
    {
        ChapterMode = 0,
        RecycleMode = 1,
    };
    ChapterListDelegate(QObject *parent, int mode);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    int mode() const { return m_mode; }

protected:
    void loadIcons(const QColor &color) const override;

private:
    enum Icon
    {
        Collapsed,
        Expanded,
        FolderClosed,
        FolderOpen,
        Chapter,
    };
    mutable QPixmap m_icons[5];
    int m_mode;
};

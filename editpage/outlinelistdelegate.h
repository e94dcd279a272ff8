/*
 * Adapts the shared catalogue delegate to outline rows by overriding how a row is painted and
 * measured, where its rename editor sits and which icons it loads.
 */
#pragma once

#include "editpage/catalogueitemdelegate.h"

// Draws the rows of the outline list: icon, cloud state, word count and name.
class OutlineListDelegate : public CatalogueItemDelegate
{
    Q_OBJECT
public:
    explicit OutlineListDelegate(QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    void loadIcons(const QColor &color) const override;
    bool renamesOutline() const override { return true; }

private:
    // Mutable because loadIcons() and paint() are const, and a const method could not replace the
    // pixmap otherwise.
    mutable QPixmap m_outlineIcon;
};

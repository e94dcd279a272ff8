#pragma once

#include <QPixmap>
#include <QPointer>
#include <QSharedPointer>
#include <QStyledItemDelegate>

class OneChapter;

// What the catalogue's row delegates share: the cloud-state icons drawn in the
// current text colour (re-rendered only when that colour changes), the count
// badge, and renaming a volume, chapter or outline entry in place.
class CatalogueItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum StatusIcon
    {
        Synced,
        Conflict,
        Upload,
        Download,
        Error,
    };
    // Which icon shows a CloudStatus value. Volumes and outline entries take
    // the error icon for any value with the error bit; chapter rows only for
    // exactly CloudStatus::Error.
    static StatusIcon statusIcon(int status, bool chapterRule);

    // The longest name typed in place; a longer stored name is kept whole.
    static constexpr int MaxNameLength = 30;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // The name editor open in the list, if any.
    QWidget *openEditor() const;

Q_SIGNALS:
    // An edit of a chapter or outline entry ended with a non-empty text.
    void finishEditor(QSharedPointer<OneChapter> chapter);
    // A name editor has gone, its name saved or not.
    void editorClosed();

protected:
    explicit CatalogueItemDelegate(QObject *parent);

    // Draws the item panel, refreshes the icons for the option's text colour
    // and answers the working rectangle (5 pixels in on both sides).
    QRect begin(QPainter *painter, const QStyleOptionViewItem &option) const;
    // Icons of the subclass, drawn in color.
    virtual void loadIcons(const QColor &color) const = 0;
    static QPixmap icon(const QString &file, const QColor &color);
    // An icon vertically centred in rect at x.
    static void drawIcon(QPainter *painter, int x, const QRect &rect, const QPixmap &pixmap);
    // The outline round a right-aligned count of advance width in a font of pixelSize.
    static void drawBadge(QPainter *painter, const QRect &rect, int width, int pixelSize);
    // What a row lies on: the selection over the list's ground when the row is chosen,
    // otherwise invalid (the skin's ground).
    static QColor rowGround(const QStyleOptionViewItem &option);
    // A right-aligned number in a small font, quiet text on the row's ground; answers its
    // advance.
    static int drawNumber(QPainter *painter, const QRect &rect, qint64 number, int pixelSize,
                          bool badge, const QColor &ground = QColor());
    static void drawName(QPainter *painter, const QRect &rect, const QString &name);
    // The outline list renames outline entries; the chapter lists chapters.
    virtual bool renamesOutline() const { return false; }

    mutable QPixmap m_status[5];

private:
    // The toast of a name the book file refused, over the list.
    static void showRenameFailure(QWidget *editor, const QString &what, const QString &error);

    mutable QColor m_iconColor;
    // The name editor open now (a list opens one at a time): a list's reload waits while
    // one is.
    mutable QPointer<QWidget> m_editor;
};

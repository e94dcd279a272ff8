/*
 * Paints one row per recycled book: panel, cover, three lines of text, then two stacked buttons.
 * The book comes from the model under Qt::UserRole, while the two buttons belong to the delegate
 * and innerButtonInfo gives their place for a row. buttonWidth ties the two halves together: paint
 * keeps its text clear of the same width that the buttons take. An invalid index goes to the base
 * class in both sizeHint and paint.
 */
#include "mainwindow/bookrecycledelegate.h"

#include "book/onebook.h"
#include "core/quiettext.h"
#include "widgets/svgpushbutton.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

BookRecycleDelegate::BookRecycleDelegate(QWidget *view)
    : InnerButtonItemDelegate(view)
    , m_restoreButton(
          addSvgInnerButton("restoreButton", QStringLiteral("恢复本书"), ":/res/svg/ic_undo.svg"))
    , m_deleteButton(
          addSvgInnerButton("deleteButton", QStringLiteral("彻底删除"), ":/res/svg/ic_delete.svg"))
{}

int BookRecycleDelegate::buttonWidth() const
{
    // Both as wide as the wider one needs for its icon and text in the skin's font and
    // frame, and never narrower than the row's usual column of buttons.
    return std::max({80, m_restoreButton->sizeHint().width(), m_deleteButton->sizeHint().width()});
}

InnerButtonInfo BookRecycleDelegate::innerButtonInfo(int i, const QStyleOptionViewItem &,
                                                     const QModelIndex &) const
{
    InnerButtonInfo info;
    // In an 80-pixel row, button 0 spans y 10 to 38 and the other 42 to 70, leaving 4 pixels
    // between them and 10 below.
    info.rect = QRect(10, i == 0 ? 10 : 42, buttonWidth(), 28);
    info.alignment = Qt::AlignRight;
    info.visible = true;
    info.enabled = true;
    info.cursor = Qt::ArrowCursor;
    return info;
}

QSize BookRecycleDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (!index.isValid())
        return InnerButtonItemDelegate::sizeHint(option, index);
    // The height is the 60-pixel cover plus 10 above and below; the buttons' fixed offsets rely on
    // it too.
    return QSize(100, 80);
}

void BookRecycleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid()) {
        InnerButtonItemDelegate::paint(painter, option, index);
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);

    painter->save();
    const auto book = index.data(Qt::UserRole).value<QSharedPointer<OneBook>>();
    if (!book) {
        // A row without a book keeps its panel but gets no text and no buttons.
        painter->restore();
        return;
    }
    painter->setOpacity(1);
    // Leaves the button width plus 20 pixels free at the right: with 80-pixel buttons, a 400-pixel
    // row has 290 for cover and text, and 235 for text once the cover's 55 are taken off.
    QRect box = option.rect.adjusted(10, 10, -(buttonWidth() + 20), -10);
    book->getBookImage().paint(painter, QRect(box.topLeft(), QSize(45, 60)), Qt::AlignCenter);
    box.setLeft(box.left() + 55);
    QFont font;
    const QColor text =
        view ? view->palette().color(QPalette::Text) : option.palette.color(QPalette::Text);
    painter->setPen(text);

    font.setPixelSize(16);
    painter->setFont(font);
    const QString name = book->getBookName();
    painter->drawText(box, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(font).elidedText(name.isEmpty() ? QObject::tr("未知书名") : name,
                                                    Qt::ElideRight, box.width()));
    QuietText::apply(painter, text);
    box.setTop(box.top() + 24);
    font.setPixelSize(12);
    painter->setFont(font);
    painter->drawText(box, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(font).elidedText(QString::number(book->getWordCount(false)) +
                                                        QStringLiteral(" 字"),
                                                    Qt::ElideRight, box.width()));
    box.setTop(box.top() + 18);
    const QString progress = book->getProgress();
    painter->drawText(
        box, Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(font).elidedText(progress.isEmpty() ? QStringLiteral("未知") : progress,
                                      Qt::ElideRight, box.width()));
    painter->setOpacity(1);
    // Drops the text's pen, font and opacity before the buttons are drawn; the render hints were
    // set before save() and stay on.
    painter->restore();
    paintInnerButtons(painter, option, index);
}

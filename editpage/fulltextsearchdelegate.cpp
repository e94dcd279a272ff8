#include "editpage/fulltextsearchdelegate.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/fulltextfinditem.h"
#include "ui/framework/entitymodel.h"

#include <QApplication>
#include <QPainter>

namespace {

using SearchModel = EntityModel<FullTextFindItem>;

constexpr int TitlePixelSize = 12;
constexpr int ContextPixelSize = 14;
constexpr int ContextBoxHeight = 17;

} // namespace

FullTextSearchDelegate::FullTextSearchDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QSize FullTextSearchDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(100, 50);
}

QString FullTextSearchDelegate::titleText(const QString &volumeName, const QString &chapterName,
                                          int count, int *prefixLength)
{
    const QString prefix = QStringLiteral("【%1】").arg(volumeName);
    if (prefixLength)
        *prefixLength = int(prefix.size());
    return prefix + chapterName + QStringLiteral(" - (") + QString::number(count) +
           QStringLiteral(")");
}

QList<int> FullTextSearchDelegate::boxPositions(const QList<int> &indexes, int offset, int length,
                                                int width, int boxWidth,
                                                const std::function<int(int)> &advanceOf)
{
    QList<int> result;
    for (const int i : indexes) {
        if (i < 0)
            continue;
        if (i >= length)
            break;
        const int x = advanceOf(offset + i);
        if (x > width - boxWidth)
            break;
        result.append(x);
    }
    return result;
}

void FullTextSearchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    const QVariant value = index.data(SearchModel::ItemRole);
    if (!value.canConvert<FullTextFindItem>())
        return;
    const FullTextFindItem item = value.value<FullTextFindItem>();

    QStyleOptionViewItem opt(option);
    if (index.data(SearchModel::SelectedRowRole).toInt() == index.row())
        opt.state |= QStyle::State_Selected;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    painter->translate(0, option.rect.top());
    QRect r(0, 0, option.rect.width(), option.rect.height());
    r.adjust(5, 5, -10, -10);

    QString volumeName;
    QString chapterName;
    if (item.chapter) {
        chapterName = item.chapter->name();
        if (const auto volume = item.chapter->getSubsection().toStrongRef())
            volumeName = volume->name();
    }

    // Title line, its matches boxed over the text.
    QFont font = painter->font();
    font.setPixelSize(TitlePixelSize);
    painter->setFont(font);
    painter->setOpacity(0.6);
    int prefix = 0;
    const QString title =
        titleText(volumeName, chapterName, int(item.contextIndexes.size()), &prefix);
    painter->drawText(QRect(r.left(), r.top(), r.width(), 16), title, QTextOption());

    const QBrush brush = painter->brush();
    painter->setOpacity(0.4);
    painter->setBrush(QBrush(Qt::green));
    QFontMetrics metrics(font);
    int w = metrics.horizontalAdvance(item.findText);
    const auto titleBoxes =
        boxPositions(item.titleIndexes, prefix, int(title.size()), r.width(), w,
                     [&](int n) { return metrics.horizontalAdvance(title.left(n)); });
    for (const int x : titleBoxes)
        painter->drawRect(r.left() + x, r.top(), w, TitlePixelSize + 3);

    // Context line: boxes first, the text over them.
    r.adjust(5, 20, 0, 0);
    font.setPixelSize(ContextPixelSize);
    painter->setFont(font);
    metrics = QFontMetrics(font);
    w = metrics.horizontalAdvance(item.findText);
    const QString &context = item.contextText;
    const auto contextBoxes =
        boxPositions(item.contextIndexes, 0, int(context.size()), r.width(), w,
                     [&](int n) { return metrics.horizontalAdvance(context.left(n)); });
    for (const int x : contextBoxes)
        painter->drawRect(r.left() + x, r.top(), w, ContextBoxHeight);

    painter->setBrush(brush);
    painter->setOpacity(1);
    painter->drawText(r, metrics.elidedText(context, Qt::ElideRight, r.width()), QTextOption());
    painter->restore();
}

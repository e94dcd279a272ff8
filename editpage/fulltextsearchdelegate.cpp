/*
 * Draws a search hit as two lines, a faded title and a context sentence, with boxes marking the
 * matches. The paint path goes from the model's item to rowText, which builds both strings, then
 * to boxPositions, which turns match indexes into pixel offsets using the font each line is drawn
 * with. sizeHint and paint derive their line heights from the same constants and helpers, so a
 * change to the layout in one has to be made in the other too.
 */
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
constexpr int MinTitleHeight = 16;
constexpr int TopMargin = 5;
constexpr int BottomMargin = 10;
constexpr int LineGap = 4;

QFont sized(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

// The height of a line of ideographs and letters reaching below the line in
// `font`, fallback fonts included (ideographs come from a taller font than the
// letters). It rests on the font alone: every row has one height, cheap to ask.
int lineHeight(const QFont &font)
{
    return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("国g")).height();
}

struct RowText
{
    QString title;
    int titlePrefix = 0;
    QString context;
};

// The names are read from the chapter at each call, not from the search result. A null chapter
// leaves both names empty, and a volume that is already gone leaves only its own empty, so the
// title then starts with 【】.
RowText rowText(const FullTextFindItem &item)
{
    QString volumeName;
    QString chapterName;
    if (item.chapter) {
        chapterName = item.chapter->name();
        if (const auto volume = item.chapter->getSubsection().toStrongRef())
            volumeName = volume->name();
    }
    RowText text;
    text.title = FullTextSearchDelegate::titleText(
        volumeName, chapterName, int(item.contextIndexes.size()), &text.titlePrefix);
    text.context = item.contextText;
    return text;
}

} // namespace

FullTextSearchDelegate::FullTextSearchDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QSize FullTextSearchDelegate::sizeHint(const QStyleOptionViewItem &option,
                                       const QModelIndex &) const
{
    const int title = std::max(MinTitleHeight, lineHeight(sized(option.font, TitlePixelSize)));
    const int context = lineHeight(sized(option.font, ContextPixelSize));
    // With a 16 pixel title the fixed parts take 5 + 16 + 4 + 10 = 35, so the minimum of 50
    // decides until the context line is taller than 15.
    return QSize(100, std::max(50, TopMargin + title + LineGap + context + BottomMargin));
}

QString FullTextSearchDelegate::titleText(const QString &volumeName, const QString &chapterName,
                                          int count, int *prefixLength)
{
    // For volume 卷一, chapter 开端 and count 3 the result is "【卷一】开端 - (3)" with a prefix length of
    // 4. Match indexes count from the start of the chapter name, so index 0 is boxed at character
    // 4.
    const QString prefix = QStringLiteral("【%1】").arg(volumeName);
    if (prefixLength)
        *prefixLength = int(prefix.size());
    return prefix + chapterName + QStringLiteral(" - (") + QString::number(count) +
           QStringLiteral(")");
}

// Taking 10 pixels per character, indexes {-1, 2, 5}, offset 4, width 100 and boxWidth 20: -1 is
// skipped, 2 gives x = 60, and 5 gives x = 90, past the limit of 80, so the result is {60}.
// Stopping early relies on ascending indexes.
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
    // The selected row is the one the model names, so it is highlighted even when the view's own
    // state does not say so.
    if (index.data(SearchModel::SelectedRowRole).toInt() == index.row())
        opt.state |= QStyle::State_Selected;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    painter->translate(0, option.rect.top());
    QRect r(0, 0, option.rect.width(), option.rect.height());
    // In a row 300 wide this leaves x from 5 with a width of 285; the context line below is
    // indented by 5 more, to x = 10 and width 280.
    r.adjust(5, TopMargin, -10, -BottomMargin);
    const RowText text = rowText(item);

    // Title line, its matches boxed over the text.
    QFont font = sized(option.font, TitlePixelSize);
    const int titleHeight = std::max(MinTitleHeight, lineHeight(font));
    painter->setFont(font);
    painter->setOpacity(0.6);
    painter->drawText(QRect(r.left(), r.top(), r.width(), titleHeight), text.title, QTextOption());

    // The brush is kept because the green one and the 0.4 opacity stay set for the boxes of both
    // lines; they are put back just before the context text, which is drawn opaque.
    const QBrush brush = painter->brush();
    painter->setOpacity(0.4);
    painter->setBrush(QBrush(Qt::green));
    QFontMetrics metrics(font);
    int w = metrics.horizontalAdvance(item.findText);
    const auto titleBoxes =
        boxPositions(item.titleIndexes, text.titlePrefix, int(text.title.size()), r.width(), w,
                     [&](int n) { return metrics.horizontalAdvance(text.title.left(n)); });
    for (const int x : titleBoxes)
        painter->drawRect(r.left() + x, r.top(), w, TitlePixelSize + 3);

    // Context line below: boxes first, the text over them.
    font = sized(option.font, ContextPixelSize);
    r = QRect(r.left() + 5, r.top() + titleHeight + LineGap, r.width() - 5, lineHeight(font));
    painter->setFont(font);
    metrics = QFontMetrics(font);
    w = metrics.horizontalAdvance(item.findText);
    const QString &context = text.context;
    const auto contextBoxes =
        boxPositions(item.contextIndexes, 0, int(context.size()), r.width(), w,
                     [&](int n) { return metrics.horizontalAdvance(context.left(n)); });
    for (const int x : contextBoxes)
        painter->drawRect(r.left() + x, r.top(), w, ContextBoxHeight);

    painter->setBrush(brush);
    painter->setOpacity(1);
    // Eliding cuts only the end, so the characters before the ellipsis keep the positions the
    // boxes were measured at on the full sentence.
    painter->drawText(r, metrics.elidedText(context, Qt::ElideRight, r.width()), QTextOption());
    painter->restore();
}

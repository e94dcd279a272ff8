/*
 * Draws one shelf card of fixed size for the OneBook pointer found under Qt::UserRole. paint()
 * first reads the sync state and the cached card values, then either hands over to
 * paintUnreadable() and stops, or draws the cover, veil, tabs, count, title and chapter, with the
 * progress overlay last so that it lies on top. The cloud pixmaps and the last hovered row are
 * mutable members, because paint() is const but has to remember them between cards. Positions are
 * offsets from the cover's top-left corner and have to stay inside the size that sizeHint() gives.
 */
#include "mainwindow/booklistdelegate.h"

#include "book/onebook.h"
#include "core/quiettext.h"
#include "core/utils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCoverW = 120;
constexpr int kCoverH = 160;

// A rectangle with one corner cut round by a quarter circle of a 10 x 10 box.
QPainterPath tabShape(const QRectF &rect, Qt::Corner rounded)
{
    // This is the side of the arc's box, not the radius: the corner is rounded by 5, which is why
    // the straight edges stop r / 2 short of it.
    constexpr qreal r = 10;
    QPainterPath path;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    switch (rounded) {
    case Qt::BottomLeftCorner:
        path.moveTo(l, t);
        path.lineTo(rr, t);
        path.lineTo(rr, b);
        path.lineTo(l + r / 2, b);
        // Qt counts angles counter-clockwise from three o'clock, so 270 is the bottom of the
        // circle at (l + 5, b), and the sweep of -90 runs clockwise to its left side at (l, b -
        // 5). closeSubpath() then draws the left edge.
        path.arcTo(QRectF(l, b - r, r, r), 270, -90);
        break;
    case Qt::BottomRightCorner:
        path.moveTo(l, t);
        path.lineTo(rr, t);
        path.lineTo(rr, b - r / 2);
        path.arcTo(QRectF(rr - r, b - r, r, r), 0, -90);
        path.lineTo(l, b);
        break;
    case Qt::TopRightCorner:
        path.moveTo(l, t);
        path.lineTo(rr - r / 2, t);
        path.arcTo(QRectF(rr - r, t, r, r), 90, -90);
        path.lineTo(rr, b);
        path.lineTo(l, b);
        break;
    default:
        path.addRect(rect);
        break;
    }
    path.closeSubpath();
    return path;
}

} // namespace

BookListDelegate::BookListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_deletedIcon(
          Utils::loadSvg(QStringLiteral(":/res/svg/ic_delete.svg"), Qt::white, QSize(48, 48)))
{}

QSize BookListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    // Across, this is a margin of 20, the cover's 120 and 20 again. Downwards, the chapter line
    // ends at 10 + 189 + 20 = 219, so a taller card layout needs a larger height here.
    return QSize(160, 230);
}

BookListDelegate::CloudIcon BookListDelegate::cloudIconFor(int status)
{
    // Both bits have to be tested together before either one alone, or a conflict would show as an
    // upload. So 6 and 7 give the conflict icon, 3 gives upload and 5 gives pull; 0 and other
    // values without these bits, such as 8, end at the error icon.
    if ((status & 6) == 6)
        return IconConflict;
    if (status & 2)
        return IconUpload;
    if (status & 4)
        return IconPull;
    if (status == 1)
        return IconSynced;
    return IconError;
}

void BookListDelegate::renderCloudIcons(const QColor &color) const
{
    // Remembered so that paint() can tell when the pixmaps no longer match the view's text colour.
    m_iconColor = color;
    m_cloudIcons.clear();
    // The list is indexed by CloudIcon, so the files have to stay in the order of that enum.
    for (const char *file : {":/res/svg/ic_cloud_ready.svg", ":/res/svg/ic_cloud_modified.svg",
                             ":/res/svg/ic_cloud_upload.svg", ":/res/svg/ic_cloud_download.svg",
                             ":/res/svg/ic_cloud_error.svg"})
        m_cloudIcons << Utils::loadSvg(QString::fromLatin1(file), color);
}

// Leaves its last pen, font and the opacity of 0.5 on the painter, so the caller has to wrap it in
// save() and restore().
void BookListDelegate::paintUnreadable(QPainter *painter, const QRect &cover, const QColor &text,
                                       const QString &path, const QString &reason) const
{
    // A dark card with the reason on it, the file's name as the title and its folder below,
    // so the author knows which file to restore from a backup.
    const QFont startFont = painter->font();
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    painter->setOpacity(0.8);
    painter->drawRect(cover);
    painter->setOpacity(1);
    QFont bold = startFont;
    bold.setPixelSize(14);
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->setPen(Qt::white);
    const QRect box = cover.adjusted(8, 12, -8, -8);
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("无法读取"));
    QFont small = startFont;
    small.setPixelSize(10);
    painter->setFont(small);
    painter->drawText(box.adjusted(0, 28, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                      reason);

    // Only the path's text is split here; fileName() and path() do not go to the disk.
    const QFileInfo file(path);
    painter->setPen(text);
    QFont titleFont = startFont;
    titleFont.setPixelSize(16);
    painter->setFont(titleFont);
    // Elided in the middle, so that a long name keeps both its beginning and its extension.
    painter->drawText(
        QRect(cover.left(), cover.top() + 164, kCoverW, 24), Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(titleFont).elidedText(file.fileName(), Qt::ElideMiddle, kCoverW));
    painter->setOpacity(0.5);
    QFont placeFont = startFont;
    placeFont.setPixelSize(12);
    painter->setFont(placeFont);
    painter->drawText(QRect(cover.left(), cover.top() + 189, kCoverW, 20),
                      Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(placeFont).elidedText(QDir::toNativeSeparators(file.path()),
                                                         Qt::ElideMiddle, kCoverW));
}

void BookListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The option hands out a const widget, but the hover code below has to set its cursor.
    QWidget *view = const_cast<QWidget *>(option.widget);
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);

    // Each way out below needs its own restore(), or the next card would start with this one's
    // font and opacity.
    painter->save();
    const auto book = index.data(Qt::UserRole).value<QSharedPointer<OneBook>>();
    // A row without a book keeps just the item panel drawn above.
    if (!book) {
        painter->restore();
        return;
    }
    // One consistent reading of the run, taken under the state's lock.
    const BookSyncState::Snapshot state = book->getSyncState().snapshot();
    // What the card shows, from what the book already knows: painting never reads its file.
    const OneBook::ShelfCard card = book->shelfCard();

    if (view) {
        // The hovered card takes the hand cursor, and only the row that took it last gives the
        // arrow back; otherwise the other cards painted in the same pass would undo it. A card
        // whose book is running never asks for the hand.
        if (option.state.testFlag(QStyle::State_MouseOver) && !state.running) {
            m_hoverRow = index.row();
            view->setCursor(Qt::PointingHandCursor);
        } else if (index.row() == m_hoverRow) {
            view->setCursor(Qt::ArrowCursor);
        }
    }

    const QRect cover(option.rect.left() + 20, option.rect.top() + 10, kCoverW, kCoverH);
    const QColor text =
        view ? view->palette().color(QPalette::Text) : option.palette.color(QPalette::Text);
    const QColor tab = Utils::contrastColor(text);
    const QFont startFont = painter->font();

    if (!card.unreadable.isEmpty()) {
        paintUnreadable(painter, cover, text, book->getFile().fileName(), card.unreadable);
        painter->restore();
        return;
    }

    const QString title = card.name.isEmpty() ? QObject::tr("未知书名") : card.name;
    const QString countText = QString::number(card.wordCount) + QStringLiteral(" 字");
    const QString lastChapter = card.progress.isEmpty() ? QStringLiteral("未知") : card.progress;

    painter->setOpacity(1);
    book->getBookImage().paint(painter, cover, Qt::AlignCenter);

    if (card.yunDeleted) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::black);
        painter->setOpacity(0.8);
        painter->drawRect(cover);
        painter->setOpacity(1);
        // width() counts device pixels while the painter works in logical ones. At a ratio of 2 a
        // 96 pixel wide pixmap counts as 48, so it starts at (120 - 48) / 2 = 36 from the cover's
        // left. Vertically it ends at 41 + 48 = 89, just above the text at 95.
        const int iconW = int(m_deletedIcon.width() / m_deletedIcon.devicePixelRatio());
        const int iconH = int(m_deletedIcon.height() / m_deletedIcon.devicePixelRatio());
        painter->drawPixmap(cover.left() + (kCoverW - iconW) / 2,
                            cover.top() + (kCoverH - iconH) / 2 - 15, m_deletedIcon);
        QFont bold = startFont;
        bold.setWeight(QFont::Bold);
        painter->setFont(bold);
        painter->setPen(Qt::white);
        painter->drawText(QRect(cover.left(), cover.top() + 95, kCoverW, kCoverH),
                          Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("已在云端删除"));
    }

    const qint64 yunId = card.yunId;
    // A book without a positive cloud id gets neither the icon tab nor the id tab.
    if (yunId > 0) {
        const int right = cover.left() + kCoverW;
        painter->setPen(Qt::NoPen);
        painter->setBrush(tab);
        painter->setOpacity(0.9);
        painter->drawPath(tabShape(QRectF(right - 22, cover.top(), 22, 22), Qt::BottomLeftCorner));
        // SVG rendering is kept out of the usual repaint: it runs on first use and when the text
        // colour has changed. The size test also makes sure that at() below finds all five icons.
        if (m_iconColor != text || m_cloudIcons.size() != 5)
            renderCloudIcons(text);
        painter->setOpacity(1);
        painter->drawPixmap(right - 19, cover.top() + 3,
                            m_cloudIcons.at(cloudIconFor(card.cloudStatus)));

        QFont idFont = startFont;
        idFont.setPixelSize(10);
        painter->setFont(idFont);
        const QString idText = QStringLiteral("ID %1").arg(yunId);
        const QRect idTab(cover.left(), cover.top(),
                          QFontMetrics(idFont).horizontalAdvance(idText) + 6, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tab);
        painter->setOpacity(0.9);
        painter->drawPath(tabShape(idTab, Qt::BottomRightCorner));
        painter->setOpacity(1);
        painter->setPen(text);
        painter->drawText(idTab, Qt::AlignCenter, idText);
    }

    QFont countFont = startFont;
    countFont.setPixelSize(11);
    countFont.setWeight(QFont::Normal);
    painter->setFont(countFont);
    const int countAdvance = QFontMetrics(countFont).horizontalAdvance(countText);
    // Starting at 144 with a height of 16, the tab ends at 160, level with the cover's lower edge.
    // The extra 10 in width leaves 5 on each side of the text.
    const QRect countTab(cover.left(), cover.top() + 144, countAdvance + 10, 16);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tab);
    painter->setOpacity(0.9);
    painter->drawPath(tabShape(countTab, Qt::TopRightCorner));
    painter->setOpacity(1);
    painter->setPen(text);
    painter->drawText(countTab.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, countText);

    QFont titleFont = startFont;
    titleFont.setPixelSize(16);
    painter->setFont(titleFont);
    const QRect titleRect(cover.left(), cover.top() + 164, kCoverW, 24);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, kCoverW));

    QuietText::apply(painter, text);
    QFont chapterFont = startFont;
    chapterFont.setPixelSize(12);
    painter->setFont(chapterFont);
    const QRect chapterRect(cover.left(), cover.top() + 189, kCoverW, 20);
    painter->drawText(chapterRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(chapterFont).elidedText(lastChapter, Qt::ElideRight, kCoverW));

    if (state.running) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::black);
        painter->setOpacity(0.8);
        painter->drawRect(cover);
        painter->setBrush(Qt::white);
        painter->setPen(Qt::white);
        // QRect::center() rounds down for an even size, 59 for the width of 120, so the 1 is added
        // back: 59 - 20 + 1 = 40 leaves 40 on both sides of the pie.
        const QRect pie(cover.center().x() - 20 + 1, cover.center().y() - 20 + 1, 40, 40);
        // Clamped first, so a progress outside 0 to 1 cannot draw more than a full turn or run
        // backwards.
        const int degrees = int(qBound(0.0f, state.progress, 1.0f) * 360);
        // drawPie() takes sixteenths of a degree, starting here at twelve o'clock, and a negative
        // span runs clockwise: a progress of 0.25 gives 90 degrees, a span of -1440.
        painter->drawPie(pie, 90 * 16, -degrees * 16);
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(pie);

        QRect box = cover.adjusted(10, 10, -10, -10);
        QFont runFont = startFont;
        runFont.setPixelSize(10);
        runFont.setWeight(QFont::Bold);
        painter->setFont(runFont);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, state.title);
        // Moves the text's top to 110 below the cover's top, clear of the pie, which ends at 100.
        box.setTop(box.top() + 100);
        runFont.setWeight(QFont::Normal);
        painter->setFont(runFont);
        // The box is 100 wide, so the text is cut to 300 pixels, about three wrapped lines.
        const QString step =
            QFontMetrics(runFont).elidedText(state.text, Qt::ElideMiddle, box.width() * 3);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, step);
    }
    painter->restore();
}

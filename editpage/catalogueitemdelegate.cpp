/*
 * Paints what the catalogue rows have in common and runs the renaming of an entry in place.
 * Painting starts with begin, which draws the panel, sets the pen and returns the rectangle handed
 * to the drawing helpers; these leave font and opacity changed on the painter, so their order
 * matters. Renaming goes from createEditor to setEditorData, which ties the editor to one entry,
 * and on to setModelData, which writes the name to that entry and not through the model.
 * destroyEditor ends it, whether or not a name was written.
 */
#include "editpage/catalogueitemdelegate.h"

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/quiettext.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

CatalogueItemDelegate::CatalogueItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

CatalogueItemDelegate::StatusIcon CatalogueItemDelegate::statusIcon(int s, bool chapterRule)
{
    // Both bits together must be tested before either alone, or a 6 would count as an upload. The
    // low bit is not looked at here, so 3 gives Upload and 5 gives Download.
    if ((s & 6) == 6)
        return Conflict;
    if (s & 2)
        return Upload;
    if (s & 4)
        return Download;
    // For a chapter row only exactly 8 is an error. Otherwise bit 1 is tested before bit 8, so 9
    // is Synced under both rules, while 24 is Synced for a chapter row and Error for the others.
    if (chapterRule)
        return s == 8 ? Error : Synced;
    if (s & 1)
        return Synced;
    if (s & 8)
        return Error;
    return Synced;
}

QPixmap CatalogueItemDelegate::icon(const QString &file, const QColor &color)
{
    return Utils::loadSvg(file, color, QSize(16, 16));
}

QRect CatalogueItemDelegate::begin(QPainter *painter, const QStyleOptionViewItem &option) const
{
    painter->setOpacity(1);
    const QWidget *widget = option.widget;
    if (widget && widget->isEnabled()) {
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    }
    const QColor text = option.palette.color(QPalette::Text);
    // m_iconColor starts as an invalid colour, which differs from a valid text colour, so the
    // first paint loads the icons.
    if (text != m_iconColor) {
        m_iconColor = text;
        // Listed in the order of the StatusIcon values, so that m_status can be indexed by them.
        static const char *const files[] = {
            ":/res/svg/ic_cloud_ready.svg",  ":/res/svg/ic_cloud_modified.svg",
            ":/res/svg/ic_cloud_upload.svg", ":/res/svg/ic_cloud_download.svg",
            ":/res/svg/ic_cloud_error.svg",
        };
        for (int i = 0; i < 5; ++i)
            m_status[i] = icon(QString::fromLatin1(files[i]), text);
        loadIcons(text);
    }
    painter->setPen(text);
    return option.rect.adjusted(5, 0, -5, 0);
}

void CatalogueItemDelegate::drawIcon(QPainter *painter, int x, const QRect &rect,
                                     const QPixmap &pixmap)
{
    // 8 is half the icon's height of 16: in a rect with top 10 and height 30 the icon starts at y
    // 17.
    if (!pixmap.isNull())
        painter->drawPixmap(x, rect.top() + rect.height() / 2 - 8, pixmap);
}

void CatalogueItemDelegate::drawBadge(QPainter *painter, const QRect &rect, int width,
                                      int pixelSize)
{
    // With rect.right() at 100 and a width of 20, the digits fill 81 to 100 and the outline runs
    // from 78 to 103. It passes the right edge by 3 pixels, within the 5 that begin leaves free.
    painter->drawRect(rect.right() - width - 2, rect.top() + rect.height() / 2 - pixelSize / 2 - 2,
                      width + 5, pixelSize + 4);
}

QColor CatalogueItemDelegate::rowGround(const QStyleOptionViewItem &option)
{
    return QuietText::rowGround(option.state & QStyle::State_Selected);
}

int CatalogueItemDelegate::drawNumber(QPainter *painter, const QRect &rect, qint64 number,
                                      int pixelSize, bool badge, const QColor &ground)
{
    QFont font = painter->font();
    font.setPixelSize(pixelSize);
    painter->setFont(font);
    const QString text = QString::number(number);
    const int width = painter->fontMetrics().horizontalAdvance(text);
    if (badge) {
        painter->setOpacity(0.2);
        drawBadge(painter, rect, width, pixelSize);
    }
    // The digits are quiet text; what follows is painted half-faded as before.
    const QPen pen = painter->pen();
    QuietText::apply(painter, pen.color(), 0.6, ground);
    painter->drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text);
    // The pen is put back, but the small font and the opacity of 0.6 stay on the painter after the
    // return.
    painter->setPen(pen);
    painter->setOpacity(0.6);
    return width;
}

void CatalogueItemDelegate::drawName(QPainter *painter, const QRect &rect, const QString &name)
{
    painter->setOpacity(1);
    // Only the width of rect limits the name, so the caller must already have taken off the room
    // for icons and number.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, rect.width()));
}

namespace {

// The volume or chapter an editor names, fixed when it opens: the name goes to it even
// when the rows under the editor change meanwhile.
const char *const NamedItem = "namedItem";

bool isGone(const QVariant &item)
{
    if (const auto chapter = item.value<QSharedPointer<OneChapter>>())
        return chapter->isDelete().toLongLong() != 0;
    if (const auto volume = item.value<QSharedPointer<OneSubsection>>())
        return volume->isDelete().toLongLong() != 0;
    return false;
}

} // namespace

QWidget *CatalogueItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setMaxLength(MaxNameLength);
    m_editor = editor;
    return editor;
}

void CatalogueItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &) const
{
    // An editor that closes after another has opened must not clear the pointer to the newer one.
    if (m_editor == editor)
        m_editor = nullptr;
    editor->deleteLater();
    // Goes out while the editor object still exists, as deleteLater only acts once control is back
    // in the event loop.
    emit const_cast<CatalogueItemDelegate *>(this)->editorClosed();
}

QWidget *CatalogueItemDelegate::openEditor() const
{
    return m_editor;
}

void CatalogueItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        return;
    // Once open, the editor holds what the author types: a change of the row (a pull's
    // rename, a count) never writes over it.
    if (line->property(NamedItem).isValid())
        return;
    const QVariant item = index.data(Qt::UserRole);
    // The variant holds a shared pointer, so the entry also stays alive for as long as the editor
    // does.
    line->setProperty(NamedItem, item);
    QString name;
    if (const auto chapter = item.value<QSharedPointer<OneChapter>>())
        name = chapter->name();
    else if (const auto volume = item.value<QSharedPointer<OneSubsection>>())
        name = volume->name();
    // Typing stays capped, but a longer name (imported, pulled or renamed
    // elsewhere) is shown whole: cutting it here would rename it on focus-out.
    line->setMaxLength(qMax(MaxNameLength, int(name.size())));
    // QLineEdit cuts a text that is longer than its limit, so the limit has to be raised first: a
    // name of 45 characters sets it to 45.
    line->setText(name);
}

void CatalogueItemDelegate::showRenameFailure(QWidget *editor, const QString &what,
                                              const QString &error)
{
    // The error may quote the typed name: shown as it is, never as markup.
    PlainToast::show(editor->parentWidget(), what + error, ToastType::Error, ToastPos::TopCenter,
                     4000);
}

void CatalogueItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *,
                                         const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line || !index.isValid())
        return;
    const QString text = line->text();
    // An empty text keeps the old name without a message and without finishEditor.
    if (text.isEmpty())
        return;
    const QVariant bound = line->property(NamedItem);
    const QVariant item = bound.isValid() ? bound : index.data(Qt::UserRole);
    // A pull may have moved the entry to the recycle bin while its name was typed.
    if (isGone(item)) {
        const QString what = item.value<QSharedPointer<OneSubsection>>()
                                 ? QStringLiteral("修改分卷名称失败：")
                             : renamesOutline() ? QStringLiteral("修改大纲名称失败：")
                                                : QStringLiteral("修改章节名称失败：");
        showRenameFailure(editor, what, QStringLiteral("已移入回收站"));
        return;
    }
    // A name the book file refuses leaves the old one in place.
    if (const auto volume = item.value<QSharedPointer<OneSubsection>>()) {
        if (text == volume->name())
            return;
        volume->setName(text);
        if (volume->name() != text) {
            const QSharedPointer<OneBook> book = volume->getBook().toStrongRef();
            showRenameFailure(editor, QStringLiteral("修改分卷名称失败："),
                              book ? book->getMaster()->lastError() : QString());
        }
        return;
    }
    const auto chapter = item.value<QSharedPointer<OneChapter>>();
    if (!chapter)
        return;
    if (text != chapter->name()) {
        chapter->setName(text);
        // The legal form of the text is what counts, so a name that was adjusted while being
        // stored is not reported as refused. A volume's name is compared as typed.
        if (chapter->name() == BookManager::toLegalFileName(text)) {
            EventBus::post(BusEvent::chapterRenamed, chapter.data());
        } else {
            showRenameFailure(editor,
                              renamesOutline() ? QStringLiteral("修改大纲名称失败：")
                                               : QStringLiteral("修改章节名称失败："),
                              chapter->lastError());
        }
    }
    // Also sent when the name was left as it was or was refused, so an entry that has just been
    // created can still be opened after its naming.
    emit const_cast<CatalogueItemDelegate *>(this)->finishEditor(chapter);
}

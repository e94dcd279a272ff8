#include "social/chatdialoglistdelegate.h"

#include "core/quiettext.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/userdatacache.h"
#include "net/pkroom.h"
#include "social/chatdialoglistmodel.h"
#include "social/servicetextdocument.h"
#include "widgets/svgpushbutton.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

ChatDialogListDelegate::ChatDialogListDelegate(QWidget *view)
    : InnerButtonItemDelegate(view)
    , m_view(view)
    , m_joinButton(new SvgPushButton(view))
{
    m_joinButton->setObjectName(QStringLiteral("enterPkRoomButton"));
    m_joinButton->setSvgFile(QStringLiteral(":/res/svg/ic_add.svg"));
    m_joinButton->setText(QStringLiteral("立即加入"));
    m_joinButton->hide();
    addInnerButton(m_joinButton);
}

ChatDialogListDelegate::~ChatDialogListDelegate() = default;

int ChatDialogListDelegate::pixelSize(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

bool ChatDialogListDelegate::showsName(const QModelIndex &index)
{
    return !index.data(ChatRole::IsSelf).toBool() && index.data(ChatRole::Mode).toInt() != 0;
}

bool ChatDialogListDelegate::isServiceLine(const ChatContent &line)
{
    return line.type() == ChatContentType::SystemMessage && line.userId() == 0;
}

int ChatDialogListDelegate::viewContentsWidth() const
{
    return m_view ? m_view->contentsRect().width() : 0;
}

bool ChatDialogListDelegate::isEditing(const ChatContent *line) const
{
    for (auto it = m_editingRows.cbegin(); it != m_editingRows.cend(); ++it) {
        if (it.value() == line)
            return true;
    }
    return false;
}

QTextDocument *ChatDialogListDelegate::textDocument(ChatContent &line,
                                                    const QStyleOptionViewItem &option) const
{
    QTextDocument *document = line.getDocument(false);
    if (!document) {
        document = new QTextDocument;
        document->setDefaultFont(option.font);
        document->setDocumentMargin(10);
        document->setPlainText(line.content());
        line.setDocument(document);
    } else if (document->defaultFont() != option.font) {
        document->setDefaultFont(option.font);
    }
    // Narrowed once, a bubble stays narrowed.
    const int maxWidth = int(std::floor(qMax(viewContentsWidth(), 200) / 3.0 * 2));
    if (document->size().width() > maxWidth)
        document->setTextWidth(maxWidth);
    return document;
}

QTextDocument *ChatDialogListDelegate::systemDocument(ChatContent &line,
                                                      const QStyleOptionViewItem &option) const
{
    QTextDocument *document = line.getDocument(false);
    if (!document) {
        if (isServiceLine(line)) {
            auto *rich = new ServiceTextDocument;
            rich->setDefaultFont(option.font);
            rich->setDocumentMargin(10);
            rich->setServiceHtml(line.content());
            document = rich;
        } else {
            // Not the service's own words: shown exactly as written.
            document = new QTextDocument;
            document->setDefaultFont(option.font);
            document->setDocumentMargin(10);
            document->setPlainText(line.content());
        }
        line.setDocument(document);
    } else if (document->defaultFont() != option.font) {
        document->setDefaultFont(option.font);
    }
    const int width = int(std::floor(qMin(qMax(viewContentsWidth(), 200) * 0.75, 500.0)));
    if (document->textWidth() != width)
        document->setTextWidth(width);
    return document;
}

QSize ChatDialogListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line)
        return QSize(100, 50);
    const int extra = showsName(index) ? 20 : 0;
    switch (line->type()) {
    case ChatContentType::Text: {
        const QSizeF size = textDocument(*line, option)->size();
        return QSize(int(size.width()), int(size.height()) + 20 + extra);
    }
    case ChatContentType::PkInvitation:
        return QSize(380, 140 + extra);
    case ChatContentType::TimeDivider:
    case ChatContentType::NoticeLine:
        return QSize(100, pixelSize(option.font) + 20);
    case ChatContentType::SystemMessage: {
        const QSizeF size = systemDocument(*line, option)->size();
        return QSize(int(size.width()), int(size.height() + pixelSize(option.font) + 20));
    }
    case ChatContentType::PkResult: {
        const int members = int(line->getPkRoom()->getUserList().size());
        return QSize(resultCardWidth(m_view ? m_view->width() : 0), members * 30 + 60);
    }
    default:
        return QSize(100, 50 + extra);
    }
}

void ChatDialogListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line)
        return;
    const bool own = index.data(ChatRole::IsSelf).toBool();
    painter->save();
    switch (line->type()) {
    case ChatContentType::Text: {
        const QRect content = paintBubbleRow(painter, option, index, *line);
        paintTextBody(painter, option, *line, content, own);
        break;
    }
    case ChatContentType::PkInvitation: {
        const QRect content = paintBubbleRow(painter, option, index, *line);
        paintInvitationCard(painter, option, index, *line, content, own);
        break;
    }
    case ChatContentType::SystemMessage:
        paintSystemMessage(painter, option, *line);
        break;
    case ChatContentType::TimeDivider:
    case ChatContentType::NoticeLine:
        paintCenterLine(painter, option, *line);
        break;
    case ChatContentType::PkResult:
        paintResultCard(painter, option, index, *line);
        break;
    default:
        break;
    }
    painter->restore();
    if (line->type() == ChatContentType::PkInvitation)
        paintInnerButtons(painter, option, index);
}

QRect ChatDialogListDelegate::paintBubbleRow(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index, ChatContent &line) const
{
    painter->translate(option.rect.topLeft());
    QRect content = QRect(QPoint(0, 0), option.rect.size()).adjusted(10, 10, -10, -10);
    const bool own = index.data(ChatRole::IsSelf).toBool();
    const bool showName = showsName(index);
    const QColor text = option.palette.color(QPalette::Text);
    QColor tint = text;
    tint.setAlpha(20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->setRenderHint(QPainter::Antialiasing, true);

    QPixmap avatar = CacheManager::instance()->getUserAvatar(line.userId());
    const QRect box = own ? QRect(content.right() - 34, content.top(), 34, 34)
                          : QRect(content.topLeft(), QSize(34, 34));
    painter->drawRoundedRect(box, 5, 5);
    QPainterPath clip;
    clip.addRoundedRect(box, 5, 5);
    painter->setClipPath(clip);
    if (avatar.isNull()) {
        avatar = Utils::defaultAvatar(text, 34);
        Utils::downloadUserImgForIndex(line.userId(), qobject_cast<QAbstractItemView *>(m_view),
                                       index);
        painter->setOpacity(0.5);
    }
    painter->drawPixmap(box, avatar);
    painter->setOpacity(1);
    painter->setClipping(false);

    if (own) {
        painter->setBrush(QColor(0, 200, 0, 50));
        const QPoint tail[3] = {QPoint(content.right() - 37, content.top() + 18),
                                QPoint(content.right() - 45, content.top() + 10),
                                QPoint(content.right() - 45, content.top() + 26)};
        painter->drawPolygon(tail, 3);
        content.setRight(content.right() - 45);
    } else {
        if (showName) {
            const UserDataCache *cached = CacheManager::instance()->getUserCache(line.userId());
            const QString name = cached ? cached->name() : QString::number(line.userId());
            QFont font = option.font;
            font.setPixelSize(12);
            painter->setFont(font);
            painter->setPen(text);
            painter->drawText(QPoint(content.left() + 45, content.top() + 12 - 5), name);
            content.setTop(content.top() + 16);
            painter->setFont(option.font);
            painter->setPen(Qt::NoPen);
        }
        const int d = showName ? 10 : 0;
        const QPoint tail[3] = {QPoint(47, 30 + d), QPoint(55, 22 + d), QPoint(55, 38 + d)};
        painter->drawPolygon(tail, 3);
        content.setLeft(content.left() + 45);
    }
    return content;
}

void ChatDialogListDelegate::paintTextBody(QPainter *painter, const QStyleOptionViewItem &option,
                                           ChatContent &line, const QRect &content, bool own) const
{
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    QTextDocument *document = line.getDocument(false);
    if (!document)
        return;
    const QSizeF size = document->size();
    const QRectF bubble(own ? content.right() - size.width() : content.left(), content.top(),
                        size.width(), size.height());
    painter->drawRoundedRect(bubble, 5, 5);
    painter->setOpacity(1);
    if (isEditing(&line))
        return;
    painter->translate(bubble.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    document->documentLayout()->draw(painter, context);
}

void ChatDialogListDelegate::paintSystemMessage(QPainter *painter,
                                                const QStyleOptionViewItem &option,
                                                ChatContent &line) const
{
    painter->translate(option.rect.topLeft());
    const int width = option.rect.width();
    const QColor text = option.palette.color(QPalette::Text);
    const QDateTime time = line.createdAt();
    const QString timeText =
        time.toString(time.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int px = pixelSize(option.font);
    painter->setFont(option.font);
    painter->setPen(text);
    painter->setOpacity(0.5);
    const int timeWidth = QFontMetrics(option.font).horizontalAdvance(timeText);
    painter->drawText(QPointF(width / 2.0 - timeWidth / 2.0, px + 5), timeText);

    QTextDocument *document = line.getDocument(false);
    if (!document)
        return;
    const QSizeF size = document->size();
    painter->setPen(Qt::NoPen);
    painter->setOpacity(0.1);
    painter->setBrush(text);
    const QPointF topLeft((width - size.width()) * 0.5, px + 10);
    painter->drawRoundedRect(QRectF(topLeft, size), 5, 5);
    painter->translate(topLeft);
    painter->setOpacity(1);
    if (isEditing(&line))
        return;
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    document->documentLayout()->draw(painter, context);
}

void ChatDialogListDelegate::paintCenterLine(QPainter *painter, const QStyleOptionViewItem &option,
                                             ChatContent &line) const
{
    painter->translate(option.rect.topLeft());
    const QRect area = QRect(QPoint(0, 0), option.rect.size()).adjusted(0, 5, 0, 0);
    const QPointF centre = QRectF(area).center();
    const bool notice = line.type() == ChatContentType::NoticeLine;
    const QString text = notice ? line.content() : Utils::chatTimeText(line.createdAt());
    const int w = QFontMetrics(option.font).horizontalAdvance(text);
    const int p = pixelSize(option.font);
    const QColor colour = option.palette.color(QPalette::Text);
    if (notice) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->setOpacity(0.1);
        painter->drawRoundedRect(
            QRectF(centre.x() - w / 2.0 - 5, centre.y() - p / 2.0 - 5, w + 10, p + 10), 2, 2);
        painter->setOpacity(1);
    }
    painter->setFont(option.font);
    painter->setPen(colour);
    if (!notice) // the time between lines is quiet text
        QuietText::apply(painter, colour);
    painter->drawText(QPointF(centre.x() - w / 2.0, centre.y() + 4), text);
}

QWidget *ChatDialogListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    Q_UNUSED(option)
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line ||
        (line->type() != ChatContentType::Text && line->type() != ChatContentType::SystemMessage))
        return nullptr;
    return new QLabel(parent);
}

void ChatDialogListDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    Q_UNUSED(index)
    m_editingRows.remove(editor);
    editor->deleteLater();
}

void ChatDialogListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *label = qobject_cast<QLabel *>(editor);
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!label || !line)
        return;
    label->setMargin(10);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    label->setFocusPolicy(Qt::NoFocus);
    QTextDocument *document = line->getDocument(false);
    if (isServiceLine(*line) && document) {
        // The cleaned HTML of the line's own document: the label would load
        // every image source it finds.
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        label->setOpenExternalLinks(false);
        disconnect(label, &QLabel::linkActivated, nullptr, nullptr);
        connect(label, &QLabel::linkActivated, label, &ServiceTextDocument::openLink);
        label->setText(document->toHtml());
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(line->content());
    }
}

void ChatDialogListDelegate::updateEditorGeometry(QWidget *editor,
                                                  const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line)
        return;
    const QRect item = option.rect;
    if (line->type() == ChatContentType::Text) {
        m_editingRows.insert(editor, line.data());
        const QSize hint = sizeHint(option, index);
        if (index.data(ChatRole::IsSelf).toBool()) {
            editor->move(item.right() - hint.width() - 55, item.top() + 10);
            editor->setFixedSize(hint.width(), hint.height() - 20);
        } else if (showsName(index)) {
            editor->move(item.left() + 55, item.top() + 26);
            editor->setFixedSize(hint.width(), hint.height() - 40);
        } else {
            editor->move(item.left() + 55, item.top() + 10);
            editor->setFixedSize(hint.width(), hint.height() - 20);
        }
    } else if (line->type() == ChatContentType::SystemMessage) {
        m_editingRows.insert(editor, line.data());
        const QSize hint = sizeHint(option, index);
        const int px = pixelSize(option.font);
        editor->move(item.left() + int((item.width() - hint.width()) * 0.5), item.top() + px + 10);
        editor->setFixedSize(hint.width(), hint.height() - px - 20);
    }
}

#pragma once

#include "ui/framework/innerbuttonitemdelegate.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QSharedPointer>

QT_BEGIN_NAMESPACE
class QTextDocument;
QT_END_NAMESPACE
class ChatContent;
class PkRoom;
class SvgPushButton;

// Paints the lines of a chat list by hand: speech bubbles with avatars,
// centred system messages, time dividers and notice lines, and the room
// invitation and round-result cards, each sized by sizeHint. A click on a text
// bubble or a system message lays a selectable label over its text. The
// invitation card of another user carries the join button (inner button 0).
//
// Text of users is always shown as plain text; only system messages written by
// the service itself (author 0) are rich text, in a document that loads no
// outside resource, and their labels open only web links.
class ChatDialogListDelegate : public InnerButtonItemDelegate
{
    Q_OBJECT
public:
    explicit ChatDialogListDelegate(QWidget *view);
    ~ChatDialogListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const override;

    SvgPushButton *joinButton() const { return m_joinButton; }
    // The width of a round-result card in a view of that width.
    static int resultCardWidth(int viewWidth);
    // The round-result card's line under its heading: the target and the
    // minutes from the room's start to the line's time (never below 0).
    static QString resultSummary(const PkRoom &room, const QDateTime &createdAt);
    // The chips of a place, right to left: experience, token coins, words.
    static QStringList resultChips(int place, int members, int count);
    // Whether a system message line is the service's own and may be rich text.
    static bool isServiceLine(const ChatContent &line);

private:
    // Draws avatar and tail of a bubble row and returns the content rectangle
    // left for the body, in item coordinates (the painter is translated).
    QRect paintBubbleRow(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index, ChatContent &line) const;
    void paintTextBody(QPainter *painter, const QStyleOptionViewItem &option, ChatContent &line,
                       const QRect &content, bool own) const;
    void paintSystemMessage(QPainter *painter, const QStyleOptionViewItem &option,
                            ChatContent &line) const;
    void paintCenterLine(QPainter *painter, const QStyleOptionViewItem &option,
                         ChatContent &line) const;
    void paintInvitationCard(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index, ChatContent &line, const QRect &content,
                             bool own) const;
    void paintResultCard(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index, ChatContent &line) const;

    QTextDocument *textDocument(ChatContent &line, const QStyleOptionViewItem &option) const;
    QTextDocument *systemDocument(ChatContent &line, const QStyleOptionViewItem &option) const;
    int viewContentsWidth() const;
    bool isEditing(const ChatContent *line) const;
    static bool showsName(const QModelIndex &index);
    static int pixelSize(const QFont &font);

    QWidget *m_view;
    SvgPushButton *m_joinButton;
    // The rows with an open text overlay: each overlay and the line it covers.
    // Held by line, not by row number, so rows paged in above never hide the
    // wrong bubble's text.
    mutable QHash<const QObject *, const ChatContent *> m_editingRows;
    mutable QColor m_iconColor;
    mutable QPixmap m_lockPixmap;
    mutable QPixmap m_phonePixmap;
    mutable QPixmap m_computerPixmap;
};

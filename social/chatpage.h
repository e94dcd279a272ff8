#pragma once

#include "widgets/initwidget.h"

#include <QList>
#include <QModelIndex>
#include <QSharedPointer>

#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QListView;
QT_END_NAMESPACE
class ChatContent;
class ChatDialogListDelegate;
class ChatDialogListModel;
class ChatInputWidget;
class OneChat;
class User;

// One private conversation of the signed-in user, or the read-only system
// dialog (peer 0). Shows the newest 30 stored lines and pages older ones in at
// the top; what the user sends is stored and shown before it leaves, and a
// failed send adds a notice line. Lines that the message centre stores for
// this peer are appended when it reports them (bus event chatMessageArrived).
// A click on an invitation card's join button asks to join that room.
class ChatPage : public InitWidget
{
    Q_OBJECT
public:
    static const int PageSize = 30;

    ChatPage(QSharedPointer<OneChat> chat, QWidget *parent = nullptr);
    ~ChatPage() override;

    QSharedPointer<OneChat> chat() const { return m_chat; }
    QLabel *titleLabel() const;
    QListView *listView() const;
    ChatInputWidget *inputWidget() const;
    // Null until the first show.
    ChatDialogListModel *model() const { return m_model; }
    ChatDialogListDelegate *delegate() const { return m_delegate; }
    bool isAllLoaded() const { return m_allLoaded; }

    // Stores the notice of a failed send in the conversation; the lines stored.
    static QList<QSharedPointer<ChatContent>> storeSendFailure(const QSharedPointer<OneChat> &chat,
                                                               const QString &message);

public slots:
    void onEventBus(int event, void *payload);
    // The input box's send: stores, shows and sends the text. An empty answer
    // accepts it; a text explains why it was kept in the box.
    QString sendChat(const QString &text);
    void onSendResult(bool ok, const QString &message);
    void onUserInfoLoaded(const User &user, bool ok, const QString &message);
    void loadMoreChats(int value);
    void loadNewChats();
    void onJoinClicked(const QModelIndex &index, qsizetype innerButtonIndex, QRect buttonRect);

protected:
    void init() override;

private:
    void appendRows(const QList<QSharedPointer<ChatContent>> &rows);
    // A read of the stored lines failed: said, never taken for their end.
    void readFailed();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneChat> m_chat;
    ChatDialogListModel *m_model = nullptr;
    ChatDialogListDelegate *m_delegate = nullptr;
    bool m_allLoaded = false;
};

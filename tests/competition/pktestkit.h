#pragma once

// What the competition tests share: users of the real service, frames pushed
// on the real competition channel, a recorder of the competition bus events,
// answering the in-window dialogs, and the toasts of a widget.

#include "competition/pkroommanager.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "db/chatcontent.h"
#include "net/cloudutil.h"
#include "net/pkwebsocketclient.h"
#include "tests/support/servicefixture.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace PkTest {

struct Session
{
    QString token;
    qint64 id = 0;
    QString name;
};

inline Session newUser(ServiceFixture &service, const QString &name, int coins = 100)
{
    const QJsonObject user = service.createUser({{"email", name + QStringLiteral("@pennora.test")},
                                                 {"password", "secret1"},
                                                 {"name", name},
                                                 {"coinCount", coins},
                                                 {"login", true}});
    return Session{user.value("token").toString(), user.value("id").toInteger(), name};
}

// The requests that follow go with this user's login.
inline void use(const Session &session)
{
    CloudUtil::saveLogin(session.token, QJsonObject{{"id", session.id}, {"name", session.name}});
}

inline QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QJsonObject member(qint64 id, const QString &name, int count = 0, bool ready = false)
{
    return QJsonObject{{"id", id}, {"name", name}, {"count", count}, {"isReady", ready}};
}

// The lines of the active state's room chat, dividers left out.
inline QStringList chatTexts()
{
    QStringList texts;
    for (const QSharedPointer<ChatContent> &line : PkRoomManager::getChatList()) {
        if (line->type() != -1)
            texts << line->content();
    }
    return texts;
}

inline QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent))
        texts << toast->text();
    return texts;
}

inline ToastDialog *toastWith(QWidget *parent, const QString &text)
{
    for (ToastDialog *toast : ToastDialog::toastsOf(parent)) {
        if (toast->text() == text)
            return toast;
    }
    return nullptr;
}

inline void clearToasts(QWidget *parent)
{
    ToastDialog::removeToast(parent, nullptr);
}

// Answers the next BaseDialog titled `title` that opens, by its confirm or cancel button.
inline void answerDialog(const QString &title, bool accept, int *answered = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = qobject_cast<BaseDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("title"));
            if (!label || label->text() != title)
                continue;
            auto *button = dialog->findChild<QPushButton *>(accept ? QStringLiteral("sure")
                                                                   : QStringLiteral("cancel"));
            timer->stop();
            timer->deleteLater();
            if (answered)
                ++*answered;
            button->click();
            return;
        }
    });
    timer->start();
}

// Answers the next BaseDialogs titled `title`, one answer per new dialog in
// order: {accept, text for its edit line (null: leave it)}.
inline void answerDialogs(const QString &title, const QList<QPair<bool, QString>> &answers,
                          int *answered = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto queue = std::make_shared<QList<QPair<bool, QString>>>(answers);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = qobject_cast<BaseDialog *>(widget);
            if (!dialog || !dialog->isVisible() || dialog->property("pkAnswered").toBool())
                continue;
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("title"));
            if (!label || label->text() != title)
                continue;
            const QPair<bool, QString> answer = queue->takeFirst();
            dialog->setProperty("pkAnswered", true);
            if (!answer.second.isNull())
                dialog->setEditText(answer.second);
            if (queue->isEmpty()) {
                timer->stop();
                timer->deleteLater();
            }
            if (answered)
                ++*answered;
            dialog
                ->findChild<QPushButton *>(answer.first ? QStringLiteral("sure")
                                                        : QStringLiteral("cancel"))
                ->click();
            return;
        }
    });
    timer->start();
}

// Records the competition events of the bus, in order.
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    BusRecorder()
    {
        EventBus::subscribe(this,
                            {BusEvent::pkRoomLeft, BusEvent::pkRoomJoined, BusEvent::pkUserJoined,
                             BusEvent::pkUserLeft, BusEvent::pkChatMessage, BusEvent::pkRoomChanged,
                             BusEvent::pkUserKicked, BusEvent::pkUserProgress,
                             BusEvent::pkUserReady, BusEvent::pkStarted, BusEvent::pkEnded,
                             BusEvent::showPkRoomChat, BusEvent::reloadUserInfo});
    }
    ~BusRecorder() override { EventBus::unsubscribe(this); }

    QList<int> events;
    QList<int> take()
    {
        QList<int> taken = events;
        events.clear();
        return taken;
    }

public slots:
    void onEventBus(int event, void *) { events.append(event); }
};

// Pushes one frame to the user's competition connections and waits until
// the active client has received it.
inline bool push(ServiceFixture &service, qint64 userId, const QJsonObject &frame)
{
    PkWebSocketClient *client = PkRoomManager::getClient();
    if (!client)
        return false;
    int received = 0;
    const QMetaObject::Connection c =
        QObject::connect(client, &PkWebSocketClient::onNoticeReceive, client,
                         [&received](const PkNotice &) { ++received; });
    const int sent = service
                         .control(QStringLiteral("push-frame"),
                                  {{"channel", "pk"}, {"userId", userId}, {"frame", frame}})
                         .value("data")
                         .toInt();
    // A frame that ends the room also ends the client (and this connection).
    const bool ok =
        sent > 0 &&
        QTest::qWaitFor([&] { return received > 0 || PkRoomManager::getClient() != client; },
                        10000);
    QObject::disconnect(c);
    return ok;
}

inline QJsonObject frame(int type, const QString &msg, qint64 from = 0)
{
    return QJsonObject{{"type", type}, {"msg", msg}, {"fromUserId", from}, {"time", 0}};
}

} // namespace PkTest

#pragma once

#include "net/chatnotice.h"
#include "net/websocketchannel.h"

// The notice channel: private chat messages and system notices pushed to the
// user. Incoming only; connects on construction and reports no state.
class NoticeWebSocketClient : public WebSocketChannel
{
    Q_OBJECT
public:
    explicit NoticeWebSocketClient(QObject *parent = nullptr);
    ~NoticeWebSocketClient() override;

signals:
    void onNoticeReceive(ChatNotice notice);

protected:
    QString channelBase() const override;
    void frameReceived(const QJsonObject &object) override;
};

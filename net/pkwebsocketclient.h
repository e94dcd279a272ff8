#pragma once

#include "net/pknotice.h"
#include "net/websocketchannel.h"

// The competition channel: the live state and chat of the room the user is
// in. Connects on construction; its owner (the room state) sends the room
// chat through it and ends it with doDisconnect() before releasing it.
class PkWebSocketClient : public WebSocketChannel
{
    Q_OBJECT
public:
    explicit PkWebSocketClient(QObject *parent = nullptr);
    ~PkWebSocketClient() override;

    // One text frame when the socket is open; true when the socket took any bytes.
    bool sendMessage(const QString &text);

signals:
    void pkRoomStartConnect();
    void pkRoomConnected();
    void pkRoomDisconnected();
    void onNoticeReceive(PkNotice notice);

protected:
    QString channelBase() const override;
    void frameReceived(const QJsonObject &object) override;
    void connecting() override;
    void opened() override;
    void detached() override;
};

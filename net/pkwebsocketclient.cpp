/*
 * Opens the competition channel on construction, passes its frames and connection stages on as
 * signals, and sends chat text.
 */
#include "net/pkwebsocketclient.h"

#include "net/cloudconfig.h"

#include <QWebSocket>

PkWebSocketClient::PkWebSocketClient(QObject *parent)
    : WebSocketChannel(QStringLiteral("PkWebSocketClient"), QStringLiteral("拼字Websocket"), parent)
{
    doConnect();
}

PkWebSocketClient::~PkWebSocketClient()
{
    doDisconnect();
}

bool PkWebSocketClient::sendMessage(const QString &text)
{
    QWebSocket *ws = socket();
    // The socket may not exist, or may exist without being open; neither case queues the text.
    if (!ws || !ws->isValid())
        return false;
    // Success means the socket accepted bytes, not that the service received them.
    return ws->sendTextMessage(text) > 0;
}

QString PkWebSocketClient::channelBase() const
{
    return CloudConfig::pkChannelUrl();
}

void PkWebSocketClient::frameReceived(const QJsonObject &object)
{
    emit onNoticeReceive(PkNotice(object));
}

void PkWebSocketClient::connecting()
{
    emit pkRoomStartConnect();
}

void PkWebSocketClient::opened()
{
    emit pkRoomConnected();
}

void PkWebSocketClient::detached()
{
    emit pkRoomDisconnected();
}

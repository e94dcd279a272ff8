/*
 * Opens the notice channel for the object's whole life and turns the JSON frames it is handed into
 * ChatNotice signals.
 */
#include "net/noticewebsocketclient.h"

#include "net/cloudconfig.h"

NoticeWebSocketClient::NoticeWebSocketClient(QObject *parent)
    : WebSocketChannel(QStringLiteral("NoticeWebSocketClient"), QStringLiteral("消息推送Websocket"),
                       parent)
{
    doConnect();
}

NoticeWebSocketClient::~NoticeWebSocketClient()
{
    // Done here because virtual calls from the base destructor would no longer reach this class's
    // overrides.
    doDisconnect();
}

QString NoticeWebSocketClient::channelBase() const
{
    return CloudConfig::noticeChannelUrl();
}

void NoticeWebSocketClient::frameReceived(const QJsonObject &object)
{
    emit onNoticeReceive(ChatNotice(object));
}

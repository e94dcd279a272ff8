#include "net/httpclient.h"

#include <QPointer>

namespace {
QPointer<HttpClient> g_client;
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{}

HttpClient::~HttpClient() = default;

HttpClient *HttpClient::instance()
{
    return g_client;
}

void HttpClient::setInstance(HttpClient *client)
{
    g_client = client;
}

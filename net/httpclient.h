#pragma once

#include <QObject>

// The process-wide HTTP client. Its requests and the service's API come with
// the server client; for now it only exists, owned by the application.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    static HttpClient *instance();
    static void setInstance(HttpClient *client);
};

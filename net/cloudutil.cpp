#include "net/cloudutil.h"

#include "net/httpclient.h"

void CloudUtil::init(QObject *parent)
{
    if (HttpClient *old = HttpClient::instance())
        old->deleteLater();
    HttpClient::setInstance(new HttpClient(parent));
}

// The writing lock's report to the service ("user/action/decUserExpr").

#include "net/cloudutil.h"

void CloudUtil::decUserExpr(bool type, int count, NumberCallback callback)
{
    postForm(QStringLiteral("user/action/decUserExpr"),
             {{QStringLiteral("type"), type}, {QStringLiteral("count"), count}},
             CallbackAdapter::number(std::move(callback)));
}

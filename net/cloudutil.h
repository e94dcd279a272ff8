#pragma once

#include <QtGlobal>

class QObject;

// The server's endpoints. For now only the set-up of the HTTP client.
class CloudUtil
{
public:
    // Replaces the process-wide HTTP client by a new one owned by parent.
    static void init(QObject *parent);
    // The signed-in user's id from the stored user record ("Login/UserMsg"); 0 when
    // nobody is signed in or the record is unreadable.
    static qint64 getUserId();
};

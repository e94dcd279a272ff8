#pragma once

class QObject;

// The server's endpoints. For now only the set-up of the HTTP client.
class CloudUtil
{
public:
    // Replaces the process-wide HTTP client by a new one owned by parent.
    static void init(QObject *parent);
};

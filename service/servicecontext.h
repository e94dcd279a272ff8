#pragma once

class ChannelServer;
class EmailCodeStore;
class ScanLoginStore;
class ServiceDatabase;
class SessionStore;
class UserStore;

// What the routes of the service share: its state, owned by PennoraService
// and used on the service thread only.
struct ServiceContext
{
    ServiceDatabase &db;
    UserStore &users;
    SessionStore &sessions;
    EmailCodeStore &emailCodes;
    ScanLoginStore &scanLogins;
};

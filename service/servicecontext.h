#pragma once

#include <QString>

class ChannelServer;
class CloudStore;
class DayRecordStore;
class EmailCodeStore;
class FileStore;
class PkRooms;
class Rankings;
class ScanLoginStore;
class ServiceDatabase;
class SessionStore;
class SignInStore;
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
    DayRecordStore &records;
    Rankings &rankings;
    SignInStore &signIns;
    FileStore &files;
    ChannelServer &notice;
    ChannelServer &pk;
    PkRooms &rooms;
    CloudStore &cloud;
    // "https://<host>:<api port>/": where the service's own files are fetched.
    QString baseUrl;
};

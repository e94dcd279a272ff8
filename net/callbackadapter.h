#pragma once

#include "net/httptypes.h"
#include "net/jsonentity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class PkRoom;

template <class T>
using EntityCallback = std::function<void(const T &entity, bool ok, const QString &message)>;
template <class T>
using ListCallback = std::function<void(const QList<T> &list, bool ok, const QString &message)>;
using TextCallback = std::function<void(const QString &text, bool ok, const QString &message)>;
using NumberCallback = std::function<void(int value, bool ok, const QString &message)>;
using OutcomeCallback = std::function<void(bool ok, const QString &message)>;
using RoomEntryCallback = std::function<void(const PkRoom &room, int code, const QString &message)>;

// Turns the (data, ok, message) of a request helper into what an endpoint's
// caller asked for. Each adapter owns a copy of the typed callback, calls it
// once per reply, and calls nothing when it is empty. On failure the data is
// the envelope object, so entity callers must decide on ok, never on emptiness.
class CallbackAdapter
{
public:
    // The entity built on the data object (on failure: on the envelope).
    template <class T> static JsonCallback entity(EntityCallback<T> callback)
    {
        return [callback](const QJsonValue &data, bool ok, const QString &message) {
            if (callback)
                callback(T(data.toObject()), ok, message);
        };
    }

    // On success one T per array element; an element that is not an object gives an empty T.
    template <class T> static JsonCallback everyElement(ListCallback<T> callback)
    {
        return list<T>(std::move(callback), ListKind::EveryElement);
    }

    // As everyElement, but elements whose object form is empty are left out.
    template <class T> static JsonCallback nonEmptyObjects(ListCallback<T> callback)
    {
        return list<T>(std::move(callback), ListKind::NonEmptyObjects);
    }

    // Whenever the data is an array (whatever ok says), one T per object element.
    template <class T> static JsonCallback objectElements(ListCallback<T> callback)
    {
        return list<T>(std::move(callback), ListKind::ObjectElements);
    }

    // The data as text; empty when it is not a JSON string (always on failure).
    static JsonCallback text(TextCallback callback);
    // The data as an int; 0 when it is not a whole number in range (always on failure).
    static JsonCallback number(NumberCallback callback);
    // Only the outcome.
    static JsonCallback outcome(OutcomeCallback callback);
    // Room entry: code 200 on success, else the envelope's exact "code" (0 when absent).
    static JsonCallback roomEntry(RoomEntryCallback callback);

    // Logins that hand out a token (password, QR code): on success with an
    // object, the token is taken out and the login stored; the first form then
    // passes the data exactly as received (token included).
    static JsonCallback loginWithNewToken(JsonCallback callback);
    static JsonCallback loginWithNewToken(OutcomeCallback callback);
    // The token login: on success with an object the record is stored with the
    // token the request carried, unless the login changed while it was under way.
    static JsonCallback loginKeepingToken(const QString &sentToken, OutcomeCallback callback);

private:
    enum class ListKind
    {
        EveryElement,
        NonEmptyObjects,
        ObjectElements
    };

    template <class T> static JsonCallback list(ListCallback<T> callback, ListKind kind)
    {
        return [callback, kind](const QJsonValue &data, bool ok, const QString &message) {
            if (!callback)
                return;
            QList<T> list;
            // Object elements are read even from a failed reply; the others only on success.
            if (ok || kind == ListKind::ObjectElements) {
                const QJsonArray array = data.toArray();
                for (const QJsonValue &element : array) {
                    if (kind == ListKind::ObjectElements && !element.isObject())
                        continue;
                    const QJsonObject object = element.toObject();
                    if (kind == ListKind::NonEmptyObjects && object.isEmpty())
                        continue;
                    list.append(T(object));
                }
            }
            callback(list, ok, message);
        };
    }
};

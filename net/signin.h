/*
 * Declares a read-only view of a sign-in record; built without an argument, it wraps an empty JSON
 * object.
 */
#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// The current user's daily sign-in state ("user/action/signInDayCount").
class SignIn : public JsonEntity
{
public:
    explicit SignIn(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    qint64 getUserId() const;
    qint64 getSignInDayCount() const;
    QDateTime getCreatedAt() const;
    QDateTime getUpdatedAt() const;
};

// Lets a SignIn be held in a QVariant.
Q_DECLARE_METATYPE(SignIn)

#pragma once

// The service's dump of a user's cloud books (its control route "cloud-state"), read in one
// place for the tests: the books as the dump lists them, and one book's volumes in the
// service's order, each with its live chapters in their order.

#include <QJsonArray>
#include <QList>
#include <QString>

class ServiceFixture;

namespace CloudState {

struct Chapter
{
    qint64 id = 0;
    QString name;
    QString textBase64; // as the service stores it

    // The chapter's text; empty when the cloud holds none.
    QString text() const;
};

struct Volume
{
    qint64 id = 0; // the related material and the outline have none (below 1)
    QString name;
    bool deleted = false;
    QList<Chapter> chapters; // the live ones
};

// Every cloud book of the user, as the dump gives them.
QJsonArray books(ServiceFixture &service, qint64 userId);
// The volumes of the user's cloud book, deleted ones flagged (the dump keeps them listed).
QList<Volume> volumes(ServiceFixture &service, qint64 userId, qint64 bookId);

} // namespace CloudState

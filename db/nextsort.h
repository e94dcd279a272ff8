#pragma once

#include <QObject>

// Base of the rows kept in linked order (volumes and chapters): a list of them
// is ordered through these three operations alone.
class NextSort : public QObject
{
    Q_OBJECT

public:
    explicit NextSort(QObject *parent = nullptr);

    // The element's own id.
    virtual qint64 sortId() const;
    // The id of the element that follows it (-1 after the last).
    virtual qint64 sortNext() const;
    // The ordering group of the element.
    virtual int sortType() const;
};

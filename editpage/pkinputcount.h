#pragma once

#include <QtGlobal>

#include <functional>

// Where the edit page reports the size of each word change while the author
// types: a running competition counts it. The competition registers its
// handler; without one the reports go nowhere.
class PkInputCount
{
public:
    using Handler = std::function<void(qint64 count)>;

    static void add(qint64 count);
    static void setHandler(Handler handler);
};

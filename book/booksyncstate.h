#pragma once

#include <QIcon>
#include <QString>

#include <atomic>

// What the shelf, the catalogue and the cloud sync know about one book's
// cover and its current sync run. Lives inside the book; handed out by reference.
struct BookSyncState
{
    QIcon image;                     // cached cover; null until first asked
    bool isDefaultImage = false;     // the cached cover is the default picture
    bool running = false;            // a sync run of this book is in progress
    QString title;                   // current operation of the run
    float progress = 0;              // 0 to 1
    QString text;                    // current step text
    QString message;                 // failure lines of the run; not empty = it failed
    std::atomic<int> cloudStatus{0}; // cached CloudStatus; 0 = not computed
    bool abort = false;              // cloud storage full: skip the remaining uploads
};

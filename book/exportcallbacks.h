#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// How an export job reports back. onProgress runs on the job's pool thread, so it may
// only do thread-safe work; onFinish runs once in the receiver's thread, and not at all
// when the receiver is gone by the end of the job.
struct ExportCallbacks
{
    std::function<void(float progress, const QString &text)> onProgress;
    std::function<void(bool ok, const QString &errors)> onFinish;
    QPointer<QObject> receiver;
};

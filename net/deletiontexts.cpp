#include "net/deletiontexts.h"

#include "book/onechapter.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "net/cloudjobs.h"
#include "net/cloudutil.h"
#include "net/netlog.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>

#include <optional>

namespace DeletionTexts {

namespace {

// The service's codes of a refusal that no retry mends.
constexpr int kNotLoggedIn = 401;
constexpr int kNotFound = 404;

// The answers of one fetch as they arrive, in any order. Shared with the requests'
// callbacks, which may still answer after the fetch has ended.
struct Answers
{
    struct Answer
    {
        int index = -1;
        bool ok = false;
        QString text;
        Failure failure = Failure::None;
        QString message;
    };
    QMutex mutex;
    QList<Answer> arrived;
    QSemaphore ready;
};

// Why a request failed, from the envelope the client hands a failure.
Failure failureOf(const QJsonValue &data)
{
    const QJsonObject envelope = data.toObject();
    const int code = envelope.value(QStringLiteral("code")).toInt();
    const int status = envelope.value(QStringLiteral("httpStatus")).toInt();
    if (code == kNotLoggedIn || status == kNotLoggedIn)
        return Failure::SignedOut;
    if (code == kNotFound)
        return Failure::Gone;
    // Neither an envelope nor an HTTP status: the service was never reached.
    if (code == 0 && status == 0)
        return Failure::Offline;
    return Failure::Refused;
}

void ask(qint64 chapId, int index, const std::shared_ptr<Answers> &answers)
{
    HttpParams params;
    params.insert(QStringLiteral("chapId"), chapId);
    CloudUtil::postForm(QStringLiteral("cloud/action/getUserChapText"), params,
                        [answers, index](const QJsonValue &data, bool ok, const QString &message) {
                            Answers::Answer answer;
                            answer.index = index;
                            answer.ok = ok;
                            answer.message = message;
                            if (ok)
                                answer.text = data.isString() ? data.toString() : QString();
                            else
                                answer.failure = failureOf(data);
                            {
                                QMutexLocker lock(&answers->mutex);
                                answers->arrived.append(answer);
                            }
                            answers->ready.release();
                        });
}

bool stopped(const Stop &stop)
{
    return (stop && stop->load()) || Utils::isExiting() || QCoreApplication::closingDown();
}

// Fetches and stores the texts on the job's thread, a few requests on their way at once;
// the first failure ends it. Null when it was stopped.
std::optional<Outcome> run(const QSharedPointer<OneBook> &book, const QList<Pending> &tasks,
                           const Stop &stop)
{
    const auto answers = std::make_shared<Answers>();
    int next = 0;
    int open = 0;
    bool widened = false;
    while (next < tasks.size() || open > 0) {
        // The first request goes alone: a service that turns it away gets one request.
        const int width = widened ? Width : 1;
        while (next < tasks.size() && open < width) {
            if (stopped(stop))
                return std::nullopt;
            ask(tasks.at(next).cloud.getChapId(), next, answers);
            ++next;
            ++open;
        }
        while (!answers->ready.tryAcquire(1, 50)) {
            if (stopped(stop))
                return std::nullopt;
        }
        --open;
        Answers::Answer answer;
        {
            QMutexLocker lock(&answers->mutex);
            answer = answers->arrived.takeFirst();
        }
        if (stopped(stop))
            return std::nullopt;
        const Pending &task = tasks.at(answer.index);
        if (!answer.ok) {
            qCWarning(lcNet).noquote()
                << "DeletionTexts: the text of chapter" << task.cloud.getChapId()
                << "not fetched:" << answer.message;
            return Outcome{answer.failure, task.chapter};
        }
        const Failure failure = store(book, task, answer.text);
        if (failure != Failure::None)
            return Outcome{failure, task.chapter};
        widened = true;
        const QSharedPointer<OneChapter> chapter = task.chapter;
        QMetaObject::invokeMethod(
            qApp, [chapter] { EventBus::post(BusEvent::chapterTextChanged, chapter.data()); },
            Qt::QueuedConnection);
    }
    return Outcome{};
}

// Hands the outcome to done on the GUI thread, unless the fetch was stopped by then.
void tell(const Stop &stop, const Done &done, const Outcome &outcome)
{
    if (!done || stopped(stop))
        return;
    QMetaObject::invokeMethod(
        qApp,
        [stop, done, outcome] {
            if (!stopped(stop))
                done(outcome);
        },
        Qt::QueuedConnection);
}

} // namespace

QString advice(Failure failure)
{
    switch (failure) {
    case Failure::SignedOut:
        return QStringLiteral("请登录后重试");
    case Failure::Offline:
        return QStringLiteral("请检查网络连接后重试");
    case Failure::Gone:
        return QStringLiteral("请先拉取云端数据");
    case Failure::None:
        return QString();
    case Failure::Unreadable:
    case Failure::Refused:
        break;
    }
    return QStringLiteral("请稍后重试");
}

// What the cloud record said at the last pull stands for the copy about to be deleted.
Pending pendingOf(const QSharedPointer<OneChapter> &chapter)
{
    UploadChap cloud;
    cloud.setChapId(chapter->yunId().toLongLong());
    cloud.setChapName(chapter->name());
    cloud.setChapLength(chapter->count().toLongLong());
    cloud.setMd5(chapter->yunMd5());
    cloud.setTextUpdatedAt(chapter->yunTextUpdatedAt());
    return {chapter, cloud, chapter->getMd5()};
}

void fetch(QSharedPointer<OneBook> book, const QList<QSharedPointer<OneChapter>> &chapters,
           Stop stop, Done done)
{
    if (!book || stopped(stop))
        return;
    QList<Pending> tasks;
    for (const auto &chapter : chapters) {
        if (!chapter->isTextOnlyInCloud())
            continue;
        tasks.append(pendingOf(chapter));
    }
    if (tasks.isEmpty()) {
        tell(stop, done, Outcome{});
        return;
    }
    // Without a login the service would refuse each request: none is sent.
    if (CloudUtil::getToken().isEmpty()) {
        tell(stop, done, Outcome{Failure::SignedOut, tasks.first().chapter});
        return;
    }
    CloudJobs::startInTurn(book.data(), [book, tasks, stop, done] {
        if (const std::optional<Outcome> outcome = run(book, tasks, stop))
            tell(stop, done, *outcome);
    });
}

} // namespace DeletionTexts

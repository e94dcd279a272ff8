#include "core/lambdathread.h"
#include "core/threadwait.h"
#include "tests/support/testworld.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>
#include <thread>

namespace {

// What the job boundary hook saw: the thread it ran on, while recording is on.
struct BoundaryLog
{
    QMutex mutex;
    bool recording = false;
    QList<QPair<QString, QThread *>> events;

    void add(const QString &what)
    {
        QMutexLocker lock(&mutex);
        if (recording)
            events.append({what, QThread::currentThread()});
    }
};

BoundaryLog &boundaryLog()
{
    static BoundaryLog log;
    return log;
}

void recordBoundary()
{
    boundaryLog().add(QStringLiteral("hook"));
}

} // namespace

// LambdaThread completions and the ThreadWait latch.
class TestThreadHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void completionRunsOnReceiverThreadAfterWork()
    {
        QObject receiver;
        QThread *workThread = nullptr;
        QThread *doneThread = nullptr;
        bool workDone = false;
        bool doneSawWork = false;
        LambdaThread::start(
            [&] {
                workThread = QThread::currentThread();
                workDone = true;
            },
            &receiver,
            [&] {
                doneThread = QThread::currentThread();
                doneSawWork = workDone;
            });
        QTRY_VERIFY(doneThread);
        QVERIFY(workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
        QVERIFY(doneSawWork);
    }

    void resultReachesCompletionUnchanged()
    {
        QObject receiver;
        static int payload = 5;
        void *got = nullptr;
        bool called = false;
        LambdaThread::startWithResult([] { return static_cast<void *>(&payload); }, &receiver,
                                      [&](void *result) {
                                          got = result;
                                          called = true;
                                      });
        QTRY_VERIFY(called);
        QCOMPARE(got, static_cast<void *>(&payload));
    }

    void deletedReceiverGetsNoCompletion()
    {
        auto *receiver = new QObject;
        QSemaphore release;
        QSemaphore finished;
        bool called = false;
        LambdaThread::start([&] { release.acquire(); }, receiver, [&] { called = true; });
        LambdaThread::startWithResult(
            [&]() -> void * {
                release.acquire();
                return nullptr;
            },
            receiver, [&](void *) { called = true; });
        delete receiver;
        release.release(2);
        // Both jobs have ended: a completion would have been posted by now, and runs here.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void completionQueuedEvenOnPoolThread()
    {
        // The completion never runs inside the job, even for a receiver that
        // lives in another thread with its own loop.
        QThread thread;
        QObject receiver;
        receiver.moveToThread(&thread);
        thread.start();
        QAtomicPointer<QThread> ranOn;
        LambdaThread::start([] {}, &receiver,
                            [&] { ranOn.storeRelease(QThread::currentThread()); });
        QTRY_VERIFY(ranOn.loadAcquire());
        QCOMPARE(ranOn.loadAcquire(), &thread);
        thread.quit();
        thread.wait();
    }

    // A registered hook runs on the job's own pool thread right before and right after the
    // work, once each time however often it was registered, and the end is reported after it.
    void jobBoundaryHooksRunAroundTheWork_data()
    {
        QTest::addColumn<bool>("withResult");
        QTest::newRow("job") << false;
        QTest::newRow("job with a result") << true;
    }

    void jobBoundaryHooksRunAroundTheWork()
    {
        QFETCH(bool, withResult);
        LambdaThread::addJobBoundaryHook(&recordBoundary);
        LambdaThread::addJobBoundaryHook(&recordBoundary);
        BoundaryLog &log = boundaryLog();
        {
            QMutexLocker lock(&log.mutex);
            log.events.clear();
            log.recording = true;
        }
        auto stopRecording = qScopeGuard([&] {
            QMutexLocker lock(&log.mutex);
            log.recording = false;
        });
        QObject receiver;
        bool done = false;
        auto work = [&] { log.add(QStringLiteral("work")); };
        auto finished = [&] {
            log.add(QStringLiteral("done"));
            done = true;
        };
        if (withResult) {
            LambdaThread::startWithResult(
                [&]() -> void * {
                    work();
                    return nullptr;
                },
                &receiver, [&](void *) { finished(); });
        } else {
            LambdaThread::start(work, &receiver, finished);
        }
        QTRY_VERIFY(done);
        QMutexLocker lock(&log.mutex);
        QStringList order;
        for (const auto &event : std::as_const(log.events))
            order << event.first;
        QCOMPARE(order, QStringList({"hook", "work", "hook", "done"}));
        QThread *poolThread = log.events.at(1).second;
        QVERIFY(poolThread != QThread::currentThread());
        QCOMPARE(log.events.at(0).second, poolThread);
        QCOMPARE(log.events.at(2).second, poolThread);
    }

    void waitReturnsAtOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("result");
        QTest::newRow("zero") << 0 << 0 << 0;
        QTest::newRow("negative") << -2 << 0 << -2;
        QTest::newRow("counted down before the wait") << 2 << 2 << 0;
        QTest::newRow("counted down too often") << 1 << 3 << -2;
    }
    void waitReturnsAtOnce()
    {
        QFETCH(int, count);
        QFETCH(int, downs);
        QFETCH(int, result);
        ThreadWait latch(count);
        for (int i = 0; i < downs; ++i)
            latch.down();
        // A wait that needs no count-down must not run an event loop at all:
        // this zero timer would be the loop's first event (it releases the
        // latch, so a faulty wait still ends and the check below says why).
        bool loopRan = false;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            loopRan = true;
            while (latch.down() > 0) {
            }
        });
        QCOMPARE(latch.wait(), result);
        QVERIFY2(!loopRan, "the wait ran an event loop although nothing was left to wait for");
    }

    void downReturnsWhatIsLeft()
    {
        ThreadWait latch(3);
        QCOMPARE(latch.down(), 2);
        QCOMPARE(latch.down(), 1);
        QCOMPARE(latch.down(), 0);
        QCOMPARE(latch.down(), 0);
    }

    void workerWaitsForThirdCountDownFromGui()
    {
        ThreadWait *latch = nullptr;
        QSemaphore ready;
        QAtomicInt released;
        QThread *worker = QThread::create([&] {
            ThreadWait own(3);
            latch = &own;
            ready.release();
            own.wait();
            released.storeRelease(1);
        });
        worker->start();
        ready.acquire();
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(30);
            QVERIFY2(!released.loadAcquire(), "released before the last count-down");
            latch->down(); // as an HTTP callback on the GUI thread would
        }
        QVERIFY(worker->wait(5000));
        QVERIFY(released.loadAcquire());
        delete worker;
    }

    void waitKeepsThreadEventsRunning()
    {
        ThreadWait latch(1);
        bool timerRan = false;
        QTimer::singleShot(10, [&] { timerRan = true; });
        QTimer::singleShot(30, [&] { latch.down(); });
        QCOMPARE(latch.wait(), 0);
        QVERIFY(timerRan);
    }

    void countDownRacingTheLoopStartIsNotLost()
    {
        // Count-downs from another thread land anywhere around the moment the
        // waiting thread enters its loop; none may leave the wait hanging.
        // A wait counts as hung only when the waiting loop went on turning for
        // a whole rescue period after the count-down had landed: a slow or
        // busy machine that delays the other thread is not a lost count-down.
        int rescued = 0;
        for (int i = 0; i < 300; ++i) {
            ThreadWait latch(1);
            QAtomicInt counted;
            bool seenCounted = false;
            bool hung = false;
            QTimer rescue;
            QObject::connect(&rescue, &QTimer::timeout, [&] {
                if (!seenCounted) {
                    seenCounted = counted.loadAcquire();
                    return;
                }
                hung = true;
                rescue.stop();
                latch.down();
            });
            rescue.start(500);
            QAtomicInt go;
            QAtomicInt running;
            std::thread other([&latch, &go, &running, &counted, i] {
                running.storeRelease(1);
                while (!go.loadAcquire())
                    std::this_thread::yield();
                for (volatile int spin = 0; spin < (i % 60) * 10; ++spin) {
                }
                latch.down();
                counted.storeRelease(1);
            });
            while (!running.loadAcquire())
                std::this_thread::yield();
            go.storeRelease(1);
            latch.wait();
            other.join();
            rescued += hung ? 1 : 0;
        }
        QCOMPARE(rescued, 0);
    }

    void latchMayGoRightAfterTheLastCountDown_data()
    {
        QTest::addColumn<bool>("onHeap");
        QTest::newRow("latch on the waiter's stack") << false;
        QTest::newRow("latch freed after its wait") << true;
    }

    void latchMayGoRightAfterTheLastCountDown()
    {
        // The usual use: the latch lives with the waiting thread and is counted
        // down from another thread. The waiter may leave wait() and drop the
        // latch while that down() is still returning: it must touch nothing of
        // the latch any more (the sanitizer build reports a use after free)
        // nor quit the next latch built in the same place (whose wait would
        // return with its count still 1).
        QFETCH(bool, onHeap);
        // down() logs as it releases the waiter; lingering there widens the
        // moment in which the waiter may already be gone.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (text.startsWith(QLatin1String("ThreadWait::down"))) {
                    for (int i = 0; i < 20; ++i)
                        std::this_thread::yield();
                    return;
                }
                previous(type, context, text);
            });
        QAtomicPointer<ThreadWait> handed;
        QAtomicInt served;
        QAtomicInt stop;
        std::thread counter([&] {
            while (!stop.loadAcquire()) {
                ThreadWait *latch = handed.fetchAndStoreAcquire(nullptr);
                if (!latch) {
                    std::this_thread::yield();
                    continue;
                }
                for (volatile int spin = 0; spin < (served.loadRelaxed() % 64) * 8; ++spin) {
                }
                latch->down();
                served.fetchAndAddRelease(1);
            }
        });
        int early = 0;
        // Rounds until the count or the time runs out: each lingers in down(), and on a
        // machine whose every core is busy a round can take a thousand times as long.
        const QDeadlineTimer deadline(20000);
        for (int i = 0; i < 20000 && !deadline.hasExpired(); ++i) {
            std::unique_ptr<ThreadWait> heapLatch;
            std::optional<ThreadWait> stackLatch;
            ThreadWait &latch =
                onHeap ? *(heapLatch = std::make_unique<ThreadWait>(1)) : stackLatch.emplace(1);
            handed.storeRelease(&latch);
            if (latch.wait() != 0) {
                ++early;
                // Released before its count-down: keep the latch until the
                // counter is done with it.
                while (served.loadAcquire() <= i)
                    std::this_thread::yield();
            }
        }
        stop.storeRelease(1);
        counter.join();
        qInstallMessageHandler(previous);
        QCOMPARE(early, 0);
    }

    // Last: ends the application's event loop.
    void applicationQuitReleasesWaits()
    {
        ThreadWait mainLatch(1);
        QAtomicInt workerLeft = -1;
        QSemaphore workerReady;
        QThread *worker = QThread::create([&] {
            ThreadWait latch(2);
            workerReady.release();
            workerLeft.storeRelease(latch.wait());
        });
        worker->start();
        workerReady.acquire();
        int mainLeft = -1;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
            mainLeft = mainLatch.wait();
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(worker->wait(5000));
        delete worker;
        // Neither wait was counted down: both came back with their count.
        QCOMPARE(mainLeft, 1);
        QCOMPARE(workerLeft.loadAcquire(), 2);
    }
};

PN_TEST_GUILESS_MAIN(TestThreadHelpers)
#include "tst_threadhelpers.moc"

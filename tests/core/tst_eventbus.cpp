/*
 * Checks how events travel from a post to the onEventBus slot of Receiver, which stores each
 * delivery for the tests to compare. A post made on the receiver's own thread arrives before post
 * returns, while one made on a worker waits until the GUI thread runs its event loop. The bus is
 * shared by the whole process, so subscriptions outlast the call that made them and a Receiver has
 * to drop its own before it dies.
 */
#include "core/busevent.h"
#include "core/busobject.h"
#include "core/eventbus.h"
#include "tests/support/testworld.h"

#include <QThread>
#include <QtTest>

// A subscriber as the program writes them: one onEventBus slot.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // One delivery. The pointer is stored as received and only compared, so it may outlive what it
    // points to.
    struct Call
    {
        int event;
        void *msg;
        QThread *thread;
    };
    QList<Call> calls;
    // The empty list stands for every event the receiver is subscribed to. This runs while calls
    // still exists, because members are destroyed after the destructor body.
    ~Receiver() override { EventBus::unsubscribe(this, {}); }

public Q_SLOTS:
    // The thread is read inside the slot, so it names the thread that runs the delivery and not
    // the one that posted.
    void onEventBus(int event, void *msg) { calls.append({event, msg, QThread::currentThread()}); }
};

class TestEventBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void postWithoutSubscriberDoesNothing()
    {
        // Holds only while nothing has subscribed to this event; Qt Test runs the slots in
        // declaration order, so this test goes first.
        QVERIFY(!EventBus::channel(BusEvent::reloadUserInfo));
        EventBus::post(BusEvent::reloadUserInfo, nullptr);
        QVERIFY(!EventBus::channel(BusEvent::reloadUserInfo));
        Receiver r;
        // Removing a subscription that was never made must not create a channel as a side effect.
        EventBus::unsubscribe(&r, {BusEvent::reloadUserInfo});
        QVERIFY(!EventBus::channel(BusEvent::reloadUserInfo));
    }

    void deliversOncePerPostWithItsId()
    {
        Receiver r;
        EventBus::subscribe(&r, {5, 6});
        int value = 42;
        EventBus::post(5, &value);
        // Same thread: delivered before post returns, so a local is fine.
        QCOMPARE(r.calls.size(), 1);
        QCOMPARE(r.calls[0].event, 5);
        QCOMPARE(r.calls[0].msg, static_cast<void *>(&value));
        EventBus::post(6, nullptr);
        // Nobody asked for 7, so three posts leave two calls.
        EventBus::post(7, nullptr);
        QCOMPARE(r.calls.size(), 2);
        QCOMPARE(r.calls[1].event, 6);
        QCOMPARE(EventBus::channel(5)->getEvent(), 5);
    }

    void doubleSubscriptionDeliversTwice()
    {
        Receiver r;
        EventBus::subscribe(&r, {BusEvent::skinChanged});
        // A repeated subscription is added to the first, not merged with it: one post gives two
        // calls.
        EventBus::subscribe(&r, {BusEvent::skinChanged});
        EventBus::post(BusEvent::skinChanged);
        QCOMPARE(r.calls.size(), 2);
    }

    void valueInPointer()
    {
        Receiver r;
        EventBus::instance()->subscribe(
            &r, {BusEvent::unreadCountChanged, BusEvent::writingLockChanged});
        // The pointer itself carries the number 3. A receiver has to cast it back through qintptr
        // and must not dereference it.
        EventBus::instance()->post(BusEvent::unreadCountChanged,
                                   reinterpret_cast<void *>(qintptr(3)));
        EventBus::post(BusEvent::writingLockChanged, nullptr);
        QCOMPARE(r.calls.size(), 2);
        QCOMPARE(reinterpret_cast<qintptr>(r.calls[0].msg), 3);
        QVERIFY(!r.calls[1].msg);
    }

    void unsubscribe()
    {
        Receiver a, b;
        EventBus::subscribe(&a, {10, 11});
        EventBus::subscribe(&b, {10, 11});
        // Receiver a gives up 10 and keeps 11, b gives up both, so of the two posts only 11
        // arrives, and only at a.
        EventBus::unsubscribe(&a, {10});
        EventBus::unsubscribe(&b, {});
        EventBus::post(10);
        EventBus::post(11);
        QCOMPARE(a.calls.size(), 1);
        QCOMPARE(a.calls[0].event, 11);
        QCOMPARE(b.calls.size(), 0);
    }

    void destroyedReceiverGetsNothing()
    {
        auto *r = new QObject; // no unsubscribe in its destructor
        Receiver watcher;
        // The watcher keeps the event subscribed after r is gone, so the post still has someone to
        // reach.
        EventBus::subscribe(&watcher, {12});
        EventBus::subscribe(r, {12});
        delete r;
        EventBus::post(12);
        QCOMPARE(watcher.calls.size(), 1);
    }

    void workerPostIsQueuedToGuiThread()
    {
        Receiver r;
        EventBus::subscribe(&r, {BusEvent::bookSyncStateChanged});
        int book = 0;
        QThread *worker =
            QThread::create([&] { EventBus::post(BusEvent::bookSyncStateChanged, &book); });
        worker->start();
        // Waiting blocks this thread without handling events, so the queued call cannot slip in
        // before the count of 0 is checked. The variable book must outlive the worker, since its
        // address is delivered later.
        QVERIFY(worker->wait(5000));
        delete worker;
        QCOMPARE(r.calls.size(), 0); // not yet: the GUI thread has not run its loop
        QTRY_COMPARE(r.calls.size(), 1);
        QCOMPARE(r.calls[0].thread, QThread::currentThread());
        QCOMPARE(r.calls[0].msg, static_cast<void *>(&book));
    }

    void firstSubscriptionsRaceWithPosts()
    {
        // Posts on workers meet first subscriptions on the GUI thread.
        QAtomicInt stop;
        QList<QThread *> posters;
        for (int t = 0; t < 3; ++t) {
            // The workers hold a reference to stop, so they must end before this function returns.
            // Relaxed access is enough for a flag that guards no other data.
            posters << QThread::create([&stop] {
                while (!stop.loadRelaxed()) {
                    for (int id = 100; id < 160; ++id)
                        EventBus::post(id);
                }
            });
            posters.last()->start();
        }
        Receiver r;
        for (int id = 100; id < 160; ++id)
            EventBus::subscribe(&r, {id});
        stop.storeRelaxed(1);
        for (QThread *t : std::as_const(posters)) {
            QVERIFY(t->wait(5000));
            delete t;
        }
        for (int id = 100; id < 160; ++id)
            QVERIFY(EventBus::channel(id));
        // How many posts met a subscription depends on timing, so only the thread of each call is
        // checked, not the number of calls.
        QCoreApplication::processEvents();
        for (const Receiver::Call &c : std::as_const(r.calls))
            QCOMPARE(c.thread, QThread::currentThread());
    }
};

PN_TEST_GUILESS_MAIN(TestEventBus)
#include "tst_eventbus.moc"

#pragma once
// Waiting on the event loop for a known point instead of sleeping a guessed time: past a timer of
// the code under test, or past the work already posted to this thread. For the checks that
// something does not happen.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace testing_support {

// Runs the event loop until a timer armed now, on this thread, for `ms` has fired. Qt runs a
// thread's timers in the order they fall due, so a timer the code armed earlier on this thread for
// at most `ms` has fired by then; the margin covers a coarse timer, which may fire 5 % late.
[[nodiscard]] inline bool waitPastTimer(int ms, int deadlineMs = 10000)
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(ms + ms / 20 + 1, Qt::PreciseTimer, [fired] { *fired = true; });
    return QTest::qWaitFor([&] { return *fired; }, ms + deadlineMs);
}

// Runs the event loop until the work posted to this thread so far has run: a marker posted now
// comes after it in the thread's queue. What that work posts in turn is not waited for.
[[nodiscard]] inline bool waitForPostedWork(int deadlineMs = 10000)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *ran; }, deadlineMs);
}

// Runs the main thread's event loop until it has nothing left to do at once: every posted event,
// every timer already due, and what they post in turn, the objects deleted later included. False
// when work still came at the deadline (a loop that keeps posting itself); the deadline is long, as
// thousands of posted events take seconds under the sanitizers on a loaded machine.
[[nodiscard]] inline bool drainEvents(int deadlineMs = 30000)
{
    // Sees every event the main thread delivers, to any object.
    class Counter : public QObject {
    public:
        int events = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++events;
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const QDeadlineTimer deadline(deadlineMs);
    bool idle = false;
    while (!idle && !deadline.hasExpired()) {
        counter.events = 0;
        QCoreApplication::processEvents();
        // Outside an event loop nothing else deletes what asked to be deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = counter.events == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return idle;
}

} // namespace testing_support

#pragma once
// Waiting out a timer of the code under test instead of sleeping a guessed time: for the checks
// that something does not happen when that timer fires.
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

} // namespace testing_support

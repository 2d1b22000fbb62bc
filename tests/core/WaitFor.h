#pragma once
// Bounded waiting for the thread tests: the main loop keeps running while the condition is polled.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace core_tests {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Keeps the main loop running for a while.
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace core_tests

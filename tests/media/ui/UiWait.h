#pragma once
// Waiting in the view tests: the GUI loop runs until the condition holds or the time is up.
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace media_ui_tests {

[[nodiscard]] inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done();
}

} // namespace media_ui_tests

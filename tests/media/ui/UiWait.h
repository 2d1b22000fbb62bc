#pragma once
// Waiting in the view tests: the GUI loop runs until the condition holds or the time is up.
#include <QTest>

#include <functional>

namespace media_ui_tests {

[[nodiscard]] inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace media_ui_tests

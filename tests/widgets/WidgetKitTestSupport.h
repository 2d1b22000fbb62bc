#pragma once
// Helpers of the widget kit tests: a view that counts the presses reaching it, and a bounded wait.
#include <QTest>
#include <QWidget>
#include <functional>

namespace shell_testing {

class PressCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Runs the event loop until the condition holds, for up to three seconds.
inline bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 3000); }

} // namespace shell_testing

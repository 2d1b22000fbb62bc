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

// Polls for up to three seconds.
inline bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 300 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

} // namespace shell_testing

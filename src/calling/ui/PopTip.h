#pragma once
// A short hint next to a control: light grey, dark text, closed by its own timer, by a touch or
// when replaced.
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace calling_ui {

class PopTip : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShowMs = 3000;

    explicit PopTip(const QString& text, QWidget* parent);
    // Over the parent, pointing at the target (a widget anywhere below the parent's window).
    void presentPointingAt(QWidget* target);
    // A timer that closes it; a second call starts it again.
    void startTimer(int ms = kShowMs);
    void dismiss();
    // Runs when the user closes it with a touch.
    void onDismissedByUser(std::function<void()> done) { byUser = std::move(done); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTimer timer;
    std::function<void()> byUser;
};

} // namespace calling_ui

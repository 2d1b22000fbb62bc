#pragma once
// Turns a mainly horizontal mouse drag over a view (and its children) into a left or right swipe.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

namespace shell {

class SwipeRecognizer : public QObject {
    Q_OBJECT
public:
    enum Direction { Left, Right };
    static constexpr int MinimumDistance = 40;

    // Watches `view`; the recogniser is a child of the view and goes away with it.
    SwipeRecognizer(QWidget* view, Direction direction, std::function<void()> action);

    Direction direction() const { return direction_; }
    // What a drag from `from` to `to` is: this recogniser's swipe or not.
    bool matches(const QPoint& from, const QPoint& to) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Direction direction_;
    std::function<void()> action_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

} // namespace shell

#pragma once
// A transparent full-screen view that takes only the touches landing on one of its sub-views;
// everything else reaches the views below it.
#include <QWidget>

namespace widgets {

class BackToCallView : public QWidget {
    Q_OBJECT
public:
    explicit BackToCallView(QWidget* parent = nullptr);
    explicit BackToCallView(const QRect& frame, QWidget* parent = nullptr);

    bool pointInside(const QPoint& point) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widget's shape is its sub-views, so Qt hands other presses to the widgets beneath.
    void updateMask();
};

} // namespace widgets

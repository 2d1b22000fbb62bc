#pragma once
// A strip of equal square buttons in a row (or a column) that slides in from an edge of its view
// and back out.
#include "widgets/SquareStripe.h"

#include <QList>
#include <QPointer>

class QAbstractButton;
class QPropertyAnimation;

namespace widgets {

class AnimatedSideMenu : public SquareStripe {
    Q_OBJECT
public:
    explicit AnimatedSideMenu(QWidget* parent = nullptr);
    explicit AnimatedSideMenu(const QRect& frame, QWidget* parent = nullptr);
    AnimatedSideMenu(const QRect& frame, double margin, int position, double spaceWidth, double buttonSize,
                     QWidget* parent = nullptr);

    void setup(const QRect& frame, double margin, int position, double spaceWidth, double buttonSize);

    // Null makes a clear square button; answers the button's index.
    int addButton(QAbstractButton* button);
    void removeButton(QAbstractButton* button);
    void removeButtonAtIndex(int index);
    void hideButton(bool hidden, QAbstractButton* button);
    void hideButtonAtIndex(bool hidden, int index);
    void rebuildView();
    const QList<QAbstractButton*>& buttons() const { return buttonsArray_; }

    void show(bool shown) { show(shown, true); }
    void show(bool shown, bool animated);
    void showHide() { show(!shown_); }
    bool isShown() const { return shown_; }
    bool shown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }

    // Moves x only: +1 shows, -1 hides; direction 0 by the height, 1 by the width, 2 back by the
    // width, 3 back by the height.
    QRect setFrameForShow(QRect frame, bool show);

    int direction() const { return direction_; }
    void setDirection(int direction) { direction_ = direction; }
    QWidget* animationView() const { return animationView_; }
    void setAnimationView(QWidget* view);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }

    double margin() const { return margin_; }
    int position() const { return position_; }
    double spaceWidth() const { return spaceWidth_; }
    double buttonSize() const { return buttonSize_; }

private:
    void place(QAbstractButton* button, QAbstractButton* previous);

    bool shown_ = false;
    double margin_ = 10;
    int position_ = 0;
    double spaceWidth_ = 10;
    double buttonSize_ = 32;
    QList<QAbstractButton*> buttonsArray_;
    int direction_ = 0;
    QPointer<QWidget> animationView_;
    double animationDuration_ = 0;
    QPointer<QPropertyAnimation> animation_;
};

} // namespace widgets

/*
 * Lays out square buttons in a strip and slides the strip sideways into and out of its view.
 * addButton places a button after the last one and lengthens the strip, while removing or hiding a
 * button goes through rebuildView, which lays out the remaining ones again. show moves the strip
 * by its own width or height, starting from where it stands, and shown_ decides whether a call
 * moves it at all. The direction therefore has to stay the same between a show and the hide that
 * undoes it.
 */
#include "widgets/AnimatedSideMenu.h"

#include "widgets/KeyboardAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPropertyAnimation>
#include <QPushButton>

namespace widgets {

AnimatedSideMenu::AnimatedSideMenu(QWidget* parent)
    : SquareStripe(parent)
{
    setup(QRect(), 10, 0, 10, 32);
}

AnimatedSideMenu::AnimatedSideMenu(const QRect& frame, QWidget* parent)
    : AnimatedSideMenu(frame, 10, 0, 10, 32, parent)
{
}

AnimatedSideMenu::AnimatedSideMenu(const QRect& frame, double margin, int position, double spaceWidth,
                                   double buttonSize, QWidget* parent)
    : SquareStripe(frame, parent)
{
    setup(frame, margin, position, spaceWidth, buttonSize);
}

void AnimatedSideMenu::setup(const QRect&, double margin, int position, double spaceWidth, double buttonSize)
{
    shown_ = false;
    closeOnEscape(this, [this] { show(false); });
    margin_ = margin;
    position_ = position;
    spaceWidth_ = spaceWidth;
    buttonSize_ = buttonSize;
    buttonsArray_.clear();
    setVisible(false);
    setDefaultStyle();
    setDividerPosition(45);
    setShadowHeight(0);
}

void AnimatedSideMenu::place(QAbstractButton* button, QAbstractButton* previous)
{
    const int side = int(buttonSize_);
    if (position_ == 0) {
        // With margin 10, size 32 and space 10 the buttons start at x 10, 52 and 94; direction 2
        // moves the first to 15 and the rest along with it.
        const double x = previous ? previous->x() + buttonSize_ + spaceWidth_ : margin_ + (direction_ == 2 ? 5 : 0);
        button->setGeometry(int(x), int((height() - buttonSize_) / 2), side, side);
    } else if (position_ == 1) {
        const double y = previous ? previous->y() + buttonSize_ + spaceWidth_ : margin_;
        button->setGeometry(int((width() - buttonSize_) / 2), int(y), side, side);
    } else {
        button->resize(side, side);
    }
}

int AnimatedSideMenu::addButton(QAbstractButton* button)
{
    if (!button) {
        auto* plain = new QPushButton;
        plain->setFlat(true);
        plain->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        button = plain;
    }
    makeKeyboardReachable(button);
    // The button is not in the list yet, so last() is its neighbour; with an empty list place
    // starts from the margin.
    place(button, buttonsArray_.isEmpty() ? nullptr : buttonsArray_.last());
    button->setParent(this);
    // setParent leaves the button hidden, so show has to come after it.
    button->show();
    // The menu grows along its buttons.
    if (position_ == 1)
        resize(width(), int(height() + margin_ + buttonSize_));
    else
        resize(int(width() + margin_ + buttonSize_), height());
    buttonsArray_.append(button);
    return int(buttonsArray_.size()) - 1;
}

void AnimatedSideMenu::removeButton(QAbstractButton* button)
{
    const auto index = buttonsArray_.indexOf(button);
    if (index >= 0)
        removeButtonAtIndex(int(index));
}

void AnimatedSideMenu::removeButtonAtIndex(int index)
{
    if (index < 0 || index >= buttonsArray_.size())
        return;
    QAbstractButton* button = buttonsArray_.takeAt(index);
    button->hide();
    button->setParent(nullptr);
    // Deferred deletion lets a button be removed from within its own click handler.
    button->deleteLater();
    rebuildView();
}

void AnimatedSideMenu::hideButton(bool hidden, QAbstractButton* button)
{
    const auto index = buttonsArray_.indexOf(button);
    if (index >= 0)
        hideButtonAtIndex(hidden, int(index));
}

void AnimatedSideMenu::hideButtonAtIndex(bool hidden, int index)
{
    if (index < 0 || index >= buttonsArray_.size())
        return;
    // The flag is kept on the button as a dynamic property, so a hidden button stays in the list
    // and the other indices do not shift.
    buttonsArray_[index]->setProperty("menuHidden", hidden);
    rebuildView();
}

void AnimatedSideMenu::rebuildView()
{
    // Visible buttons keep their order at the pitch of addButton; the menu's length follows them.
    QAbstractButton* previous = nullptr;
    int visible = 0;
    for (QAbstractButton* button : buttonsArray_) {
        if (button->property("menuHidden").toBool()) {
            button->hide();
            continue;
        }
        place(button, previous);
        button->show();
        previous = button;
        ++visible;
    }
    // Three visible buttons with margin 10, size 32 and space 10 give 20 + 96 + 20 = 136; with
    // none visible the two margins remain.
    const int length = int(margin_ * 2 + visible * buttonSize_ + qMax(0, visible - 1) * spaceWidth_);
    if (position_ == 0)
        resize(qMax(length, 0), height());
    else if (position_ == 1)
        resize(width(), qMax(length, 0));
}

void AnimatedSideMenu::show(bool shown, bool)
{
    setVisible(true);
    raise();
    // A slide stopped midway does not emit finished, so the hide step of an interrupted closing
    // cannot fire on a menu that is being opened.
    if (animation_)
        animation_->stop();
    const bool moves = shown != shown_;
    const QRect start = geometry();
    // setFrameForShow also moves the widget to the target at once, which is all that a call
    // without animation needs.
    const QRect target = moves ? setFrameForShow(start, shown) : start;
    shown_ = shown;
    // Focus goes to the first button that is not hidden, unless it is already inside the menu.
    if (shown && !isAncestorOf(QApplication::focusWidget()))
        for (QAbstractButton* button : buttonsArray_)
            if (!button->property("menuHidden").toBool()) {
                button->setFocus(Qt::PopupFocusReason);
                break;
            }
    auto finish = [this, shown] {
        if (!shown)
            setVisible(false);
    };
    const int ms = int(animationDuration_ * 1000);
    // The strip already stands at its target here. A repeated show(false) also ends in this
    // branch, and finish hides the widget that setVisible(true) had just shown.
    if (!moves || ms <= 0) {
        finish();
        return;
    }
    // Working out the target has already moved the strip, so it goes back to the start before the
    // slide begins.
    setGeometry(start);
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(ms);
    animation->setStartValue(start);
    animation->setEndValue(target);
    connect(animation, &QPropertyAnimation::finished, this, finish);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Direction 1 with a width of 136 takes a frame from x -136 to 0 on show and back to -136 on hide.
// A direction outside 0 to 3 leaves the frame where it is.
QRect AnimatedSideMenu::setFrameForShow(QRect frame, bool show)
{
    const int s = show ? 1 : -1;
    switch (direction_) {
    case 0: frame.moveLeft(frame.x() + s * frame.height()); break;
    case 1: frame.moveLeft(frame.x() + s * frame.width()); break;
    case 2: frame.moveLeft(frame.x() - s * frame.width()); break;
    case 3: frame.moveLeft(frame.x() - s * frame.height()); break;
    default: break;
    }
    setGeometry(frame);
    return frame;
}

void AnimatedSideMenu::setAnimationView(QWidget* view)
{
    // Changing the parent hides a widget, so the menu has to be shown after its view is set.
    setParent(view);
    animationView_ = view;
}

} // namespace widgets

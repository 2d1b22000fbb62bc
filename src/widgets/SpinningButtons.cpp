/*
 * Runs a menu whose open state is its having a parent widget. spinIn moves the menu into the
 * container, starts one animation per button and watches the application's mouse presses; spinOut
 * runs the buttons off again and leaveHierarchy takes the menu out. Both directions meet in
 * animationDidStop, which counts arrivals in elementCounter_ and finishes the phase with the last
 * button. handled_ is true while a phase runs and keeps a second spinOut from starting. The parent
 * view and two different angles must be set before spinIn, and the count while the menu is closed.
 */
#include "widgets/SpinningButtons.h"

#include "core/ProgrammingError.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ShellEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace widgets {

namespace {
const double Pi = 3.141592654;
const int SpinMs = 300;
const int ButtonSide = 36;

double radians(double degrees) { return degrees * Pi / 180; }

QPushButton* plainButton(QWidget* parent = nullptr)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    makeKeyboardReachable(button);
    outlineOnFocus(button);
    return button;
}

void setImage(QPushButton* button, const QImage& image)
{
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(image.isNull() ? QSize() : image.deviceIndependentSize().toSize());
}

QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

// Zero when the environment has animations off; the delays between buttons, derived from this,
// then vanish too.
int spinDuration() { return Environment::animationDuration() == 0 ? 0 : SpinMs; }
} // namespace

SpinningButtons::SpinningButtons(const QImage& image, double x, double y, double radius)
    : centerBtnImg_(image)
    , centerX_(x)
    , centerY_(y)
{
    // The point given is the image's centre: a 40 x 40 image at x = 100 starts at 80. A null image
    // gives an empty size, handled apart because there is nothing to measure.
    const QSize size = image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
    setGeometry(int(x - size.width() / 2.0), int(y - size.height() / 2.0), size.width(), size.height());
    // Comes before the spin-out button, which copies the centre button's geometry.
    rebuildCenterButton();
    spinOutButton_ = plainButton(this);
    spinOutButton_->hide();
    setImage(spinOutButton_, image);
    spinOutButton_->setGeometry(centerButton_->geometry());
    connect(spinOutButton_, &QPushButton::clicked, this, &SpinningButtons::onCenterButtonPress);
    nameControl(spinOutButton_, localized("Close menu"));
    // Esc counts while the menu is open and at rest; during a phase handled_ makes it do nothing.
    closeOnEscape(this, [this] {
        if (parentWidget() && !handled_)
            spinOut();
    });
    radius_ = radius;
    buttons_.reserve(4);
}

SpinningButtons::SpinningButtons(const QImage& image, const QImage& backgroundImage, double x, double y, double radius)
    : SpinningButtons(image, x, y, radius)
{
    setGeometry(int(x - 16), int(y - 16), 32, 32);
    centerBtnBkgImg_ = backgroundImage;
    if (!backgroundImage.isNull()) {
        auto palette = spinOutButton_->palette();
        palette.setBrush(QPalette::Button, QBrush(QPixmap::fromImage(backgroundImage)));
        spinOutButton_->setPalette(palette);
        // plainButton's style sheet asks for a transparent background, so it is cleared to let the
        // palette's brush show.
        spinOutButton_->setStyleSheet(QString());
        spinOutButton_->setAutoFillBackground(true);
    }
}

SpinningButtons::~SpinningButtons()
{
    qApp->removeEventFilter(this);
    // The centre button is not a child of the menu, so it is deleted here; the QPointer is already
    // null if the view it stood in deleted it first.
    delete centerButton_.data();
}

// Replaces the centre button with a new one that has no parent. Pointers got earlier from
// centerButton() dangle after this, and the owner has to put the new button into a view.
void SpinningButtons::rebuildCenterButton()
{
    delete centerButton_.data();
    QPushButton* button = plainButton();
    setImage(button, centerBtnImg_);
    const QSize size = centerBtnImg_.isNull() ? QSize() : centerBtnImg_.deviceIndependentSize().toSize();
    button->setGeometry(int(centerX_ - size.width() / 2.0), int(centerY_ - size.height() / 2.0), size.width(),
                        size.height());
    connect(button, &QPushButton::clicked, this, &SpinningButtons::onCenterButtonPress);
    nameControl(button, localized("Menu"));
    centerButton_ = button;
}

void SpinningButtons::setCount(int count)
{
    if (parentWidget())
        core::ProgrammingError::raise(QStringLiteral("Can't be called while added to parent!"));
    count = qMax(0, count);
    // Shrinking takes buttons from the end, so those with lower indexes keep their images and
    // actions.
    while (buttons_.size() > count)
        delete buttons_.takeLast();
    while (buttons_.size() < count) {
        QPushButton* button = plainButton(this);
        // Names count from 1: the button at index 2 is "Menu item 3" until setButtonName replaces
        // it.
        nameControl(button, localized("Menu item %1").arg(buttons_.size() + 1));
        button->hide();
        buttons_.append(button);
    }
}

void SpinningButtons::setButton(int index, QObject* target, const char* method, const QImage& normalImg,
                                const QImage& selectedImage, const QImage& backgroundImage)
{
    if (index < 0 || index >= buttons_.size())
        return;
    QPushButton* button = buttons_[index];
    button->setProperty("tag", index);
    QIcon icon(QPixmap::fromImage(normalImg));
    if (!selectedImage.isNull())
        icon.addPixmap(QPixmap::fromImage(selectedImage), QIcon::Active);
    button->setIcon(icon);
    button->setIconSize(QSize(ButtonSide, ButtonSide));
    if (!backgroundImage.isNull()) {
        auto palette = button->palette();
        palette.setBrush(QPalette::Button, QBrush(QPixmap::fromImage(backgroundImage)));
        button->setPalette(palette);
        button->setAutoFillBackground(true);
    }
    button->resize(ButtonSide, ButtonSide);
    // Drops the earlier click connections, the one to spinOut included, so setting a button twice
    // does not run its action twice. The spinOut connection is made again below, ahead of the
    // target's, and Qt calls slots in the order of connection.
    button->disconnect(SIGNAL(clicked(bool)));
    // A press by key sends the menu away as a touch on the button does.
    connect(button, &QPushButton::clicked, this, [this] {
        if (parentWidget() && !handled_)
            spinOut();
    });
    if (target && method) {
        // A copy of the name, so the caller's string need not live on. Qt looks the method up at
        // the click, so it must be a slot or Q_INVOKABLE and be given without parentheses.
        const QByteArray name(method);
        QPointer<QObject> guarded(target);
        connect(button, &QPushButton::clicked, target, [guarded, name] {
            if (guarded)
                QMetaObject::invokeMethod(guarded, name.constData());
        });
    }
}

void SpinningButtons::setButtonName(int index, const QString& name)
{
    if (index >= 0 && index < buttons_.size())
        nameControl(buttons_[index], name);
}

QWidget* SpinningButtons::container() const
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parentView_.data()))
        return area->viewport();
    return parentView_;
}

QPointF SpinningButtons::centerInMenu() const { return QPointF(width() / 2.0, height() / 2.0); }

// Opens the menu. The order matters: the centre is measured before the menu changes parent, the
// geometry is set before performAngleFix reads it, and the angles are fixed before an animation
// uses them.
void SpinningButtons::spinIn()
{
    if (!parentView_)
        core::ProgrammingError::raise(QStringLiteral("Before call to this method please setup 'parent' property"));
    if (startAngle_ == endAngle_)
        core::ProgrammingError::raise(QStringLiteral("It looks like you didn't set angles properties!"));
    if (elementCounter_ != 0)
        core::ProgrammingError::raise(QStringLiteral("Internall error, elementCounter shouild be 0"));
    centerButton_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Held until the last button has arrived, so a press or Esc on the way out does not start
    // spinOut against running animations.
    handled_ = true;

    double half = 0;
    // The first button stands for the size of all. With a radius of 100 and buttons of 36, outer
    // is 118 and the menu 236 x 236, so a button centred on the circle still lies inside the menu
    // and is not clipped.
    if (!buttons_.isEmpty())
        half = qMax(buttons_.first()->width(), buttons_.first()->height()) / 2.0;
    const double outer = radius_ + half;
    QWidget* into = container();
    const QPointF localCentre = QRectF(centerButton_->rect()).center();
    // Goes through global coordinates because the centre button may stand in another view than the
    // container.
    const QPointF c = QPointF(into->mapFromGlobal(centerButton_->mapToGlobal(localCentre.toPoint())));
    setParent(into);
    setGeometry(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer).toRect());
    // setParent hides a widget, so the menu has to be shown again after it.
    show();
    raise();
    // On the application, since presses beside the menu go to other widgets and would not reach
    // it.
    qApp->installEventFilter(this);

    performAngleFix();
    // The timer lets spinIn return before the delegate is told, just as when buttons are animated.
    if (buttons_.isEmpty()) {
        // Nothing flies out: the menu is open at once.
        QTimer::singleShot(0, this, [this] { animationDidStop(nullptr, Spin::In); });
        return;
    }
    for (int i = 0; i < buttons_.size(); ++i)
        assignAnimation(buttons_[i], i, Spin::In);
}

// Closes the menu by sending the buttons on from their places. Both middle buttons stop taking the
// mouse until the phase ends, so a click there cannot start another one.
void SpinningButtons::spinOut()
{
    handled_ = true;
    centerButton_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    spinOutButton_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (buttons_.isEmpty()) {
        QTimer::singleShot(0, this, [this] { animationDidStop(nullptr, Spin::Out); });
        return;
    }
    for (int i = 0; i < buttons_.size(); ++i)
        assignAnimation(buttons_[i], i, Spin::Out);
}

void SpinningButtons::onCenterButtonPress()
{
    if (!parentView_)
        core::ProgrammingError::raise(QStringLiteral("Uuaaa, it looks likne 'parent' property is not set!"));
    // Having a parent is the open state: spinIn sets the parent and leaveHierarchy clears it.
    if (!parentWidget())
        spinIn();
    else
        spinOut();
}

bool SpinningButtons::checkInnerButton(const QWidget* view) const
{
    for (QPushButton* button : buttons_)
        if (button == view)
            return true;
    return false;
}

// Turns the fan when the menu sticks out of an item view. Angles 180 to 270 become 140 to 220 at
// the top edge and 240 to 300 at the bottom; a menu cut at both edges gets the top's shift. Each
// call starts from the angles set by the owner, so shifts do not add up.
void SpinningButtons::performAngleFix()
{
    fixedStartAngle_ = startAngle_;
    fixedEndAngle_ = endAngle_;
    auto* table = qobject_cast<QAbstractItemView*>(parentView_.data());
    if (!table)
        return;
    // The menu lives in the viewport, whose coordinates are already the visible area.
    const QRect frame = geometry();
    if (frame.top() < 0) {
        fixedStartAngle_ = startAngle_ - 40;
        fixedEndAngle_ = endAngle_ - 50;
    } else if (frame.top() + frame.height() > table->viewport()->height()) {
        fixedStartAngle_ = startAngle_ + 60;
        fixedEndAngle_ = endAngle_ + 30;
    }
}

double SpinningButtons::stepDegrees() const
{
    // A lone button has no step: it goes to the start angle.
    const auto n = buttons_.size();
    // The buttons at both ends take the end angles, so three buttons over 0 to 90 degrees have two
    // steps of 45.
    return n > 1 ? (fixedEndAngle_ - fixedStartAngle_) / double(n - 1) : 0.0;
}

// Each button flies a quarter circle to its place. Clockwise, with angles 0 to 90 and three
// buttons, the middle one has d = 45 and goes from -45 to 45 degrees. Screen y grows downwards, so
// growing angles turn clockwise.
void SpinningButtons::calcSpinInStartAngle(double* start, double* end, bool* clockwise, int elementIndex) const
{
    const double d = stepDegrees() * elementIndex;
    const bool cw = isClockwise();
    *clockwise = cw;
    *start = radians(cw ? fixedStartAngle_ - 90 + d : fixedStartAngle_ + 90 - d);
    *end = radians(cw ? fixedStartAngle_ + d : fixedStartAngle_ - d);
}

// Starts where the spin-in path ended, as both use the same fixed start angle and step, and goes
// another quarter on: the middle one of three buttons over 0 to 90 degrees goes from 45 to 135.
void SpinningButtons::calcSpinOutStartAngle(double* start, double* end, bool* clockwise, int elementIndex) const
{
    const double d = stepDegrees() * elementIndex;
    const bool cw = isClockwise();
    *clockwise = cw;
    *start = radians(cw ? fixedStartAngle_ + d : fixedStartAngle_ - d);
    *end = radians(cw ? fixedStartAngle_ + 90 + d : fixedStartAngle_ - 90 - d);
}

void SpinningButtons::assignAnimation(QPushButton* button, int elementIndex, Spin spin)
{
    double from = 0, to = 0;
    bool clockwise = true;
    if (spin == Spin::In)
        calcSpinInStartAngle(&from, &to, &clockwise, elementIndex);
    else
        calcSpinOutStartAngle(&from, &to, &clockwise, elementIndex);

    // The button owns its effect and deletes it when another one, or null, is set; the animation
    // therefore holds it through a QPointer.
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(spin == Spin::In ? 0.0 : 1.0);
    button->setGraphicsEffect(effect);
    const QPointF centre = centerInMenu();
    const double r = radius_;
    // Puts the button's middle, not its corner, on the circle, in the menu's own coordinates.
    auto place = [button, centre, r](double angle) {
        const QPointF at(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        button->move(QPointF(at.x() - button->width() / 2.0, at.y() - button->height() / 2.0).toPoint());
    };
    // Placed before it is shown, or it would flash at its last position.
    place(from);
    if (spin == Spin::In)
        button->show();

    // A child of the button, so deleting the button also ends its animation.
    auto* animation = new QVariantAnimation(button);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(spinDuration());
    animation->setEasingCurve(QEasingCurve::OutQuad);
    const double fromOpacity = spin == Spin::In ? 0.1 : 1.0, toOpacity = spin == Spin::In ? 1.0 : 0.1;
    QPointer<QGraphicsOpacityEffect> guardedEffect(effect);
    connect(animation, &QVariantAnimation::valueChanged, button, [=](const QVariant& value) {
        const double t = value.toDouble();
        place(from + (to - from) * t);
        if (guardedEffect)
            guardedEffect->setOpacity(fromOpacity + (toOpacity - fromOpacity) * t);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, button, spin, animation, place, to] {
        animation->deleteLater();
        place(to); // where the path ends, also when a zero-length animation reported no steps
        animationDidStop(button, spin);
    });
    // Spreads the starts over one duration: three buttons at 300 ms start after 0, 100 and 200 ms.
    // The callers loop over buttons_, so the divisor is at least 1.
    const int delay = spinDuration() * elementIndex / int(buttons_.size());
    // With the animation as context, the timer does nothing if the animation is gone by then.
    QTimer::singleShot(delay, animation, [animation] { animation->start(); });
}

// Ends one button's flight, or with a null button the phase of an empty menu. The count rises to
// buttons_.size() on the way in and falls to 0 on the way out; calls before that return early.
void SpinningButtons::animationDidStop(QPushButton* button, Spin spin)
{
    if (spin == Spin::In) {
        if (button) {
            button->setGraphicsEffect(nullptr);
            ++elementCounter_;
        }
        if (elementCounter_ != buttons_.size())
            return;
        // The spin-out button takes the centre button's present size and covers it from the middle
        // of the menu.
        const QSize size = centerButton_->size();
        spinOutButton_->setGeometry(
            QRectF(centerInMenu() - QPointF(size.width() / 2.0, size.height() / 2.0), QSizeF(size)).toRect());
        spinOutButton_->show();
        spinOutButton_->raise();
        // From here on presses and Esc can close the menu.
        handled_ = false;
        spinOutButton_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        (buttons_.isEmpty() ? spinOutButton_.data() : buttons_.first())->setFocus(Qt::PopupFocusReason);
        if (delegate_)
            delegate_->onSpinInDone(this);
        return;
    }
    if (button) {
        button->hide();
        button->setGraphicsEffect(nullptr);
        --elementCounter_;
    }
    if (elementCounter_ > 0)
        return;
    // Done before the delegate is told, so onSpinOutDone finds the menu without a parent and the
    // counter at 0, as the next spinIn requires.
    leaveHierarchy();
    handled_ = false;
    centerButton_->setEnabled(true);
    centerButton_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (delegate_)
        delegate_->onSpinOutDone(this);
}

void SpinningButtons::leaveHierarchy()
{
    qApp->removeEventFilter(this);
    spinOutButton_->hide();
    hide();
    setParent(nullptr);
    if (centerButton_) {
        // The centre button leaves its view too; to offer the menu again the owner has to give it
        // a parent and show it.
        centerButton_->hide();
        centerButton_->setParent(nullptr);
    }
}

// Sees the presses of the whole application while the menu is open, but acts on those inside the
// container alone. Returning true swallows a press, false lets it go on to its widget.
bool SpinningButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !parentWidget())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* into = parentWidget();
    if (!widget || !(widget == into || into->isAncestorOf(widget)))
        return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const QPoint local = mapFromGlobal(global);
    if (rect().contains(local)) {
        QWidget* hit = childAt(local);
        // childAt gives the deepest widget; the climb ends at the menu's direct child, which can
        // be compared with the buttons.
        while (hit && hit->parentWidget() != this)
            hit = hit->parentWidget();
        if (!hit)
            return false; // the empty part of the circle belongs to the view below
        if (checkInnerButton(hit)) {
            if (!handled_)
                spinOut();
            return false; // the button's own action still runs
        }
    }
    // No button has arrived, or the menu has none: the press goes through, and in an empty menu
    // the spin-out button closes it by its own click.
    if (elementCounter_ == 0)
        return false;
    if (!handled_)
        spinOut();
    // A press on the spin-out button or beside the circle closes the menu and goes no further,
    // also while a phase is running.
    return true;
}

} // namespace widgets

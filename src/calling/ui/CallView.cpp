/*
 * Keeps one call's panel in step with its state: wording, button codes, tint, badge and clock. The
 * setters store a changed value and most then run recalculateButtonsVisible(), which derives text
 * and buttons afresh from the stored fields, so the order in which the facts arrive matters
 * little. A click travels the other way: the code kept on the button goes with the state to the
 * delegate, and the panel waits to be told its next state. The three layout methods move the same
 * child widgets about, and a thumbnail flag keeps later state changes from showing buttons in the
 * small form.
 */
#include "calling/ui/CallView.h"

#include "calling/ui/FittedLabel.h"
#include "calling/ui/WhiteLabel.h"
#include "core/Log.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace calling_ui {

namespace {

// Five timeouts a second. tick() works out ticks_ from elapsed time at five per second, so a
// change here alters how often the label is refreshed, not the length of a tick.
constexpr int kTickMs = 200;
const QColor kEndedTint(251, 49, 106);
// The dynamic property that holds a button's code. A button without it, or with 0, means nothing
// to press, because an unset property reads as 0.
const char* const kCodeProperty = "callViewButtonCode";

// Gives the key that is looked up for the state's wording. The switch has no default label, so a
// compiler can warn when a new state is left out.
const char* stateKey(CallViewState state)
{
    switch (state) {
    case CallViewState::Active: return "call_state_active";
    case CallViewState::Hold: return "call_state_hold";
    case CallViewState::RemoteHold: return "call_state_remote_hold";
    case CallViewState::Incoming: return "call_state_incoming";
    case CallViewState::Calling: return "call_state_calling";
    case CallViewState::Ended: return "call_state_ended";
    case CallViewState::RemoteEnded: return "call_state_remote_ended";
    case CallViewState::Failed: return "call_state_failed";
    case CallViewState::Busy: return "call_state_busy";
    case CallViewState::NotAnswered: return "call_state_not_answered";
    case CallViewState::PaymentRequired: return "call_state_payment_required";
    }
    // Reached for a value the switch does not name, such as a number cast to the enum; it reads as
    // a failed call.
    return "call_state_failed";
}

// What a user hears for each button from a screen reader; ending a call that rings declines it.
QString accessibleNameOf(int code, CallViewState state = CallViewState::Active)
{
    switch (code) {
    case ButtonClose: return QStringLiteral("Close");
    case ButtonEnd: return state == CallViewState::Incoming ? QStringLiteral("Decline") : QStringLiteral("End call");
    case ButtonRetry: return QStringLiteral("Call again");
    case ButtonAcceptAudio: return QStringLiteral("Answer");
    case ButtonAcceptVideo: return QStringLiteral("Answer with video");
    case ButtonHold: return QStringLiteral("Hold");
    case ButtonResume: return QStringLiteral("Resume");
    case ButtonRecordOn: return QStringLiteral("Record On");
    case ButtonRecordOff: return QStringLiteral("Record Off");
    default: return {};
    }
}

// The look shared by the three buttons. Qt::TabFocus lets the keyboard reach them while a mouse
// click leaves the focus where it was. No code is set yet, so codeOf() gives 0 until the first
// recalculation.
QPushButton* makeButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setIconSize(QSize(40, 40));
    button->setFixedSize(40, 40);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// The children are all made before the first layout, because the layout and the recalculation use
// them without null checks. The images source is kept as a plain pointer and not owned. The
// delegate is still null here, so presses go nowhere until setButtonsDelegate().
CallView::CallView(CallViewState state, int callId, CallViewImagesSourceProtocol* images, const QString& personLabel,
                   const QImage& picture, QWidget* parent)
    : QWidget(parent)
    , callId_(callId)
    , state_(state)
    , images_(images)
    , personText_(personLabel)
    , picture_(picture)
{
    setObjectName(QStringLiteral("CallView%1").arg(callId));
    setAccessibleName(QStringLiteral("Call with %1").arg(personLabel));
    imageBackground_ = new QWidget(this);
    // Mouse presses pass through the pictures and labels to the panel itself, which is how
    // mousePressEvent() gets a tap made on the name or the picture.
    imageBackground_->setAttribute(Qt::WA_TransparentForMouseEvents);
    slideStripe_ = new QWidget(this);
    slideStripe_->setAttribute(Qt::WA_TransparentForMouseEvents);
    statusView_ = new QWidget(this);
    statusView_->setFixedSize(10, 10);
    statusView_->setStyleSheet(
        QStringLiteral("background: rgb(107,107,107); border: 1px solid white; border-radius: 5px;"));
    personImage_ = new QLabel(this);
    personImage_->setScaledContents(true);
    personImage_->setStyleSheet(QStringLiteral("border: 1px solid white; background: rgb(60,60,70);"));
    personImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    callPerson_ = whiteFittedLabel(this, 15, true);
    callPerson_->setAttribute(Qt::WA_TransparentForMouseEvents);
    callPerson_->setFullText(personLabel);
    callLabel_ = whiteFittedLabel(this, 13);
    callLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    callTime_ = whiteLabel(this, 12);
    callTime_->setAttribute(Qt::WA_TransparentForMouseEvents);
    left_ = makeButton(this);
    right_ = makeButton(this);
    cancel_ = makeButton(this);
    badge_ = whiteLabel(this, 11, true);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(QStringLiteral("color: white; background: rgb(220,40,40); border-radius: 9px;"));
    badge_->setFixedSize(22, 18);
    badge_->hide();

    setTint(false);
    setCallPersonUIImage(picture);
    // One press reports twice: touching down sends justInfo true for the hint, and releasing over
    // the button sends the click that acts.
    connect(left_, &QPushButton::pressed, this, [this] { pressed(left_, true, "Left"); });
    connect(right_, &QPushButton::pressed, this, [this] { pressed(right_, true, "Right"); });
    connect(cancel_, &QPushButton::pressed, this, [this] { pressed(cancel_, true, "Cancel"); });
    connect(left_, &QPushButton::clicked, this, [this] {
        // The tint goes before the delegate hears of the click, so a state change made inside that
        // callback has the last word on the colour.
        setTint(false);
        pressed(left_, false, "Left");
    });
    connect(right_, &QPushButton::clicked, this, [this] { pressed(right_, false, "Right"); });
    connect(cancel_, &QPushButton::clicked, this, [this] { pressed(cancel_, false, "Cancel"); });
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    layoutStacked();
    decideToShowMessagesBadge();
    recalculateButtonsVisible();
    showTimeText();
}

CallView::~CallView() { timer_.stop(); }

// A repeated state changes nothing, so the text is not rebuilt. A newly known status code
// therefore has to come through setFailureCode().
void CallView::setCallState(CallViewState state)
{
    if (state == state_)
        return;
    state_ = state;
    recalculateButtonsVisible();
}

void CallView::setVideoAvaible(bool value)
{
    if (value == videoAvaible_)
        return;
    videoAvaible_ = value;
    recalculateButtonsVisible();
}

void CallView::setIsRecording(bool value)
{
    if (value == recording_)
        return;
    recording_ = value;
    recalculateButtonsVisible();
}

void CallView::setUnreadMessages(int count)
{
    if (count == unread_)
        return;
    unread_ = count;
    decideToShowMessagesBadge();
}

void CallView::setIsFullMode(bool value)
{
    if (value == fullMode_)
        return;
    fullMode_ = value;
    recalculateButtonsVisible();
    decideToShowMessagesBadge();
}

void CallView::setIsFront(bool value)
{
    if (value == front_)
        return;
    front_ = value;
    recalculateButtonsVisible();
    decideToShowMessagesBadge();
    setImageForRecording();
}

QString CallView::callStateLabel() const { return callLabel_->fullText(); }

// Overrides the state's text only until the next recalculateButtonsVisible(), which writes the
// state's own wording again.
void CallView::setCallStateLabel(const QString& text) { callLabel_->setFullText(text); }

// The label is rebuilt from the state's wording each time, so codes do not pile up: 486 followed
// by 503 leaves one " (code 503)". While the state is not Failed the code is stored and shown once
// the state becomes Failed.
void CallView::setFailureCode(qint64 code)
{
    if (code == 0 || code == failureCode_)
        return;
    failureCode_ = code;
    recalculateButtonsVisible();
}

// The animation pointer is also the flag that isShaking() reads, so it is set to null as soon as
// the shaking stops. The upright picture is then put back, since the last frame drawn may be a
// tilted one.
void CallView::setShaking(bool shaking)
{
    if (shaking == isShaking())
        return;
    if (!shaking) {
        shake_->stop();
        shake_->deleteLater();
        shake_ = nullptr;
        setCallPersonUIImage(picture_);
        return;
    }
    // About 6.43 degrees. A loop runs from +6.43 through -6.43 at its middle and back in 260 ms;
    // start and end are equal, so the endless repeat has no jump.
    constexpr double kAngle = 180.0 / 28.0;
    shake_ = new QVariantAnimation(this);
    shake_->setStartValue(kAngle);
    shake_->setKeyValueAt(0.5, -kAngle);
    shake_->setEndValue(kAngle);
    shake_->setDuration(2 * 130);
    shake_->setLoopCount(-1);
    // Each frame is turned from the untouched picture_, so blur does not build up, and a picture
    // replaced during the shake is used from the next frame. The canvas keeps the picture's size,
    // so the turned corners are cut off.
    connect(shake_, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        if (picture_.isNull())
            return;
        QImage turned(picture_.size(), QImage::Format_ARGB32_Premultiplied);
        turned.fill(Qt::transparent);
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(turned.width() / 2.0, turned.height() / 2.0);
        p.rotate(angle.toDouble());
        p.translate(-turned.width() / 2.0, -turned.height() / 2.0);
        p.drawImage(0, 0, picture_);
        // Painting must be finished before the image is read to make the pixmap.
        p.end();
        personImage_->setPixmap(QPixmap::fromImage(turned));
    });
    // With animations switched off the object exists but does not run: isShaking() is true and the
    // picture stays upright.
    if (widgets::Environment::animationDuration() > 0)
        shake_->start();
}

void CallView::setCallPersonUIImage(const QImage& picture)
{
    picture_ = picture;
    if (picture.isNull()) {
        personImage_->setPixmap(QPixmap());
        personImage_->setText(QString());
    } else {
        personImage_->setPixmap(QPixmap::fromImage(picture));
    }
}

int CallView::codeOf(const QPushButton* button) { return button ? button->property(kCodeProperty).toInt() : 0; }

// Asks whether the widget itself is hidden, not whether it can be seen, so the answer holds before
// the panel or its window is shown.
bool CallView::shown(const QWidget* widget) { return widget && !widget->isHidden(); }

// With no code the button is emptied and hidden. With a code and visible false it is hidden but
// still carries the code, which codeOf() goes on reporting. A thumbnail hides it in either case.
void CallView::setButton(QPushButton* button, std::optional<int> code, bool visible)
{
    if (!code) {
        button->setProperty(kCodeProperty, 0);
        button->hide();
        return;
    }
    button->setProperty(kCodeProperty, *code);
    if (images_) {
        QIcon icon(QPixmap::fromImage(images_->imageOfType(*code)));
        // Code 27 asks for picture 27 and, for the active look, picture 47.
        icon.addPixmap(QPixmap::fromImage(images_->imageOfType(*code + 20)), QIcon::Active);
        button->setIcon(icon);
    }
    // The name depends on state_ too, so the state has to be stored before the buttons are set.
    button->setAccessibleName(accessibleNameOf(*code, state_));
    button->setToolTip(button->accessibleName());
    button->setVisible(visible && !thumbnail_);
}

// May be called at any time and as often as wanted: the outcome depends on the stored fields and,
// outside full mode, on where the main and right buttons stand.
void CallView::recalculateButtonsVisible()
{
    cancel_->setEnabled(true);
    QString text = widgets::localized(stateKey(state_));
    if (state_ == CallViewState::Failed && failureCode_ != 0)
        text += QStringLiteral(" (code %1)").arg(failureCode_);
    callLabel_->setFullText(text);
    using S = CallViewState;
    switch (state_) {
    case S::Active:
    case S::Hold:
    case S::RemoteHold:
        setButton(right_, std::nullopt);
        setButton(cancel_, state_ == S::Active ? ButtonHold : ButtonResume, state_ != S::RemoteHold);
        // setImageForRecording() gives the left button its code and picture but does not show it,
        // so its visibility is settled here.
        left_->setVisible(!thumbnail_);
        setImageForRecording();
        break;
    case S::Incoming:
        setButton(left_, ButtonAcceptAudio);
        setButton(right_, videoAvaible_ ? std::optional<int>(ButtonAcceptVideo) : std::nullopt);
        setButton(cancel_, ButtonEnd);
        break;
    case S::Calling:
        setButton(left_, std::nullopt);
        setButton(right_, std::nullopt);
        setButton(cancel_, ButtonEnd);
        break;
    case S::Ended:
        setButton(left_, std::nullopt);
        setButton(right_, std::nullopt);
        setButton(cancel_, ButtonClose, false);
        break;
    default:
        setButton(left_, ButtonRetry);
        setButton(right_, std::nullopt);
        setButton(cancel_, ButtonClose);
        break;
    }
    // Relies on the order of the enum: RemoteEnded and the states after it are tinted, Ended and
    // those before it are not.
    setTint(int(state_) >= int(S::RemoteEnded));
    // Outside full mode the main button stands right of a shown right button, else left of it.
    if (!fullMode_) {
        // On a phone the right button stands at x 190 and the main one at 240. An incoming call
        // without video hides the right one, so the two change places and the main one goes to
        // 190. Run again, the places already fit and nothing moves.
        const QRect a = right_->geometry();
        const QRect b = cancel_->geometry();
        const bool mainRight = b.x() > a.x();
        const bool wantRight = shown(right_) || (!shown(right_) && !shown(cancel_));
        if (mainRight != wantRight) {
            right_->setGeometry(b);
            cancel_->setGeometry(a);
        }
    }
}

// The picture number is not the code here, which is why setButton() is not used: code 31 (Record
// On) shows picture 35, while code 35 (Record Off) runs through pictures 31 to 33.
void CallView::setImageForRecording()
{
    if (int(state_) > int(CallViewState::RemoteHold))
        return;
    if (!recording_) {
        left_->setProperty(kCodeProperty, int(ButtonRecordOn));
        if (images_) {
            QIcon icon(QPixmap::fromImage(images_->imageOfType(35)));
            icon.addPixmap(QPixmap::fromImage(images_->imageOfType(55)), QIcon::Active);
            left_->setIcon(icon);
        }
        left_->setAccessibleName(accessibleNameOf(ButtonRecordOn));
        return;
    }
    // A new frame for each tick: 7 ticks give 31 + 1 = 32. tick() calls back here, so the picture
    // moves only while the clock runs.
    const int frame = 31 + ticks_ % 3;
    left_->setProperty(kCodeProperty, int(ButtonRecordOff));
    if (images_) {
        QIcon icon(QPixmap::fromImage(images_->imageOfType(frame)));
        icon.addPixmap(QPixmap::fromImage(images_->imageOfType(frame + 20)), QIcon::Active);
        left_->setIcon(icon);
    }
    left_->setProperty("recordingFrame", frame);
    left_->setAccessibleName(accessibleNameOf(ButtonRecordOff));
}

// The number is written even while the badge is hidden, so it is right when the call leaves the
// front.
void CallView::decideToShowMessagesBadge()
{
    badge_->setText(QString::number(unread_));
    badge_->setVisible(unread_ != 0 && !front_ && fullMode_);
}

void CallView::setTint(bool on)
{
    tinted_ = on;
    const QString colour = on ? QStringLiteral("rgb(251,49,106)") : QStringLiteral("rgba(255,255,255,28)");
    imageBackground_->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;").arg(colour));
    slideStripe_->setStyleSheet(QStringLiteral("background: %1;").arg(on ? colour : QStringLiteral("transparent")));
}

void CallView::startTimer()
{
    ticks_ = 0;
    started_.start();
    timer_.start();
    showTimeText();
}

// The elapsed timer is made invalid so that a late timeout is ignored by tick(); ticks_ is left
// alone and the label keeps the final time.
void CallView::stopTimer()
{
    started_.invalidate();
    timer_.stop();
    showTimeText();
}

// On a running clock this lasts only until the next timeout, because tick() counts from started_
// again.
void CallView::setTicks(int ticks)
{
    ticks_ = ticks;
    showTimeText();
}

// Measured from the start and not added up, so late or missed timeouts do not slow the clock: 1450
// ms is 7.25, rounded to 7 ticks.
void CallView::tick()
{
    if (!started_.isValid())
        return;
    ticks_ = int(std::lround(double(started_.elapsed()) / 1000.0 * 5.0));
    showTimeText();
    setImageForRecording();
}

// 5 ticks make a second, 300 a minute and 18000 an hour. 19000 ticks give 19000/300 = 63, so
// minute 3, then 3800 seconds, so second 20, and one hour in front: "1:03:20".
QString CallView::callTimeText(int ticks)
{
    const int minutes = (ticks / 300) % 60;
    const int seconds = (ticks / 5) % 60;
    const QString text = QString::asprintf("%.2d:%.2d", minutes, seconds);
    if (ticks >= 18000)
        return QStringLiteral("%1:%2").arg(ticks / 18000).arg(text);
    return text;
}

void CallView::showTimeText() { callTime_->setText(callTimeText(ticks_)); }

// A button with code 0 is logged and goes no further. The button itself is handed on so that the
// receiver can point a hint at it.
void CallView::pressed(QPushButton* button, bool justInfo, const char* which)
{
    const int code = codeOf(button);
    if (code == 0) {
        LOGE("%@ button pressed on call %d in type %d with tag=0", QString::fromLatin1(which), callId_, int(state_));
        return;
    }
    if (!justInfo)
        LOGV("%@ button pressed on call %d in type %d", QString::fromLatin1(which), callId_, int(state_));
    if (delegate_)
        delegate_->callViewButtonPressed(callId_, code, state_, button, justInfo);
}

// The base class ignores the press, so it also travels on to the parent widget, where a drag of
// the panels can begin.
void CallView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (delegate_ && event->button() == Qt::LeftButton)
        delegate_->callViewTouched(callId_, state_);
}

void CallView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 24, 36, 220));
    p.drawRoundedRect(rect(), 7, 7);
}

QSize CallView::stackedSize() { return widgets::Environment::isTablet() ? QSize(560, 200) : QSize(290, 110); }

// The thumbnail flag is cleared first, or the recalculation at the end would keep the buttons
// hidden. On a phone the panel is 290 by 110: a 90 pixel picture at 10 and text from 110, 170
// wide.
void CallView::layoutStacked()
{
    thumbnail_ = false;
    const QSize size = stackedSize();
    resize(size);
    const int h = size.height();
    imageBackground_->setGeometry(0, 0, size.width(), h);
    imageBackground_->show();
    slideStripe_->hide();
    statusView_->hide();
    personImage_->setGeometry(10, 10, h - 20, h - 20);
    personImage_->show();
    const int x = h;
    callPerson_->setGeometry(x, 10, size.width() - x - 10, 22);
    callPerson_->show();
    callLabel_->setGeometry(x, 34, size.width() - x - 10, 20);
    callLabel_->show();
    callTime_->setGeometry(x, 54, 80, 20);
    // A finished call keeps its time in sight; one that was not answered has no ticks and shows
    // none.
    callTime_->setVisible(int(state_) <= int(CallViewState::RemoteHold) || ticks_ > 0);
    // The left button, then the two places the main and the right button exchange.
    const int y = h - 48;
    left_->move(size.width() - 150, y);
    right_->move(size.width() - 100, y);
    cancel_->move(size.width() - 50, y);
    badge_->move(personImage_->geometry().right() - badge_->width() * 3 / 4, personImage_->y() - badge_->height() / 4);
    // Comes after the moves, because the exchange of the main and right buttons compares where
    // they stand now.
    recalculateButtonsVisible();
}

// Everything is measured from p. For 130 the panel is 170 by 300, the backdrop 130 by 170 and the
// button row starts at 246; thirteenths of p come out whole there.
void CallView::layoutFront(int p)
{
    thumbnail_ = false;
    const int w = p + 40;
    resize(w, 2 * p + 40);
    // The state label stands above the picture, inside the panel; it and the name may use the
    // panel's width right of the picture's left edge, so that a status code or an address fits.
    callLabel_->setGeometry(20, 0, w - 24, 25);
    callLabel_->show();
    const int top = 30;
    imageBackground_->setGeometry(20, top, p, 17 * p / 13);
    imageBackground_->show();
    personImage_->setGeometry(20, top, p, p);
    personImage_->show();
    slideStripe_->setGeometry(8 * p / 13 + 20, top + 2 * p / 13, 5 * p / 13, p);
    slideStripe_->show();
    // Lowered in this order, the background ends up undermost, with the stripe just above it and
    // the rest on top.
    slideStripe_->lower();
    imageBackground_->lower();
    statusView_->hide();
    QFont name = callPerson_->font();
    name.setPixelSize(widgets::Environment::isTablet() ? 26 : 15);
    callPerson_->setFont(name);
    callPerson_->setGeometry(30, top + int(15.5 * p / 13), w - 34, 25);
    callPerson_->show();
    QFont time = callTime_->font();
    time.setPixelSize(int(name.pixelSize() * 0.8));
    callTime_->setFont(time);
    callTime_->setGeometry(30, top + int(17.5 * p / 13), p, 25);
    const bool running = int(state_) <= int(CallViewState::RemoteHold);
    callTime_->setVisible(running || callTime_->text() != QLatin1String("00:00"));
    const int y = top + 22 * p / 13 - 18 + 14;
    left_->move(0, y);
    cancel_->move(w / 4, y);
    left_->setEnabled(true);
    cancel_->setEnabled(true);
    right_->move(w / 2, y);
    badge_->move(personImage_->geometry().right() - badge_->width() * 3 / 4, personImage_->y() - badge_->height() / 4);
    recalculateButtonsVisible();
}

// Sets the flag before anything else can recalculate, so a state change in the strip does not
// bring the buttons out. The sizes are the same as in the frames placeThumbnail() gives.
void CallView::layoutThumbnail()
{
    const bool tablet = widgets::Environment::isTablet();
    thumbnail_ = true;
    resize(tablet ? QSize(100, 130) : QSize(80, 90));
    imageBackground_->hide();
    slideStripe_->hide();
    statusView_->hide();
    personImage_->setGeometry(tablet ? QRect(5, 5, 90, 90) : QRect(10, 5, 60, 60));
    QFont name = callPerson_->font();
    name.setPixelSize(tablet ? 16 : 13);
    callPerson_->setFont(name);
    callPerson_->setGeometry(tablet ? QRect(5, 95, 90, 32) : QRect(5, 67, 70, 20));
    callTime_->hide();
    callLabel_->hide();
    for (QPushButton* button : {left_, right_, cancel_}) {
        button->hide();
        button->setEnabled(false);
    }
    left_->move(0, tablet ? 90 : 70);
    right_->move(25, tablet ? 90 : 70);
    cancel_->move(50, tablet ? 90 : 70);
    badge_->move(personImage_->geometry().right() - badge_->width() * 3 / 4, personImage_->y() - badge_->height() / 4);
}

} // namespace calling_ui

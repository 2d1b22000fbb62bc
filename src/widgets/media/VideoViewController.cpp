/*
 * Plays one movie under two control panels and keeps sliders, labels and button in step with the
 * player. The first show loads the player and starts it; from then on a repeating timer copies the
 * position to the controls and notices the end of the movie, while a single-shot timer hides the
 * panels after a spell without use. Dragging the position slider pauses playback, and wasPlaying_
 * remembers whether to resume on release. Without a player the controls still work but move
 * nothing.
 */
#include "widgets/media/VideoViewController.h"

#include "widgets/media/AudioDevices.h"
#include "widgets/media/MediaImages.h"
#include "widgets/media/MediaTime.h"
#include "widgets/media/MoviePlayer.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace widgets {

namespace {

// A control panel: rounded, white border, over a half-transparent white gradient.
class Panel : public QWidget {
public:
    Panel(int radius, QWidget* parent)
        : QWidget(parent)
        , radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient spans the present height, so it is built anew at each paint.
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.5f));
        fill.setColorAt(1, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.5f));
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(fill);
        // A pen one pixel wide is centred on its path. The inset of half a pixel keeps the whole
        // border inside: at 300x36 the path runs from 0.5 to 299.5 across and from 0.5 to 35.5
        // down.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    int radius;
};

// Laid over the movie, so that a tap anywhere on it reaches the screen.
class TapOverlay : public QWidget {
public:
    TapOverlay(QWidget* parent, std::function<void()> tapped)
        : QWidget(parent)
        , tapped(std::move(tapped))
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            tapped();
    }

private:
    std::function<void()> tapped;
};

QLabel* timeLabel(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("0:00"), parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setMinimumWidth(44);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setOpacity(QWidget* view, double opacity)
{
    // The effect is made on the first call and reused after that; the view owns it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

VideoViewController::VideoViewController(const QUrl& pathUrl, QWidget* parent)
    : QWidget(parent)
    , pathUrl_(pathUrl)
{
    setObjectName(QStringLiteral("VideoViewController"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    movieView = new QWidget(this);
    movieView->setObjectName(QStringLiteral("movieView"));

    topView = new Panel(3, this);
    topView->setObjectName(QStringLiteral("topView"));
    auto* top = new QHBoxLayout(topView);
    top->setContentsMargins(6, 4, 6, 4);
    currentTimeLabel = timeLabel(topView);
    wholeTimeLabel = timeLabel(topView);
    timeSlider = new QSlider(Qt::Horizontal, topView);
    timeSlider->setObjectName(QStringLiteral("timeSlider"));
    // The slider cannot move until setVideoDuration() learns the length and sets the maximum.
    timeSlider->setRange(0, 0);
    top->addWidget(currentTimeLabel);
    top->addWidget(timeSlider, 1);
    top->addWidget(wholeTimeLabel);

    bottomView = new Panel(5, this);
    bottomView->setObjectName(QStringLiteral("bottomView"));
    auto* bottom = new QHBoxLayout(bottomView);
    bottom->setContentsMargins(8, 4, 8, 4);
    stopButton = new QPushButton(bottomView);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setFlat(true);
    stopButton->setFixedSize(40, 40);
    stopButton->setIconSize(QSize(32, 32));
    soundSlider = new QSlider(Qt::Horizontal, bottomView);
    soundSlider->setObjectName(QStringLiteral("soundSlider"));
    soundSlider->setRange(0, 100);
    // Set before the valueChanged connection below, so this first value does not run
    // volumeChanged().
    soundSlider->setValue(100);
    bottom->addWidget(stopButton);
    bottom->addWidget(soundSlider, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &VideoViewController::updateTimeSlider);
    viewTimer_ = new QTimer(this);
    // Fires once per start, so the panels hide when no use has restarted it for kAutoHideMs.
    viewTimer_->setSingleShot(true);
    viewTimer_->setInterval(kAutoHideMs);
    connect(viewTimer_, &QTimer::timeout, this, &VideoViewController::hideControlView);

    connect(stopButton, &QPushButton::clicked, this, &VideoViewController::playStopVideo);
    connect(timeSlider, &QSlider::sliderPressed, this, &VideoViewController::touchDownTimeSlider);
    // sliderMoved comes from dragging, unlike valueChanged, so the position that
    // updateTimeSlider() writes does not seek the player back to a whole second.
    connect(timeSlider, &QSlider::sliderMoved, this, &VideoViewController::timeSliderValueChanged);
    connect(timeSlider, &QSlider::sliderReleased, this, &VideoViewController::touchUpTimeSlider);
    // The slider's 0 to 100 becomes the player's 0 to 1, so 50 gives 0.5. A volume set before
    // loading is picked up in loadView().
    connect(soundSlider, &QSlider::valueChanged, this, [this](int value) {
        if (player_)
            player_->setVolume(value / 100.0);
        volumeChanged();
    });

    setButtonImage(QStringLiteral("pause_icon_active"));
    resize(320, 480);
}

// The player is destroyed as a member, before the child widgets. Its view was reparented to
// movieView in loadView() and is deleted with it.
VideoViewController::~VideoViewController()
{
    disableTimer();
    disableViewTimer();
    if (player_)
        player_->stop();
}

void VideoViewController::loadView()
{
    // The owner may load early and the first show loads again, so a second call must not make
    // another player or overlay. A path set after this point has no effect on the player.
    if (loaded_)
        return;
    loaded_ = true;
    firstStart_ = true;
    if (!pathUrl_.isEmpty()) {
        player_ = AudioDevices::current()->moviePlayer(pathUrl_);
        if (player_) {
            QWidget* picture = player_->view();
            // This passes ownership of the view to movieView; the player no longer deletes it.
            picture->setParent(movieView);
            picture->setGeometry(movieView->rect());
            picture->show();
            player_->setVolume(soundSlider->value() / 100.0);
            connect(player_.get(), &MoviePlayer::durationAvailable, this, &VideoViewController::setVideoDuration);
        }
    }
    // Created after the picture, so it lies above it in movieView and receives the clicks.
    tapOverlay_ = new TapOverlay(movieView, [this] { showOrHideControlView(); });
    tapOverlay_->setGeometry(movieView->rect());
    tapOverlay_->show();
    setButtonImage(QStringLiteral("pause_icon_active"));
    // The panels are siblings of movieView and must lie above it to be seen and to get their own
    // clicks.
    bottomView->raise();
    topView->raise();
    layoutViews();
}

void VideoViewController::layoutViews()
{
    movieView->setGeometry(rect());
    // A resize can come before loadView(), when there is neither player nor overlay.
    if (player_ && player_->view())
        player_->view()->setGeometry(movieView->rect());
    if (tapOverlay_)
        tapOverlay_->setGeometry(movieView->rect());
    const int margin = 10;
    topView->setGeometry(margin, margin, width() - 2 * margin, 36);
    // At 320x480 the top panel is at 10,10 and the bottom one at 10,420 (480 - 10 - 50), both 300
    // wide.
    bottomView->setGeometry(margin, height() - margin - 50, width() - 2 * margin, 50);
}

void VideoViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void VideoViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadView();
    // Playback starts by itself only on the first show; showing the screen again leaves the player
    // as it is.
    if (!firstStart_)
        return;
    firstStart_ = false;
    if (player_) {
        player_->play();
        wasPlaying_ = true;
        resetTimer();
        resetViewTimer();
    }
}

bool VideoViewController::refreshRunning() const { return timer_->isActive(); }

bool VideoViewController::autoHideRunning() const { return viewTimer_->isActive(); }

void VideoViewController::setButtonImage(const QString& name)
{
    stopButtonImage_ = name;
    // "pause_icon" is the paused state: it offers to play.
    stopButton->setIcon(mediaImage(name == QLatin1String("pause_icon") ? QStringLiteral("play_icon") : name));
}

void VideoViewController::setVideoDuration()
{
    if (!player_)
        return;
    const double duration = player_->duration();
    wholeTimeLabel->setText(durationText(duration));
    // The slider counts whole seconds, rounded down like the label: a length of 75.9 gives a
    // maximum of 75 beside "1:15".
    timeSlider->setMaximum(int(std::floor(duration)));
    resetTimer();
}

void VideoViewController::updateTimeSlider()
{
    if (!player_)
        return;
    const double now = player_->currentPlaybackTime();
    timeSlider->setValue(int(now));
    currentTimeLabel->setText(durationText(now));
    // The end of the movie is noticed here, by polling: a player that is not playing while this
    // timer runs is taken as finished and rewound to the start. Code that pauses must therefore
    // stop the timer first, or the next tick would lose the position.
    if (!player_->isPlaying()) {
        disableTimer();
        wasPlaying_ = false;
        timeSlider->setValue(0);
        currentTimeLabel->setText(durationText(0));
        player_->setCurrentPlaybackTime(0);
        setButtonImage(QStringLiteral("pause_icon"));
    }
}

void VideoViewController::playStopVideo()
{
    // Using the button counts as activity and restarts the countdown, even without a player.
    resetViewTimer();
    if (!player_)
        return;
    if (player_->isPlaying()) {
        // Stopped before pausing, so that no tick mistakes the pause for the end and rewinds.
        disableTimer();
        player_->pause();
        wasPlaying_ = false;
        setButtonImage(QStringLiteral("pause_icon"));
    } else {
        resetTimer();
        player_->play();
        wasPlaying_ = true;
        updateTimeSlider();
        setButtonImage(QStringLiteral("pause_icon_active"));
    }
}

void VideoViewController::stopVideo()
{
    if (player_)
        player_->stop();
    wasPlaying_ = false;
    setButtonImage(QStringLiteral("pause_icon"));
}

void VideoViewController::touchDownTimeSlider()
{
    // Both timers stop during a drag: the refresh would fight the user's hand or rewind the paused
    // movie, and the panels must not vanish under it. wasPlaying_ is left alone, so that
    // touchUpTimeSlider() knows whether to resume.
    disableTimer();
    disableViewTimer();
    if (player_)
        player_->pause();
}

void VideoViewController::timeSliderValueChanged(int seconds)
{
    // The refresh timer is off during a drag, so the label is updated here.
    currentTimeLabel->setText(durationText(seconds));
    if (player_)
        player_->setCurrentPlaybackTime(seconds);
}

void VideoViewController::touchUpTimeSlider()
{
    // A movie that was paused before the drag stays paused at its new position.
    if (!wasPlaying_)
        return;
    resetTimer();
    resetViewTimer();
    if (player_)
        player_->play();
}

void VideoViewController::showOrHideControlView()
{
    // Taps are ignored while a change is under way, or while a caller holds it off with
    // setChanging(true).
    if (changing_)
        return;
    // isHidden() tells whether the panel itself was hidden, so the answer does not depend on the
    // whole screen being visible.
    if (bottomView->isHidden())
        showControlView();
    else
        hideControlView();
}

void VideoViewController::setPanelsOpacity(double opacity)
{
    for (QWidget* view : {bottomView, topView})
        setOpacity(view, opacity);
}

void VideoViewController::showControlView()
{
    showing_ = true;
    changing_ = true;
    disableViewTimer();
    bottomView->show();
    topView->show();
    setPanelsOpacity(1.0);
    changing_ = false;
    // Each showing starts a full countdown before the panels hide again.
    resetViewTimer();
}

void VideoViewController::hideControlView()
{
    showing_ = false;
    changing_ = true;
    disableViewTimer();
    setPanelsOpacity(0.0);
    bottomView->hide();
    changing_ = false;
}

// Changing the volume counts as use, so it brings hidden panels back and restarts their countdown.
void VideoViewController::volumeChanged() { showControlView(); }

// Starting a running timer begins its interval again, so the next refresh comes kRefreshMs after
// the latest call.
void VideoViewController::resetTimer() { timer_->start(); }

void VideoViewController::disableTimer() { timer_->stop(); }

// The countdown runs from the latest use: panels shown at 0 s and a button press at 3 s make them
// hide at 8 s.
void VideoViewController::resetViewTimer() { viewTimer_->start(); }

void VideoViewController::disableViewTimer() { viewTimer_->stop(); }

} // namespace widgets

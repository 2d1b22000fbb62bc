/*
 * Shows two screens over one AudioRecorder: one records a note, previews it and hands it to the
 * delegate, the other plays an existing file. Both share the panel, the buttons and a single
 * timer, which startTimer connects to either the recording or the playback tick. The result goes
 * to the delegate as the file's URL, or as an empty URL when there is nothing to send or the user
 * cancelled. Files to be played pass through prepareVoiceFile first, which turns an AMR file into
 * a WAV at the same path, either on the caller's thread or on a pool thread that posts the result
 * back.
 */
#include "widgets/media/AudioRecorderViewController.h"

#include "core/GuiThread.h"
#include "core/Log.h"
#include "platform/Paths.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/MediaImages.h"
#include "widgets/media/MediaTime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

namespace widgets {

namespace {

// The rounded panel behind the labels and the microphone.
class RecordingBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, QColor(0x2a, 0x5d, 0x9f));
        // The two stops at 0.25 and 0.26 make the change from blue to grey nearly a hard edge: on
        // a panel 216 high it falls between about 54 and 56. The blue part lies behind the top
        // label.
        fill.setColorAt(0.25, QColor(0x2a, 0x5d, 0x9f));
        fill.setColorAt(0.26, QColor(0xee, 0xee, 0xee));
        fill.setColorAt(1, QColor(0xd8, 0xd8, 0xd8));
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.setBrush(fill);
        // The half-pixel inset puts the middle of the one-pixel pen on pixel centres and keeps the
        // outline inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The size is applied in pixels, despite the parameter's name, so the text fits the fixed pixel
// geometry used in buildView.
QLabel* clearLabel(QWidget* parent, const QString& text, const QColor& color, int pointSize)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(pointSize);
    label->setFont(font);
    return label;
}

QPushButton* iconButton(QWidget* parent, const QString& name, const QString& image)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(30, 30);
    button->setIconSize(QSize(30, 30));
    button->setIcon(mediaImage(image));
    return button;
}

// Holds the one converter shared by all playback screens. It stays empty until setAmrConverter is
// called, and prepareVoiceFile checks for that.
AudioPlaybackViewController::AmrConverter& amrConverter()
{
    static AudioPlaybackViewController::AmrConverter converter;
    return converter;
}

} // namespace

AudioRecorderViewController::AudioRecorderViewController(const QUrl& fileURL, QWidget* parent)
    : QWidget(parent)
    , audioRecorder_(std::make_unique<AudioRecorder>(fileURL))
    , fileName_(QFileInfo(fileURL.toLocalFile()).fileName())
{
    setObjectName(QStringLiteral("AudioRecorderViewController"));
    // The popup's dimmed backdrop, under white buttons.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    setPalette(palette);
    audioRecorder_->setDelegate(this);
    // No slot is connected yet: startTimer attaches the tick for whichever activity is running.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    buildView();
}

AudioRecorderViewController* AudioRecorderViewController::initWithFileName(const QString& fileName, QWidget* parent)
{
    const QString documents = platform::Paths::documents();
    if (!QDir().mkpath(documents))
        LOGE("Create directory error: %@", documents);
    // The name is appended without a separator, so it has to begin with a slash, as those from
    // newVoiceNoteName do.
    return new AudioRecorderViewController(QUrl::fromLocalFile(documents + fileName), parent);
}

AudioRecorderViewController* AudioRecorderViewController::initWithFileURL(const QUrl& fileURL, QWidget* parent)
{
    return new AudioRecorderViewController(fileURL, parent);
}

// Builds the name from the current seconds and a random number, both in hex, so that two notes
// made in the same second rarely collide. The number runs from 0 to 65534, and 255 appears as
// "ff".
QString AudioRecorderViewController::newVoiceNoteName()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const quint32 random = QRandomGenerator::global()->bounded(65535u);
    return QStringLiteral("/%1-%2.wav").arg(now, 0, 16).arg(random, 0, 16);
}

AudioRecorderViewController::~AudioRecorderViewController()
{
    stopTimer();
    delegate_ = nullptr;
    // The recorder is destroyed after this body has run, so it must no longer hold a pointer to
    // this screen.
    audioRecorder_->setDelegate(nullptr);
}

void AudioRecorderViewController::buildView()
{
    const bool tablet = Environment::isTablet();
    background_ = new RecordingBackground(this);
    background_->setObjectName(QStringLiteral("recording_bg"));
    background_->resize(tablet ? QSize(175, 310) : QSize(120, 216));
    const int width = background_->width();

    topLabel = clearLabel(background_, localized("Record\nvoice note"), Qt::white, tablet ? 16 : 14);
    topLabel->setGeometry(0, 5, width, tablet ? 50 : 35);
    mic_ = new QLabel(background_);
    mic_->setObjectName(QStringLiteral("mic"));
    const QRect mic = tablet ? QRect(width / 2 - 62, 50, 124, 164) : QRect(width / 2 - 40, 35, 80, 107);
    mic_->setGeometry(mic);
    mic_->setPixmap(mediaImage(QStringLiteral("mic")).pixmap(mic.size()));
    mic_->setAlignment(Qt::AlignCenter);
    bottomLabel = clearLabel(background_, localized("recording"), Qt::darkGray, tablet ? 16 : 14);
    bottomLabel->setGeometry(0, tablet ? mic.bottom() + 1 : mic.bottom() + 16, width, tablet ? 30 : 15);
    recordTimeLabel = clearLabel(background_, QString(), Qt::darkGray, tablet ? 18 : 16);
    recordTimeLabel->setObjectName(QStringLiteral("recordTimeLabel"));
    // QRect::bottom() is the last row inside, hence the +1. On the phone the microphone ends at
    // row 141, the bottom label takes 157 to 171, and the time starts at 182, which leaves it
    // inside the panel's 216.
    const int timeTop = bottomLabel->geometry().bottom() + 1 + (tablet ? 0 : 10);
    recordTimeLabel->setGeometry(0, timeTop, width, tablet ? 40 : 20);
    showTime(0, true);

    stopButton = iconButton(this, QStringLiteral("stopButton"), QStringLiteral("record_icon_active"));
    playButton = iconButton(this, QStringLiteral("playButton"), QStringLiteral("play_icon"));
    sendButton = iconButton(this, QStringLiteral("sendButton"), QStringLiteral("send_icon"));
    playImage_ = QStringLiteral("play_icon");
    // The stop and play buttons share one place in layoutView, so one is hidden whenever the other
    // is shown.
    stopButton->hide();
    connect(stopButton, &QPushButton::clicked, this, [this] { stopButtonPressed(); });
    connect(playButton, &QPushButton::clicked, this, [this] { playButtonPressed(); });
    connect(sendButton, &QPushButton::clicked, this, [this] { sendButtonPressed(); });
    resize(tablet ? QSize(320, 760) : QSize(240, 480));
    layoutView();
}

// Places the panel above the middle and the buttons under its lower corners. On a 240 by 480 phone
// view the centre is (120, 140), the panel lands at (60, 32), and the buttons sit at y 263 with x
// 45 and 165, each 30 wide and centred on a panel edge.
void AudioRecorderViewController::layoutView()
{
    // A resize can arrive before buildView has made the children.
    if (!background_)
        return;
    const bool tablet = Environment::isTablet();
    const QSize bg = background_->size();
    const QPoint centre(width() / 2, height() / 2 - (tablet ? 200 : 100));
    // Kept inside the view when it is smaller than the phone's screen.
    background_->move(centre.x() - bg.width() / 2, qMax(0, centre.y() - bg.height() / 2));
    const QRect frame = background_->geometry();
    const int top = frame.bottom() + 1 + 15;
    stopButton->move(frame.left() - 15, top);
    playButton->move(frame.left() - 15, top);
    sendButton->move(frame.right() + 1 - 15, top);
}

void AudioRecorderViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutView();
}

void AudioRecorderViewController::showTime(double elapsed, bool withTotal)
{
    const QString text = durationText(elapsed);
    recordTimeLabel->setText(withTotal ? QStringLiteral("%1/%2").arg(text, durationTime_) : text);
}

void AudioRecorderViewController::setPlayImage(const QString& name)
{
    playImage_ = name;
    playButton->setIcon(mediaImage(name));
}

bool AudioRecorderViewController::timerRunning() const { return timer_->isActive(); }

// Drops the earlier tick before connecting the new one, so that recording and playback never tick
// together. The tick also runs once right away; otherwise the label would keep its old text for
// the first second.
void AudioRecorderViewController::startTimer(void (AudioRecorderViewController::*tick)())
{
    stopTimer();
    connect(timer_, &QTimer::timeout, this, tick);
    timer_->start();
    (this->*tick)();
}

void AudioRecorderViewController::stopTimer()
{
    timer_->stop();
    // Stopping the timer alone would leave the old tick connected, and it would fire beside the
    // next one.
    disconnect(timer_, &QTimer::timeout, this, nullptr);
}

void AudioRecorderViewController::startRecording()
{
    isPlaying_ = false;
    stopButton->show();
    playButton->hide();
    sendButton->hide();
    recordDuration_ = 0;
    showTime(0, false);
    audioRecorder_->startRecording();
    // Asked of the recorder, since its startRecording returns nothing. The answer is kept for
    // sendButtonPressed, which must not offer a file that was not written.
    couldRecord_ = audioRecorder_->isRecording();
    if (!couldRecord_) {
        LOGE("voice note: recording %@ could not start", fileName_);
        showMediaAlert(localized("Can't record sound."));
    }
    startTimer(&AudioRecorderViewController::recordTimerFire);
}

// The time comes from the samples written, so it stays at 0 while nothing is captured. The limit
// is checked once per tick, so a note can run past it by about a second.
void AudioRecorderViewController::recordTimerFire()
{
    recordDuration_ = audioRecorder_->recordedSeconds();
    showTime(recordDuration_, false);
    if (recordDuration_ >= kMaxRecordSeconds)
        stopRecording();
}

void AudioRecorderViewController::stopButtonPressed()
{
    stopButton->hide();
    playButton->show();
    stopRecording();
}

// Used by both the stop button and the time limit, so it sets all the buttons itself. The total is
// the length seen at the last tick, and it has to be in durationTime_ before showTime puts it
// after the slash.
void AudioRecorderViewController::stopRecording()
{
    stopTimer();
    sendButton->show();
    playButton->show();
    stopButton->hide();
    durationTime_ = durationText(recordDuration_);
    showTime(0, true);
    audioRecorder_->stopRecording();
}

void AudioRecorderViewController::playButtonPressed()
{
    if (isPlaying_)
        stopPlaying();
    else
        startPlaying();
}

void AudioRecorderViewController::startPlaying()
{
    // Nothing was recorded, so there is nothing to play and the button keeps its play icon.
    if (recordDuration_ == 0)
        return;
    isPlaying_ = true;
    setPlayImage(QStringLiteral("stop_icon"));
    // The label says what the screen is doing: a note played back is not being recorded.
    bottomLabel->setText(localized("playing"));
    startTimer(&AudioRecorderViewController::playTimerFire);
    audioRecorder_->startPlaying();
}

void AudioRecorderViewController::playTimerFire() { showTime(audioRecorder_->playedSeconds(), true); }

// Runs when the user stops and also when the note ends by itself, through didStopPlaying. In the
// second case the recorder is no longer playing, and its stopPlaying returns without doing
// anything.
void AudioRecorderViewController::stopPlaying()
{
    stopTimer();
    setPlayImage(QStringLiteral("play_icon"));
    audioRecorder_->stopPlaying();
    showTime(0, true);
    isPlaying_ = false;
    bottomLabel->setText(idleText());
}

// The text to restore once a playback ends; the playback screen has its own.
QString AudioRecorderViewController::idleText() const { return localized("recording"); }

void AudioRecorderViewController::didStopPlaying() { stopPlaying(); }

void AudioRecorderViewController::sendButtonPressed()
{
    // A recorder that never ran wrote no file: nothing to send.
    const QUrl url = couldRecord_ ? audioRecorder_->fileURL() : QUrl();
    if (delegate_)
        delegate_->audioRecorderViewController(this, url);
}

// Deletes the recorded file, finishing a running recording first, and reports an empty URL to the
// delegate.
void AudioRecorderViewController::cancelButtonPressed()
{
    stopTimer();
    audioRecorder_->cancelRecording();
    if (delegate_)
        delegate_->audioRecorderViewController(this, QUrl());
}

// A hidden screen neither records nor plays on. A running recording is finished properly and its
// file kept, unlike on cancel.
void AudioRecorderViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopTimer();
    audioRecorder_->stop();
}

// The playback screen.

void AudioPlaybackViewController::setAmrConverter(AmrConverter converter) { amrConverter() = std::move(converter); }

AudioPlaybackViewController::AudioPlaybackViewController(const QUrl& fileURL, double duration, QWidget* parent)
    : AudioRecorderViewController(fileURL, parent)
    , cachedDuration_(duration)
{
    setObjectName(QStringLiteral("AudioPlaybackViewController"));
    prepareToAppear();
}

namespace {

// What became of a voice file on its way to the player.
struct VoiceFile {
    // The outcome starts as CannotOpen, so success has to be stated explicitly.
    enum Outcome { Ready, Corrupted, CannotOpen } outcome = CannotOpen;
    double duration = 0;
};

// Reads the voice file and converts an AMR file to WAV in its place. No widgets: it runs on a
// worker thread for the asynchronous open. One file at a time, so that a second open of the same
// note waits for the first conversion and then finds the WAV.
VoiceFile prepareVoiceFile(const QString& path)
{
    static std::mutex oneAtATime;
    std::lock_guard guard(oneAtATime);
    auto audio = readWavFile(path);
    if (!audio) {
        LOGI("Need to convert amr to pcm");
        QString temp = path;
        temp.replace(QLatin1String(".wav"), QLatin1String("_temp.wav"));
        // A path without ".wav" is unchanged by the replacement, and the converter would then
        // write over its own source. "note.wav" gives "note_temp.wav", and "note" gives
        // "note_temp.wav" as well.
        if (temp == path)
            temp += QLatin1String("_temp.wav");
        const qint64 size = QFileInfo(path).size();
        // Stays at failure unless the converter ran and returned 0, so a file that is too large
        // and a missing converter end in the same branch as a failed conversion.
        int result = 1;
        if (size > AudioPlaybackViewController::kMaxVoiceFileBytes)
            LOGE("voice file %@ is too large to convert (%@ bytes)", path, QString::number(size));
        else if (!amrConverter())
            LOGE("no AMR converter for %@", path);
        else
            result = amrConverter()(path, temp);
        // A file of nothing but a cut first frame converts to silence of no length.
        std::optional<PcmAudio> converted;
        if (result == 0)
            converted = readWavFile(temp);
        // The source file has not been touched yet, so removing the temporary one restores the
        // state before the call.
        if (!converted || converted->pcm.isEmpty()) {
            QFile::remove(temp);
            LOGE("File is corrupted!");
            return {VoiceFile::Corrupted};
        }
        // The AMR original goes only once the WAV has taken its place.
        const QString original = path + QLatin1String(".amr-original");
        // QFile::rename does not overwrite an existing file, so a leftover from an earlier run
        // would block the move below.
        QFile::remove(original);
        // The second rename is tried only when the first worked. If the second fails, the original
        // sits under its side name and is moved back; if the first fails, it never left its place.
        if (!QFile::rename(path, original) || !QFile::rename(temp, path)) {
            LOGE("voice file: cannot move %@ to %@", temp, path);
            if (QFile::exists(original))
                QFile::rename(original, path);
            QFile::remove(temp);
        } else {
            QFile::remove(original);
        }
        // Read again from the final path, which also covers a failed move: the restored AMR file
        // is not a readable WAV and ends as CannotOpen.
        audio = readWavFile(path);
        if (!audio) {
            LOGE("Can't open sound: %@", path);
            return {VoiceFile::CannotOpen};
        }
    }
    return {VoiceFile::Ready, audio->durationSec()};
}

} // namespace

// Turns an outcome into a screen, or into an alert and null. It creates widgets, so it belongs on
// the main thread. The outcome travels as an int because VoiceFile is local to this source file.
AudioPlaybackViewController* AudioPlaybackViewController::screenFor(const QString& path, int outcome, double duration,
                                                                    QWidget* parent)
{
    switch (outcome) {
    case VoiceFile::Ready: return new AudioPlaybackViewController(QUrl::fromLocalFile(path), duration, parent);
    case VoiceFile::Corrupted: showMediaAlert(localized("File is corrupted.")); break;
    default: showMediaAlert(localized("Can't open sound.")); break;
    }
    return nullptr;
}

// Converts on the calling thread, so the interface stands still until a long AMR file is done;
// openWithFileName does the same work on a pool thread.
AudioPlaybackViewController* AudioPlaybackViewController::initWithFileName(const QString& path, QWidget* parent)
{
    const VoiceFile file = prepareVoiceFile(path);
    return screenFor(path, file.outcome, file.duration, parent);
}

void AudioPlaybackViewController::openWithFileName(const QString& path, QObject* context, Opened done, QWidget* parent)
{
    core::assertGuiThread("AudioPlaybackViewController::openWithFileName");
    const QPointer<QObject> receiver(context);
    const QPointer<QWidget> owner(parent);
    // Once on the other side, a null owner could mean either no parent was given or the parent has
    // been deleted. Only this flag tells the two apart.
    const bool parented = parent != nullptr;
    QThreadPool::globalInstance()->start([path, receiver, owner, parented, done = std::move(done)] {
        const VoiceFile file = prepareVoiceFile(path);
        // The worker hands over just the outcome and the duration; the screen or alert is made in
        // the posted call. done gets null when the file could not be opened.
        core::postToReceiver(receiver, QCoreApplication::instance(), [path, owner, parented, file, done] {
            // A parent that went away meanwhile takes the screen with it: nothing is shown.
            if (parented && !owner)
                return;
            done(screenFor(path, file.outcome, file.duration, owner.data()));
        });
    });
}

QString AudioPlaybackViewController::idleText() const { return localized("voice note"); }

// Puts the screen in its resting state, with nothing to send or stop. The total is set before
// showTime, which reads it.
void AudioPlaybackViewController::prepareToAppear()
{
    sendButton->hide();
    bottomLabel->setText(idleText());
    durationTime_ = durationText(cachedDuration_);
    showTime(0, true);
    playButton->show();
    stopButton->hide();
}

void AudioPlaybackViewController::showEvent(QShowEvent* event)
{
    AudioRecorderViewController::showEvent(event);
    // A screen shown again during a playback keeps its running time and its label.
    if (!isPlaying_)
        prepareToAppear();
}

void AudioPlaybackViewController::startPlaying()
{
    // The negated comparison also refuses NaN, not just zero and negative lengths.
    if (!(cachedDuration_ > 0))
        return;
    isPlaying_ = true;
    // The base class refuses to play while recordDuration_ is 0, and nothing is recorded on this
    // screen, so the known length stands in for it.
    recordDuration_ = cachedDuration_;
    setPlayImage(QStringLiteral("stop_icon"));
    AudioRecorderViewController::startPlaying();
}

void AudioPlaybackViewController::stopPlaying()
{
    isPlaying_ = false;
    setPlayImage(QStringLiteral("play_icon"));
    AudioRecorderViewController::stopPlaying();
}

void AudioPlaybackViewController::playButtonPressed() { AudioRecorderViewController::playButtonPressed(); }

// With no recording to stop here, the stop button toggles playback just as the play button does.
void AudioPlaybackViewController::stopButtonPressed() { playButtonPressed(); }

// Only the playback is stopped: the note existed before this screen, and its file stays. The empty
// URL tells the delegate that there is nothing to send.
void AudioPlaybackViewController::cancelButtonPressed()
{
    stopTimer();
    audioRecorder()->stop();
    if (delegate())
        delegate()->audioRecorderViewController(this, QUrl());
}

} // namespace widgets

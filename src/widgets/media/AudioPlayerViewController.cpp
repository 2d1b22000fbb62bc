/*
 * Plays one track at a time from a list, with the whole track decoded into memory before it
 * starts. Choosing a track drops the old output and loads the new audio; playing then opens an
 * output at pausedAt or resumes a suspended one. The position is taken from the output while there
 * is one and from pausedAt otherwise, and a one-second timer copies it to the label and slider.
 * Holding the slider suspends that copying until release, which turns the slider value back into a
 * sample. The button states are recomputed from playing and the track index after each change.
 */
#include "widgets/media/AudioPlayerViewController.h"

#include "core/Log.h"
#include "platform/Paths.h"
#include "widgets/GUIColorController.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioDevices.h"
#include "widgets/media/MediaImages.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace widgets {

namespace {

// The slider works in thousandths of the track, whatever its length: one step of a 60-second track
// is 60 ms.
constexpr int kSliderSteps = 1000;

QColor topBarColor()
{
    // A colour whose brush has no style counts as not set and falls through to the default blue.
    if (const auto customizer = GUICustomizer::fromRegistry())
        if (const auto colors = customizer->guiColors(); colors && colors->topBarColor.style() != Qt::NoBrush)
            return colors->topBarColor.color();
    return QColor(0x2a, 0x5d, 0x9f);
}

QPushButton* controlButton(QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(44, 44);
    button->setIconSize(QSize(28, 28));
    return button;
}

} // namespace

AudioPlayerViewController::AudioPlayerViewController(const QStringList& tracks, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AudioPlayerViewController"));
    const QColor bar = topBarColor();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tableViewTracks = new QListWidget(this);
    tableViewTracks->setObjectName(QStringLiteral("audioPlayerCell"));
    tableViewTracks->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: 1px solid "
                                                  "rgba(255,255,255,178); color: grey; }"
                                                  "QListWidget::item { background: rgba(255,255,255,178); }"
                                                  "QListWidget::item:selected { background: %1; color: white; }")
                                       .arg(bar.name()));
    connect(tableViewTracks, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectTrack(tableViewTracks->row(item)); });
    layout->addWidget(tableViewTracks, 1);

    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("viewControls"));
    controls->setAutoFillBackground(true);
    QPalette palette = controls->palette();
    palette.setColor(QPalette::Window, bar);
    palette.setColor(QPalette::WindowText, Qt::white);
    controls->setPalette(palette);
    auto* controlsLayout = new QVBoxLayout(controls);
    auto* timeRow = new QHBoxLayout;
    labelCurrentTime = new QLabel(QStringLiteral("00:00"), controls);
    labelDuration = new QLabel(QStringLiteral("00:00"), controls);
    sliderProgress = new QSlider(Qt::Horizontal, controls);
    sliderProgress->setRange(0, kSliderSteps);
    sliderProgress->setTracking(true);
    timeRow->addWidget(labelCurrentTime);
    timeRow->addWidget(sliderProgress, 1);
    timeRow->addWidget(labelDuration);
    controlsLayout->addLayout(timeRow);
    auto* buttons = new QHBoxLayout;
    buttonPrevious = controlButton(controls, QStringLiteral("buttonPrevious"));
    buttonPlay = controlButton(controls, QStringLiteral("buttonPlay"));
    buttonStop = controlButton(controls, QStringLiteral("buttonStop"));
    buttonNext = controlButton(controls, QStringLiteral("buttonNext"));
    for (QPushButton* button : {buttonPrevious, buttonPlay, buttonStop, buttonNext})
        buttons->addWidget(button);
    controlsLayout->addLayout(buttons);
    layout->addWidget(controls);

    connect(buttonPlay, &QPushButton::clicked, this, &AudioPlayerViewController::playOrPauseCurrentTrack);
    connect(buttonStop, &QPushButton::clicked, this, &AudioPlayerViewController::stopCurrentTrack);
    connect(buttonNext, &QPushButton::clicked, this, &AudioPlayerViewController::goToNextTrack);
    connect(buttonPrevious, &QPushButton::clicked, this, &AudioPlayerViewController::goToPreviousTrack);
    connect(sliderProgress, &QSlider::sliderPressed, this, &AudioPlayerViewController::sliderPressed);
    // sliderMoved comes only from the user's dragging. The setValue calls in updateTime therefore
    // do not come back here as seeks.
    connect(sliderProgress, &QSlider::sliderMoved, this, &AudioPlayerViewController::sliderValueChanged);
    connect(sliderProgress, &QSlider::sliderReleased, this, &AudioPlayerViewController::sliderReleased);

    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &AudioPlayerViewController::updateTime);
    // This has to come last: setTracks reaches the timer, the labels, the list and the buttons,
    // which must all exist by then.
    setTracks(tracks);
}

AudioPlayerViewController::~AudioPlayerViewController()
{
    if (output)
        output->stop();
}

AudioPlayerViewController* AudioPlayerViewController::audioPlayerWithTracks(const QStringList& tracks)
{
    return new AudioPlayerViewController(tracks);
}

void AudioPlayerViewController::registerScreen()
{
    ScreenRegistry::registerScreen(QStringLiteral("AudioPlayerViewController"),
                                   [] { return new AudioPlayerViewController(); });
}

// Stops before the list is replaced, then loads the first track without playing it. An empty list
// leaves no audio, a duration of 0 and a disabled slider.
void AudioPlayerViewController::setTracks(const QStringList& tracks)
{
    stopPlaying();
    tracks_ = tracks;
    currentTrackIndex_ = 0;
    updateCurrentTrack();
}

QString AudioPlayerViewController::convertTimeIntervalToString(double seconds)
{
    // Written as a negated comparison so that NaN ends up here too, along with zero and negative
    // values.
    if (!(seconds > 0))
        return QStringLiteral("00:00");
    // Part seconds round up: 74.2 becomes 75 and shows as "01:15", and 3660.5 becomes 3661 and
    // shows as "1:01:01".
    const qint64 s = qint64(std::ceil(seconds));
    const qint64 hours = s / 3600;
    if (hours > 0)
        return QString::asprintf("%lld:%02lld:%02lld", hours, (s / 60) % 60, s % 60);
    return QString::asprintf("%02lld:%02lld", (s / 60) % 60, s % 60);
}

bool AudioPlayerViewController::isPlaying() const { return playing; }

double AudioPlayerViewController::duration() const { return audio ? audio->durationSec() : 0.0; }

double AudioPlayerViewController::currentTime() const
{
    if (!audio || audio->rate <= 0)
        return 0.0;
    // A suspended output still answers for its position; pausedAt counts only when no output
    // exists, as after a stop or after a seek while paused.
    const qint64 sample = output ? output->position() : pausedAt;
    return double(sample) / audio->rate;
}

// Loads the track at the current index and rewinds to its start. It clears playing, so a caller
// that wants playback to go on has to remember the flag beforehand and start again. A file that
// cannot be read leaves audio null, which shows as a duration of 00:00.
void AudioPlayerViewController::updateCurrentTrack()
{
    if (output) {
        output->stop();
        output.reset();
    }
    playing = false;
    pausedAt = 0;
    audio.reset();
    if (currentTrackIndex_ >= 0 && currentTrackIndex_ < tracks_.size()) {
        // Only a name inside the Documents folder: no path of the list reaches elsewhere.
        const QString name = QFileInfo(tracks_.at(currentTrackIndex_)).fileName();
        const QString path = QDir(platform::Paths::documents()).filePath(name);
        if (auto read = readWavFile(path))
            audio = std::make_unique<PcmAudio>(std::move(*read));
        else
            LOGE("audio player: track %@ cannot be played", name);
    }
    labelDuration->setText(convertTimeIntervalToString(duration()));
    updateTime();
    reloadList();
    updateButtonsAppearance();
}

void AudioPlayerViewController::reloadList()
{
    tableViewTracks->clear();
    for (const QString& track : tracks_)
        tableViewTracks->addItem(QFileInfo(track).fileName());
    // Setting the row from code does not raise itemClicked, so marking the current track does not
    // start it.
    if (currentTrackIndex_ < tableViewTracks->count())
        tableViewTracks->setCurrentRow(currentTrackIndex_);
}

// Replaces the output with a new one that begins at the given sample. On failure output stays
// null, and startPlaying reads that as not playing.
void AudioPlayerViewController::startOutputAt(qint64 sample)
{
    if (output) {
        output->stop();
        output.reset();
    }
    if (!audio)
        return;
    output = AudioDevices::current()->startOutput(audio->pcm, audio->rate, sample);
    if (!output) {
        LOGE("audio player: no sound output");
        return;
    }
    // Each output is a new object, so the connection is made anew here and disappears with it.
    connect(output.get(), &PcmOutput::finished, this, &AudioPlayerViewController::playbackFinished);
}

void AudioPlayerViewController::playOrPauseCurrentTrack()
{
    if (playing)
        pausePlaying();
    else
        startPlaying();
}

// Resumes a paused output where it was suspended, or opens a new one at pausedAt. Without audio it
// does nothing beyond releasing the slider and refreshing the buttons.
void AudioPlayerViewController::startPlaying()
{
    sliderIsReleased = true;
    if (audio) {
        if (output)
            output->resume();
        else
            startOutputAt(pausedAt);
        playing = output != nullptr;
    }
    if (playing)
        startTimer();
    updateButtonsAppearance();
}

// The output is suspended and kept, which lets startPlaying resume it without loading or seeking.
void AudioPlayerViewController::pausePlaying()
{
    if (output) {
        pausedAt = output->position();
        output->pause();
    }
    playing = false;
    stopTimer();
    updateButtonsAppearance();
}

// Unlike a pause this drops the output and rewinds. Output and pausedAt are cleared before
// updateTime, which would otherwise show the old position instead of 0.
void AudioPlayerViewController::stopPlaying()
{
    if (output) {
        output->stop();
        output.reset();
    }
    playing = false;
    pausedAt = 0;
    stopTimer();
    updateButtonsAppearance();
    updateTime();
}

void AudioPlayerViewController::playbackFinished() { stopPlaying(); }

void AudioPlayerViewController::goToNextTrack()
{
    if (currentTrackIndex_ + 1 < tracks_.size())
        ++currentTrackIndex_;
    // Remembered here because updateCurrentTrack clears playing. On the last track the index stays
    // put, and the same track is loaded again from its start.
    const bool wasPlaying = playing;
    updateCurrentTrack();
    if (wasPlaying)
        startPlaying();
}

void AudioPlayerViewController::goToPreviousTrack()
{
    if (currentTrackIndex_ > 0)
        --currentTrackIndex_;
    const bool wasPlaying = playing;
    updateCurrentTrack();
    if (wasPlaying)
        startPlaying();
}

// Clicking another row loads and plays it; clicking the current row keeps its position and goes on
// from there.
void AudioPlayerViewController::selectTrack(int row)
{
    if (row < 0 || row >= tracks_.size())
        return;
    if (row != currentTrackIndex_) {
        currentTrackIndex_ = row;
        updateCurrentTrack();
    }
    startPlaying();
}

void AudioPlayerViewController::startTimer() { timer->start(); }

void AudioPlayerViewController::stopTimer() { timer->stop(); }

void AudioPlayerViewController::updateTime()
{
    // While the user holds the slider, a timer tick must not pull it back to the playing position.
    if (!sliderIsReleased)
        return;
    const double total = duration();
    sliderProgress->setEnabled(total > 0);
    // At 15 seconds of a 60-second track the slider goes to 250. The check on total avoids
    // dividing by zero when nothing is loaded.
    sliderProgress->setValue(total > 0 ? int(std::lround(currentTime() / total * kSliderSteps)) : 0);
    labelCurrentTime->setText(convertTimeIntervalToString(currentTime()));
}

void AudioPlayerViewController::sliderPressed()
{
    sliderIsReleased = false;
    // Starting an active timer begins its interval again, so the next tick is a full second away.
    if (timer->isActive())
        startTimer();
}

// Previews the time under the thumb without seeking: value 250 of a 60-second track shows "00:15".
// The seek itself waits for sliderReleased.
void AudioPlayerViewController::sliderValueChanged(int value)
{
    labelCurrentTime->setText(convertTimeIntervalToString(duration() * value / kSliderSteps));
}

void AudioPlayerViewController::sliderReleased()
{
    sliderIsReleased = true;
    if (!audio)
        return;
    // Value 250 of a track with 480000 samples gives sample 120000; the byte count is halved
    // because a sample takes two bytes.
    const qint64 sample = qint64(double(sliderProgress->value()) / kSliderSteps * double(audio->pcm.size() / 2));
    pausedAt = sample;
    // An output cannot be moved, so a playing track gets a new one at the sample. A suspended one
    // is dropped, because startPlaying would otherwise resume it at the old place and ignore
    // pausedAt.
    if (playing)
        startOutputAt(sample);
    else if (output) {
        output->stop();
        output.reset();
    }
    updateTime();
}

void AudioPlayerViewController::updateButtonsAppearance()
{
    buttonPlay->setIcon(mediaImage(playing ? QStringLiteral("pause_icon.png") : QStringLiteral("play_icon.png")));
    // Keeps the name of the icon shown as a property, so that it can be read back from the button.
    buttonPlay->setProperty("imageName", playing ? QStringLiteral("pause_icon.png") : QStringLiteral("play_icon.png"));
    buttonStop->setEnabled(playing);
    const int count = int(tracks_.size());
    // With fewer than two tracks both direction buttons are off; otherwise each is off at its own
    // end of the list.
    buttonNext->setEnabled(count >= 2 && currentTrackIndex_ < count - 1);
    buttonPrevious->setEnabled(count >= 2 && currentTrackIndex_ > 0);
    buttonStop->setIcon(mediaImage(QStringLiteral("stop_icon.png"), QStringLiteral("stop_icon_disabled.png")));
    buttonNext->setIcon(mediaImage(QStringLiteral("next_icon.png"), QStringLiteral("next_icon_disabled.png")));
    buttonPrevious->setIcon(
        mediaImage(QStringLiteral("previous_icon.png"), QStringLiteral("previous_icon_disabled.png")));
}

} // namespace widgets

// The voice-note recorder and playback screens over sound devices the test drives, with the
// Documents folder under a non-ASCII data root.
#include "FakeAudioDevices.h"
#include "core/WaitFor.h"

#include "media/AmrNbToWav.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioRecorderViewController.h"
#include "widgets/media/MediaTime.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using widgets::AudioPlaybackViewController;
using widgets::AudioRecorderViewController;

// Collects the answers of both the recorder and the playback screen. An empty URL means the screen
// closed without handing over a file.
struct Delegate : widgets::AudioRecorderViewControllerDelegate {
    void audioRecorderViewController(AudioRecorderViewController*, const QUrl& url) override { urls << url; }
    QList<QUrl> urls;
};

// Sound as 16-bit mono samples at 8000 per second, so seconds(0.5) is 4000 samples or 8000 bytes.
// The cast comes before the doubling, so a fractional length never leaves half a sample.
QByteArray seconds(double length) { return QByteArray(qsizetype(length * 8000) * 2, '\x20'); }

// The fixture redirects everything the screens reach outside themselves: the data root, the sound
// devices, the alerts and the AMR converter. Tests feed sound into the fake input or move the fake
// output, then fire the screen's timer handlers by hand, so lengths come from the samples and not
// from the clock.
class VoiceNoteScreensTest : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("SOFTPHONE_HOME", root.filePath(QStringLiteral("Dätä ünd Tön")).toUtf8());
        widgets::AudioDevices::setCurrent(devices);
        widgets::setMediaAlertSink([this](const QString& title) { alerts << title; });
        // Wraps the real converter in a counter, so tests can tell whether opening a file
        // converted it.
        AudioPlaybackViewController::setAmrConverter([this](const QString& in, const QString& out) {
            ++conversions;
            return media::amrNB_to_wav(in, out);
        });
    }
    void TearDown() override
    {
        // These hooks are shared by the whole process and two of them capture this fixture, so
        // they must be cleared before it is destroyed.
        AudioPlaybackViewController::setAmrConverter({});
        widgets::setMediaAlertSink({});
        widgets::AudioDevices::setCurrent(nullptr);
        qunsetenv("SOFTPHONE_HOME");
    }
    QString documents() const { return root.filePath(QStringLiteral("Dätä ünd Tön/Documents")); }

    // A recorder screen that has recorded that long and been stopped.
    std::unique_ptr<AudioRecorderViewController> recorded(double length)
    {
        std::unique_ptr<AudioRecorderViewController> screen(
            AudioRecorderViewController::initWithFileName(QStringLiteral("/note.wav")));
        screen->setDelegate(&delegate);
        screen->startRecording();
        // The order matters: the input exists only after startRecording(), and the timer handler
        // has to run after the feed to take in the new length before the stop.
        devices->lastInput->feed(seconds(length));
        screen->recordTimerFire();
        screen->stopButtonPressed();
        return screen;
    }

    QString wavFile(const QString& name, double length)
    {
        // The folder is made here because a test may place a file before any screen has been
        // opened.
        QDir().mkpath(documents());
        widgets::ALawWavWriter writer;
        const QString path = QDir(documents()).filePath(name);
        EXPECT_TRUE(writer.open(path));
        EXPECT_TRUE(writer.write(seconds(length)));
        EXPECT_TRUE(writer.close());
        return path;
    }

    QString copyOf(const QByteArray& bytes, const QString& name)
    {
        QDir().mkpath(documents());
        const QString path = QDir(documents()).filePath(name);
        // The file closes when this function returns, so its bytes are written out before the
        // caller opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray amrFixture()
    {
        QFile file(testing_support::sourcePath(QStringLiteral("tests/media/data/tone-1khz.amr")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir root;
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    Delegate delegate;
    QStringList alerts;
    // Counts only conversions through the converter from SetUp(). A test that installs its own
    // converter leaves this at 0.
    int conversions = 0;
};

TEST(VoiceNoteTime, LengthsAreElapsedIntervalsWithHoursWhenThereAreSome)
{
    // Fractions are cut off, not rounded, so 0.9 is still "0:00". Hours appear from 3600 on, which
    // makes 3599 the longest text without them, and a negative length counts as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},   {0.9, "0:00"},   {75, "1:15"},      {83, "1:23"},
        {180, "3:00"}, {3599, "59:59"}, {3725, "1:02:05"}, {-4, "0:00"},
    };
    for (const auto& [length, text] : cases)
        EXPECT_EQ(widgets::durationText(length), QString::fromLatin1(text)) << length;
}

TEST(VoiceNoteName, IsTheTimeAndARandomNumberInHex)
{
    const QString name = AudioRecorderViewController::newVoiceNoteName();
    const auto match = QRegularExpression(QStringLiteral("^/([0-9a-f]+)-([0-9a-f]+)\\.wav$")).match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    // The first group is the current time in seconds since the epoch. The tolerance of 5 covers
    // the time passing between making the name and checking it.
    EXPECT_NEAR(double(match.captured(1).toLongLong(nullptr, 16)), double(QDateTime::currentSecsSinceEpoch()), 5);
    EXPECT_LT(match.captured(2).toLongLong(nullptr, 16), 65535);
}

TEST_F(VoiceNoteScreensTest, RecordsAnALawNoteIntoDocumentsAndHandsItBack)
{
    auto screen = recorded(2);
    const QString path = documents() + QStringLiteral("/note.wav");
    EXPECT_EQ(devices->inputRate, 8000);
    // The screen itself is never shown here, so isVisible() would be false for every button.
    // isVisibleTo() asks whether the button would appear if the screen did.
    EXPECT_TRUE(screen->sendButton->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->playButton->isVisibleTo(screen.get()));
    EXPECT_FALSE(screen->stopButton->isVisibleTo(screen.get()));
    // After the stop the label reads position and total length. During recording it holds the
    // elapsed time alone.
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00/0:02");
    EXPECT_FALSE(screen->timerRunning());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The fields checked sit at fixed offsets in the WAV header: format at 20, channel count at 22
    // and sample rate at 24, all little-endian.
    const QByteArray header = file.read(44);
    ASSERT_EQ(header.size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 20), 6); // A-law
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 24), 8000u);
    const auto audio = widgets::readWavFile(path);
    ASSERT_TRUE(audio);
    // The file holds one A-law byte per sample, but reading it gives 16-bit samples back: 2
    // seconds * 8000 samples * 2 bytes = 32000 bytes.
    EXPECT_EQ(audio->pcm.size(), 2 * 2 * 8000);

    screen->sendButtonPressed();
    ASSERT_EQ(delegate.urls.size(), 1);
    EXPECT_EQ(delegate.urls.first().toLocalFile(), path);
}

TEST_F(VoiceNoteScreensTest, ARecordingEndsByItselfAtThreeMinutes)
{
    std::unique_ptr<AudioRecorderViewController> screen(
        AudioRecorderViewController::initWithFileName(QStringLiteral("/long.wav")));
    screen->startRecording();
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00");
    EXPECT_TRUE(screen->timerRunning());
    // Just short of the limit: 179.5 seconds is cut to "2:59" and the recording goes on.
    devices->lastInput->feed(seconds(179.5));
    screen->recordTimerFire();
    EXPECT_EQ(screen->recordTimeLabel->text(), "2:59");
    EXPECT_TRUE(screen->audioRecorder()->isRecording());
    // Brings the total to exactly 180 seconds. The next timer call must end the recording by
    // itself, leaving the same state as a press on stop.
    devices->lastInput->feed(seconds(0.5));
    screen->recordTimerFire();
    EXPECT_FALSE(screen->audioRecorder()->isRecording());
    EXPECT_FALSE(screen->timerRunning());
    EXPECT_TRUE(screen->sendButton->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00/3:00");
    // The recorder may either destroy its input or keep it stopped. The null check comes first
    // because the guarded pointer is empty in the former case.
    EXPECT_TRUE(devices->lastInput.isNull() || devices->lastInput->stopped);
}

TEST_F(VoiceNoteScreensTest, CancelDeletesTheRecordingAndAnswersNothing)
{
    auto screen = recorded(1);
    const QString path = documents() + QStringLiteral("/note.wav");
    ASSERT_TRUE(QFile::exists(path));
    screen->cancelButtonPressed();
    EXPECT_FALSE(QFile::exists(path));
    // Cancelling still answers the delegate exactly once, so its owner learns that the screen is
    // finished.
    ASSERT_EQ(delegate.urls.size(), 1);
    EXPECT_TRUE(delegate.urls.first().isEmpty());
}

TEST_F(VoiceNoteScreensTest, PlayBeforeAnythingWasRecordedDoesNothing)
{
    std::unique_ptr<AudioRecorderViewController> screen(
        AudioRecorderViewController::initWithFileName(QStringLiteral("/empty.wav")));
    screen->playButtonPressed();
    EXPECT_FALSE(screen->isPlaying());
    // No output may even be opened when there is no recording to play.
    EXPECT_EQ(devices->outputs, 0);
    EXPECT_EQ(screen->playButtonImage(), "play_icon");
}

TEST_F(VoiceNoteScreensTest, PlaybackToTheEndReturnsToTheStart)
{
    auto screen = recorded(2);
    screen->playButtonPressed();
    EXPECT_TRUE(screen->isPlaying());
    EXPECT_EQ(screen->playButtonImage(), "stop_icon");
    EXPECT_EQ(screen->bottomLabel->text(), "playing");
    ASSERT_EQ(devices->outputs, 1);
    // The output position counts samples, so 8000 at 8000 samples a second is one second, shown as
    // "0:01".
    devices->lastOutput->at = 8000;
    screen->playTimerFire();
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:01/0:02");
    // Reaching the end resets the screen through the output's own signal of completion, with no
    // further timer call.
    devices->lastOutput->runToEnd();
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ(screen->playButtonImage(), "play_icon");
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00/0:02");
    EXPECT_EQ(screen->bottomLabel->text(), "recording");
    EXPECT_FALSE(screen->timerRunning());
}

TEST_F(VoiceNoteScreensTest, ARecorderThatCouldNotRecordTellsTheUserAndHandsBackNoFile)
{
    // The fake now has no input to offer, so starting fails. The remaining buttons are pressed
    // anyway to show that each copes with a recorder that never ran.
    devices->input = false;
    std::unique_ptr<AudioRecorderViewController> screen(
        AudioRecorderViewController::initWithFileName(QStringLiteral("/mute.wav")));
    screen->setDelegate(&delegate);
    screen->startRecording();
    EXPECT_EQ(alerts, QStringList{"Can't record sound."});
    screen->recordTimerFire();
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00");
    screen->stopButtonPressed();
    screen->playButtonPressed();
    EXPECT_FALSE(screen->isPlaying());
    // Send has no recording to offer, so it answers with an empty URL and not with the path of a
    // file that has no sound.
    screen->sendButtonPressed();
    ASSERT_EQ(delegate.urls.size(), 1);
    EXPECT_TRUE(delegate.urls.first().isEmpty());
}

TEST_F(VoiceNoteScreensTest, ThePlayerShowsTheLengthAndKeepsTheFileOnCancel)
{
    const QString path = wavFile(QStringLiteral("Grüße.wav"), 83);
    // The playback screen takes a full path, while the recorder takes a name starting with a slash
    // that it places under Documents.
    std::unique_ptr<AudioPlaybackViewController> screen(AudioPlaybackViewController::initWithFileName(path));
    ASSERT_TRUE(screen);
    screen->setDelegate(&delegate);
    EXPECT_EQ(screen->fileName(), "Grüße.wav");
    EXPECT_DOUBLE_EQ(screen->cachedDuration(), 83);
    EXPECT_EQ(screen->recordTimeLabel->text(), "0:00/1:23");
    EXPECT_EQ(screen->bottomLabel->text(), "voice note");
    EXPECT_FALSE(screen->sendButton->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->playButton->isVisibleTo(screen.get()));
    // The note is already a readable WAV file, so it is opened as it is.
    EXPECT_EQ(conversions, 0);

    screen->startPlayback();
    EXPECT_TRUE(screen->isPlaying());
    EXPECT_EQ(screen->bottomLabel->text(), "playing");
    EXPECT_EQ(devices->outputs, 1);
    screen->stopButtonPressed();
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ(screen->bottomLabel->text(), "voice note");
    EXPECT_EQ(screen->playButtonImage(), "play_icon");

    // Unlike the recorder, which deletes its own recording on cancel, the playback screen must
    // leave the file alone.
    screen->cancelButtonPressed();
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_EQ(delegate.urls.size(), 1);
    EXPECT_TRUE(delegate.urls.first().isEmpty());
}

TEST_F(VoiceNoteScreensTest, AnAmrVoiceFileIsConvertedInPlaceOnce)
{
    // The name ends in .wav but the content is AMR, so the need for conversion has to be found
    // from the bytes.
    const QString path = copyOf(amrFixture(), QStringLiteral("amr-note.wav"));
    std::unique_ptr<AudioPlaybackViewController> screen(AudioPlaybackViewController::initWithFileName(path));
    ASSERT_TRUE(screen);
    EXPECT_EQ(conversions, 1);
    EXPECT_GT(screen->cachedDuration(), 0.1);
    EXPECT_TRUE(widgets::readWavFile(path).has_value());
    // The result replaces the original under the same name, and no intermediate file may be left
    // beside it.
    EXPECT_EQ(QDir(documents()).entryList(QDir::Files), QStringList{"amr-note.wav"});

    // The file now holds WAV sound, so a second opening reads it directly and the count stays at
    // 1.
    std::unique_ptr<AudioPlaybackViewController> again(AudioPlaybackViewController::initWithFileName(path));
    ASSERT_TRUE(again);
    EXPECT_EQ(conversions, 1);
    EXPECT_TRUE(alerts.isEmpty());
}

// A converter that holds the conversion until the GUI thread has handled an event posted after it
// began: were the conversion on the GUI thread, that event could only run after it.
struct GatedConverter {
    std::mutex mutex;
    std::condition_variable handled;
    bool eventHandled = false;
    // Atomic because these are written on the converting thread and read by the test on its own.
    std::atomic<bool> ranOnGuiThread{false};
    std::atomic<bool> sawEventWhileConverting{false};

    int operator()(const QString& in, const QString& out)
    {
        ranOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The queued call runs only when the GUI thread returns to its event loop, which in these
        // tests happens inside waitFor().
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                std::lock_guard guard(mutex);
                eventHandled = true;
                handled.notify_all();
            },
            Qt::QueuedConnection);
        {
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping, so an event handled earlier is not missed.
            // The time limit turns a conversion on the GUI thread into a false result, where an
            // endless wait would hang the test.
            sawEventWhileConverting = handled.wait_for(lock, std::chrono::seconds(5), [this] { return eventHandled; });
        }
        return media::amrNB_to_wav(in, out);
    }
};

TEST_F(VoiceNoteScreensTest, AnAmrVoiceFileIsConvertedOffTheGuiThreadAndTheScreenComesBackOnIt)
{
    const QString path = copyOf(amrFixture(), QStringLiteral("big-note.wav"));
    const QString reference = QDir(documents()).filePath(QStringLiteral("reference.pcm"));
    // Converts the note directly, bypassing the hook, to get the expected sound before the
    // original is replaced. The reference is removed afterwards so that the final folder listing
    // holds just the note.
    ASSERT_EQ(media::amrNB_to_wav(path, reference), 0);
    const auto expected = widgets::readWavFile(reference);
    ASSERT_TRUE(expected);
    QFile::remove(reference);

    // Shared ownership keeps the gate alive for the converter on the worker thread as well as for
    // the checks below.
    auto gate = std::make_shared<GatedConverter>();
    AudioPlaybackViewController::setAmrConverter(
        [gate](const QString& in, const QString& out) { return (*gate)(in, out); });
    QObject context;
    std::unique_ptr<AudioPlaybackViewController> screen;
    bool done = false;
    bool doneOnGuiThread = false;
    AudioPlaybackViewController::openWithFileName(path, &context, [&](AudioPlaybackViewController* opened) {
        done = true;
        doneOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The callback receives a raw pointer and takes ownership of the screen.
        screen.reset(opened);
    });
    EXPECT_FALSE(done) << "the caller does not wait for the file";
    ASSERT_TRUE(core_tests::waitFor([&] { return done; }));
    EXPECT_FALSE(gate->ranOnGuiThread);
    EXPECT_TRUE(gate->sawEventWhileConverting) << "the GUI thread handled events during the conversion";
    EXPECT_TRUE(doneOnGuiThread);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->fileName(), QStringLiteral("big-note.wav"));
    const auto converted = widgets::readWavFile(path);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->rate, expected->rate);
    // Comparing the samples, and not just the length, shows that the converted file holds this
    // note's sound in full.
    EXPECT_EQ(converted->pcm, expected->pcm) << "the note's own sound, in place of the AMR file";
    EXPECT_DOUBLE_EQ(screen->cachedDuration(), expected->durationSec());
    EXPECT_EQ(QDir(documents()).entryList(QDir::Files), QStringList{"big-note.wav"});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(VoiceNoteScreensTest, AnOpenWhoseConversationWentAwayShowsNothing)
{
    const QString path = copyOf(amrFixture(), QStringLiteral("gone.wav"));
    auto gate = std::make_shared<GatedConverter>();
    std::atomic<bool> converted{false};
    // The flag is set only after the conversion returns, so waiting for it means the converted
    // sound has been produced, though the worker may still be finishing.
    AudioPlaybackViewController::setAmrConverter([gate, &converted](const QString& in, const QString& out) {
        const int result = (*gate)(in, out);
        converted = true;
        return result;
    });
    auto context = std::make_unique<QObject>();
    bool called = false;
    AudioPlaybackViewController::openWithFileName(path, context.get(), [&](AudioPlaybackViewController* opened) {
        called = true;
        // Were the callback wrongly called, the screen would be its to free. The check on called
        // then reports the failure without a leak.
        delete opened;
    });
    // The gate holds the worker until the GUI thread handles an event, and that cannot happen
    // before the waitFor() below. The context is therefore gone before the conversion gets going,
    // and the result finds no one to go to.
    context.reset();
    ASSERT_TRUE(core_tests::waitFor([&] { return converted.load(); }));
    // The worker posts its result before it ends; a post made after that is handled after it.
    ASSERT_TRUE(core_tests::waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    bool drained = false;
    // Events posted to the same object are handled in order, so once this one has run, a result
    // posted there earlier has had its turn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(core_tests::waitFor([&] { return drained; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(widgets::readWavFile(path).has_value()) << "the conversion itself is kept";
}

TEST_F(VoiceNoteScreensTest, ACorruptVoiceFileSaysSoOnlyAndStays)
{
    const QByteArray amr = amrFixture();
    // The AMR header "#!AMR\n" is 6 bytes, so 6 + 5 keeps the header and 5 bytes of the first
    // frame, while 4 cuts into the header. The large case adds the whole limit after a header and
    // so exceeds it by 6 bytes.
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut in its first frame", amr.left(6 + 5)},
        {"cut in its header", amr.left(4)},
        {"not sound at all", QByteArray("<html><script>alert(1)</script></html>")},
        {"far too large", QByteArray("#!AMR\n") + QByteArray(AudioPlaybackViewController::kMaxVoiceFileBytes, '\x3c')},
    };
    for (const auto& [what, bytes] : cases) {
        // The list lasts for the whole test, so it is emptied for each case to show that every bad
        // file gives exactly one alert.
        alerts.clear();
        const QString path = copyOf(bytes, QStringLiteral("bad.wav"));
        EXPECT_EQ(AudioPlaybackViewController::initWithFileName(path), nullptr) << what;
        EXPECT_EQ(alerts, QStringList{"File is corrupted."}) << what;
        EXPECT_EQ(QDir(documents()).entryList(QDir::Files), QStringList{"bad.wav"}) << what;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A failed opening must leave the file at its full size, neither truncated nor replaced by
        // a partial conversion.
        EXPECT_EQ(file.size(), bytes.size()) << what;
    }
}

} // namespace

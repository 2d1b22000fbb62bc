// Voice notes recorded into A-law WAV files and played back, on sound devices the test drives.
#include "FakeAudioDevices.h"

#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using widgets::AudioRecorder;

// A 400 Hz sine as 16-bit little-endian PCM at 8000 samples a second, so one wave takes 20 samples
// and sample 5 is at the full amplitude. The buffer may start uninitialized because the loop fills
// both bytes of each sample.
QByteArray tone(int samples, int amplitude = 8000)
{
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian(qint16(amplitude * std::sin(2 * M_PI * 400 * i / 8000.0)), pcm.data() + 2 * i);
    return pcm;
}

// Counts the reports of a finished playback, so that a test can tell one report from none or two.
struct Delegate : widgets::AudioRecorderDelegate {
    void didStopPlaying() override { ++stops; }
    int stops = 0;
};

class AudioRecorderTest : public testing::Test {
protected:
    void SetUp() override { widgets::AudioDevices::setCurrent(devices); }
    void TearDown() override { widgets::AudioDevices::setCurrent(nullptr); }
    QUrl file(const QString& name = QStringLiteral("note.wav")) const
    {
        return QUrl::fromLocalFile(folder.filePath(name));
    }

    // Deleted with its contents when the fixture goes; gtest builds a new fixture for each test,
    // so recordings never meet.
    QTemporaryDir folder;
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
};

TEST(ALawCodec, SamplesComeBackWithinTheStepOfTheirSegment)
{
    // A-law steps grow with the loudness, so the allowed error does too: 16 for a sample of 100,
    // but 12345 / 16 = 771 for 12345.
    for (const int sample : {0, 1, -1, 100, -100, 1000, -1000, 12345, -12345, 32767, -32768}) {
        const int back = widgets::alawDecode(widgets::alawEncode(qint16(sample)));
        EXPECT_LE(std::abs(back - sample), std::max(16, std::abs(sample) / 16)) << sample;
        // The sign has to survive even next to zero: 0 must not come back negative, and -1 must
        // not come back as zero or above.
        EXPECT_EQ(back >= 0, sample >= 0) << sample;
    }
    // The code words of silence and of the largest values, as every A-law decoder reads them.
    EXPECT_EQ(widgets::alawEncode(0), 0xD5);
    // The two extremes differ only in the top bit of the code word, which carries the sign.
    EXPECT_EQ(widgets::alawEncode(32767), 0xAA);
    EXPECT_EQ(widgets::alawEncode(-32768), 0x2A);
}

TEST_F(AudioRecorderTest, ARecordingIsAnALaw8000HzMonoWavThatPlaysBack)
{
    AudioRecorder recorder(file());
    bool finished = false;
    // Connected before the recording starts, and read only after stop().
    QObject::connect(&recorder, &AudioRecorder::recordingFinished, [&](bool ok) { finished = ok; });
    recorder.startRecording();
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_EQ(devices->inputRate, 8000);
    // Two pieces of 4000 samples make 8000, which is one second; the length must add up over the
    // pieces.
    devices->lastInput->feed(tone(4000));
    devices->lastInput->feed(tone(4000));
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 1.0);
    // Playing while recording is not done.
    recorder.startPlaying();
    EXPECT_EQ(devices->outputs, 0);
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(finished);

    QFile wav(file().toLocalFile());
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // At least 58 bytes of header come before the data, which takes one byte per sample after the
    // A-law coding.
    ASSERT_GE(bytes.size(), 58 + 8000);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    // The format fields start at byte 20: 12 bytes of RIFF header, then 8 for the name and size of
    // the "fmt " chunk.
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), 6) << "format tag A-law";
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), 1) << "channels";
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 24), 8000u) << "rate";
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 34), 8) << "bits";
    // The RIFF size leaves out the first 8 bytes, which are the tag and the size field itself. A
    // header not brought up to date at the end of the recording would fail here.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));

    const auto audio = widgets::readWavFile(wav.fileName());
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->rate, 8000);
    EXPECT_DOUBLE_EQ(audio->durationSec(), 1.0);

    Delegate delegate;
    recorder.setDelegate(&delegate);
    recorder.startPlaying();
    ASSERT_TRUE(devices->lastOutput);
    // The 8000 code bytes are decoded back to 16-bit samples before they reach the device, hence
    // 16000 bytes.
    EXPECT_EQ(devices->lastOutput->pcm.size(), 16000);
    EXPECT_TRUE(recorder.isPlaying());
    recorder.startPlaying();
    EXPECT_EQ(devices->outputs, 1) << "a second play while playing is ignored";
    // The end reported by the device has to reach the delegate once and also clear the playing
    // state, or the next startPlaying() would be ignored.
    devices->lastOutput->runToEnd();
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_FALSE(recorder.isPlaying());

    // A playback stopped by the user reports nothing.
    recorder.startPlaying();
    recorder.stopPlaying();
    EXPECT_EQ(delegate.stops, 1);
}

TEST_F(AudioRecorderTest, CancelDeletesTheFileAndWithoutInputOrFileNothingRecords)
{
    AudioRecorder recorder(file());
    recorder.startRecording();
    // Samples are fed first, so that the cancel has a begun recording to throw away.
    devices->lastInput->feed(tone(800));
    recorder.cancelRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(QFile::exists(file().toLocalFile()));

    AudioRecorder noFile;
    noFile.startRecording();
    EXPECT_FALSE(noFile.isRecording());

    // With this off the fake returns no input at all, as on a machine without a microphone.
    devices->input = false;
    AudioRecorder noInput(file(QStringLiteral("other.wav")));
    noInput.startRecording();
    EXPECT_FALSE(noInput.isRecording());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("other.wav")).toLocalFile())) << "the owner sees no file";
}

TEST_F(AudioRecorderTest, AFileCutShortOrOfAnotherKindIsNotPlayed)
{
    AudioRecorder recorder(file());
    recorder.startRecording();
    devices->lastInput->feed(tone(800));
    // The recording is ended properly first, so that the later refusal is due to the cut alone.
    recorder.stopRecording();
    QFile wav(file().toLocalFile());
    ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
    // The header still announces the data of 800 samples, but 100 bytes cannot hold them. The
    // reader must refuse the file and not play the part that is left.
    ASSERT_TRUE(wav.resize(100));
    wav.close();
    EXPECT_FALSE(widgets::readWavFile(wav.fileName()));
    recorder.startPlaying();
    EXPECT_EQ(devices->outputs, 0);

    QFile text(folder.filePath("note.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The text starts with a true RIFF tag, so the first four bytes alone must not be enough to
    // accept a file.
    text.write("RIFF....not a wave file at all");
    text.close();
    EXPECT_FALSE(widgets::readWavFile(text.fileName()));
}

} // namespace

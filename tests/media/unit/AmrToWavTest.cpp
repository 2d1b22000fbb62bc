// AMR-NB voice notes to WAV: the exact header, one 320-byte block per frame, inputs that are not
// AMR-NB, and outputs that cannot be written.
#include "common/AudioProbe.h"
#include "media/AmrNbToWav.h"
#include "media/WavFileWriter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// Ten 12.2 kbit/s frames of a 1 kHz tone, made with the opencore-amr encoder.
QByteArray fixture()
{
    // A fixture that cannot be opened comes back as an empty array, so the size check in the first
    // test is what turns a wrong source path into a clear failure.
    QFile f(testing_support::sourcePath(QStringLiteral("tests/media/data/tone-1khz.amr")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An unreadable or absent file reads as empty, the same as a file with no bytes, so a test that
// cares about the difference asks QFile::exists instead.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates what was there, and a short write counts as failure. The file is closed when
// f goes out of scope, so buffered bytes are written out before the caller starts converting.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// 8000 Hz, 16 bits, mono, little-endian, for dataLength bytes.
QByteArray expectedHeader(quint32 dataLength)
{
    // The RIFF size counts what follows its own first 8 bytes: the 44-byte header less 8 is 36, so
    // 3200 bytes of data give 3236.
    const quint32 riff = 36 + dataLength;
    // 4 + 4 + 36 bytes make the 44-byte header. Both length fields start as zeros, at offsets 4
    // and 40, and are filled in below; the rest is the same for any length.
    QByteArray h = QByteArray::fromHex("52494646") + QByteArray(4, 0)
        + QByteArray::fromHex("57415645666d74201000000001000100401f0000803e0000020010006461746100000000");
    // Lowest byte first, whatever the byte order of the host: 3200 is 0x0C80, so h[40] becomes
    // 0x80 and h[41] becomes 0x0C.
    for (int i = 0; i < 4; ++i) {
        h[4 + i] = char((riff >> (8 * i)) & 0xff);
        h[40 + i] = char((dataLength >> (8 * i)) & 0xff);
    }
    return h;
}

TEST(AmrToWav, FixtureGivesTheExactHeaderAndTheTone)
{
    const QByteArray amr = fixture();
    // 6 bytes of magic, then ten frames of 32 bytes: one type byte and 31 bytes of speech.
    ASSERT_EQ(amr.size(), 6 + 10 * 32);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("note.amr"));
    const QString out = dir.filePath(QStringLiteral("note.wav"));
    ASSERT_TRUE(writeFile(in, amr));
    ASSERT_EQ(media::amrNB_to_wav(in, out), 0);
    const QByteArray wav = readFile(out);
    // A frame is 20 ms, 160 samples at 8000 Hz, which is 320 bytes; ten of them are 3200.
    ASSERT_EQ(wav.size(), 44 + 3200);
    EXPECT_EQ(wav.left(44).toHex(), expectedHeader(3200).toHex());
    int rate = 0;
    const std::vector<int16_t> samples = stack_test::readWav(out, &rate);
    EXPECT_EQ(rate, 8000);
    // The decoder needs a few frames to settle.
    EXPECT_GT(stack_test::toneAmplitude(samples, 8000, 1000.0, 800), 3000.0);
    EXPECT_EQ(readFile(in), amr);
}

struct InputCase {
    const char* name;
    QByteArray tail; // after the fixture's header, in place of its frames
    // True keeps the ten fixture frames and puts the tail after them; false leaves just the 6-byte
    // magic before the tail.
    bool withFrames;
    quint32 dataLength;
};

class AmrInputs : public testing::TestWithParam<InputCase> {};

TEST_P(AmrInputs, EachCompleteFrameAddsOneBlock)
{
    const InputCase& c = GetParam();
    const QByteArray amr = fixture();
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.amr"));
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    ASSERT_TRUE(writeFile(in, (c.withFrames ? amr : amr.left(6)) + c.tail));
    ASSERT_EQ(media::amrNB_to_wav(in, out), 0);
    const QByteArray wav = readFile(out);
    EXPECT_EQ(wav.left(44).toHex(), expectedHeader(c.dataLength).toHex());
    EXPECT_EQ(quint32(wav.size()), 44 + c.dataLength);
}

// Bits 3 to 6 of a type byte give the frame type, and so its length. 0x3c announces 31 more bytes
// but 10 follow, so that frame is dropped and 3200 stays. 0x7c has no payload yet adds a block:
// 3200 + 320 = 3520. 0x64, 0x7c and 0x6c are three frames of a lone type byte, 3 * 320 = 960. 0x44
// is comfort noise with 5 bytes, one block.
INSTANTIATE_TEST_SUITE_P(
    Table, AmrInputs,
    testing::Values(InputCase{"HeaderOnly", {}, false, 0},
                    InputCase{"TruncatedLastFrame", QByteArray::fromHex("3c") + QByteArray(10, 'x'), true, 3200},
                    InputCase{"NoDataFrame", QByteArray::fromHex("7c"), true, 3520},
                    InputCase{"ReservedTypesReadNothing", QByteArray::fromHex("647c6c"), false, 960},
                    InputCase{"CommentNoiseFrame", QByteArray::fromHex("44") + QByteArray(5, 0), false, 320}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(AmrToWav, InputWithoutTheMagicIsRefusedAndLeftInPlace)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("note.amr"));
    const QString out = dir.filePath(QStringLiteral("note.wav"));
    // A wide-band magic before real frames, another container, a magic cut short after 4 bytes,
    // and an empty file. They share one output path, which has to stay absent in each round, so no
    // round can hide the result of the next.
    for (const QByteArray& bytes :
         {QByteArray("#!AMR-WB\n") + fixture().mid(6), QByteArray("RIFF....WAVE"), QByteArray("#!AM"), QByteArray()}) {
        ASSERT_TRUE(writeFile(in, bytes));
        EXPECT_EQ(media::amrNB_to_wav(in, out), 1);
        EXPECT_FALSE(QFile::exists(out));
        // Converting in place must not touch it either.
        EXPECT_EQ(media::amrNB_to_wav(in, in), 1);
        EXPECT_EQ(readFile(in), bytes);
    }
    EXPECT_EQ(media::amrNB_to_wav(dir.filePath(QStringLiteral("missing.amr")), out), 1);
}

TEST(AmrToWav, ConversionInPlaceReplacesTheInputOnlyWhenDone)
{
    QTemporaryDir dir;
    const QString note = dir.filePath(QStringLiteral("note"));
    ASSERT_TRUE(writeFile(note, fixture()));
    ASSERT_EQ(media::amrNB_to_wav(note, note), 0);
    EXPECT_EQ(readFile(note).left(44).toHex(), expectedHeader(3200).toHex());
    // The single name left in the folder shows that no working file stays behind after the input
    // has been replaced.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("note")});
}

TEST(AmrToWav, OutputThatCannotBeCreatedIsReported)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("note.amr"));
    ASSERT_TRUE(writeFile(in, fixture()));
    // A folder that is a file: not even root can create anything under it.
    EXPECT_EQ(media::amrNB_to_wav(in, in + QStringLiteral("/note.wav")), 1);
    EXPECT_EQ(readFile(in), fixture());
}

TEST(AmrToWav, FullDiskIsReportedAndLeavesNoHalfFile)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("note.amr"));
    const QString out = dir.filePath(QStringLiteral("note.wav"));
    ASSERT_TRUE(writeFile(in, fixture()));
    // The output exists beforehand, so the test can tell a failed conversion that keeps the old
    // content from one that truncates or removes it.
    ASSERT_TRUE(writeFile(out, QByteArrayLiteral("the previous file")));
    // Files of this process may not grow past 1000 bytes: writes beyond fail as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, the signal lets the oversized write
    // return an error, so this has to come before the limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering the soft limit alone lets an unprivileged process raise it again afterwards. The
    // full result would be 44 + 3200 = 3244 bytes, well past 1000.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = media::amrNB_to_wav(in, out);
    // The limit goes back before the signal handler, so there is no moment with a low limit and
    // the deadly default action, and before the checks, so that nothing they write is limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readFile(out), QByteArrayLiteral("the previous file"));
    // Just the input and the old output; a leftover working file would be a third entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(WavFileWriter, ClosedWithoutDataLeavesAValidEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.wav"));
    auto writer = media::wav_write_open(path, 8000, 16, 1);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(QFile::exists(path)); // appears only when complete
    EXPECT_EQ(media::wav_write_data(nullptr, "x", 1), 0);
    // Closing takes the writer over and is the step that makes the file appear under its path.
    // With no data the RIFF size is 36 and the data size 0.
    ASSERT_TRUE(media::wav_write_close(std::move(writer)));
    EXPECT_EQ(readFile(path).toHex(), expectedHeader(0).toHex());
}

} // namespace

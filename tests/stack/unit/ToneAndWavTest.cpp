#include "common/AudioProbe.h"

#include "stack/TonePlayer.h"
#include "stack/WavFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace stack;
using namespace stack_test;

TEST(TonePlayer, RingbackIsTheDualToneCadenceLooping)
{
    TonePlayer ringback = TonePlayer::ringback();
    ASSERT_EQ(ringback.tones().size(), 2);
    EXPECT_TRUE(ringback.isLooping());
    const Tone first = ringback.tones()[0];
    const Tone second = ringback.tones()[1];
    EXPECT_EQ(std::make_tuple(first.frequency1, first.frequency2, first.onMs, first.offMs),
              std::make_tuple(400, 450, 400, 200));
    EXPECT_EQ(std::make_tuple(second.frequency1, second.frequency2, second.onMs, second.offMs),
              std::make_tuple(400, 450, 400, 2000));
    // Two full cycles (6 s) then the third begins with sound again.
    std::vector<int16_t> samples(8000 * 6 + 800);
    EXPECT_TRUE(ringback.generate(samples.data(), static_cast<int>(samples.size()), 8000));
    EXPECT_GT(toneAmplitude(samples, 8000, 400, 8000 * 6, 800), 3000.0);
    EXPECT_LT(toneAmplitude(samples, 8000, 400, 8000 * 5, 4000), 10.0);
}

TEST(TonePlayer, DtmfDigitsHaveTheirTwoFrequencies)
{
    struct Case {
        QChar digit;
        int low;
        int high;
    };
    for (const Case& c : {Case{'1', 697, 1209}, Case{'5', 770, 1336}, Case{'9', 852, 1477}, Case{'0', 941, 1336},
                          Case{'*', 941, 1209}, Case{'#', 941, 1477}, Case{'d', 941, 1633}}) {
        int low = 0;
        int high = 0;
        ASSERT_TRUE(TonePlayer::dtmfFrequencies(c.digit, &low, &high));
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
    int low = 0;
    int high = 0;
    EXPECT_FALSE(TonePlayer::dtmfFrequencies('x', &low, &high));

    TonePlayer digits = TonePlayer::dtmf("5x", 100, 100);
    ASSERT_EQ(digits.tones().size(), 1); // unknown characters are skipped
    std::vector<int16_t> samples(1600);
    EXPECT_FALSE(digits.generate(samples.data(), 1600, 8000)); // 200 ms, then finished
    EXPECT_TRUE(digits.finished());
    EXPECT_GT(toneAmplitude(samples, 8000, 770, 0, 800), 3000.0);
    EXPECT_LT(toneAmplitude(samples, 8000, 770, 800, 800), 10.0);
}

// The mixer may ask an in-band DTMF port for samples before its first digit is set.
TEST(TonePlayer, AnEmptyPlayerGivesSilenceAndIsFinished)
{
    for (TonePlayer player : {TonePlayer(), TonePlayer({}, true)}) {
        std::vector<int16_t> out(160, 1);
        EXPECT_FALSE(player.generate(out.data(), int(out.size()), 8000));
        EXPECT_TRUE(player.finished());
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    }
}

TEST(WavFile, ReadsBackWhatWasWrittenAtAnyRate)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.wav";
    ASSERT_TRUE(writeToneWav(path, 8000, 500, 1.0));
    for (int rate : {8000, 16000, 48000}) {
        std::vector<int16_t> samples;
        int fileRate = 0;
        ASSERT_TRUE(WavReader::readAll(path, rate, &samples, &fileRate));
        EXPECT_EQ(fileRate, 8000);
        EXPECT_NEAR(static_cast<double>(samples.size()), rate, rate * 0.01);
        EXPECT_GT(toneAmplitude(samples, rate, 500), 7500.0) << rate;
    }
}

TEST(WavFile, StereoIsMixedDownAndUnclosedFilesStillRead)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/stereo.wav";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray header("RIFF\0\0\0\0WAVEfmt ", 16);
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    header += le32(16) + le16(1) + le16(2) + le32(8000) + le32(32000) + le16(4) + le16(16);
    header += QByteArray("LIST", 4) + le32(2) + QByteArray("xx", 2); // a chunk to skip
    header += QByteArray("data", 4) + le32(0); // size never written
    file.write(header);
    for (int i = 0; i < 800; ++i)
        file.write(le16(1000) + le16(3000));
    file.close();
    std::vector<int16_t> samples;
    ASSERT_TRUE(WavReader::readAll(path, 8000, &samples));
    ASSERT_EQ(samples.size(), 800u);
    EXPECT_EQ(samples[10], 2000);
}

TEST(WavFile, MalformedFilesAreRefused)
{
    QTemporaryDir dir;
    struct Case {
        const char* label;
        QByteArray bytes;
    };
    QByteArray eightBit("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\0\0\0\0",
                        44);
    for (const Case& c : {Case{"empty", QByteArray()}, Case{"text", QByteArray("hello world, not a wav")},
                          Case{"truncated", QByteArray("RIFF\0\0\0\0WAVEfmt ", 16)}, Case{"eight bit", eightBit}}) {
        const QString path = dir.path() + "/" + c.label + ".wav";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        WavReader reader;
        EXPECT_FALSE(reader.open(path, 8000)) << c.label;
        int16_t buffer[10];
        EXPECT_EQ(reader.read(buffer, 10), 0);
    }
}

// In-memory sound files and their player: what the render step hands out, the audio session it
// sets up, and the tone reaching a sound card.
#include "media/AudioPlayback.h"
#include "PlaybackOutput.h"
#include "common/AudioProbe.h"
#include "media/InMemoryAudioFile.h"
#include "platform/AudioSession.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// Counts the calls, so that a second notice shows up as well as a missing one.
struct Owner : media::InMemoryAudioFileProtocol {
    int told = 0;
    void filePlayFinished() override { ++told; }
};

// Feeds frames of 16-bit mono; the samples handed out.
std::vector<int16_t> feed(media::InMemoryAudioFile& file, int frames, int* result = nullptr)
{
    // The buffer starts as ones, not zeros, so silence is seen only where the file really wrote
    // it.
    std::vector<int16_t> out(size_t(frames), int16_t(1));
    // 16-bit mono takes two bytes a frame: 40 frames are 80 bytes.
    const int r = file.feedBuffer(out.data(), uint32_t(frames * 2), uint32_t(frames));
    if (result)
        *result = r;
    return out;
}

// An empty buffer counts as silent, so callers must ask for at least one frame for the answer to
// mean anything.
bool silent(const std::vector<int16_t>& samples)
{
    for (const int16_t s : samples)
        if (s != 0)
            return false;
    return true;
}

class InMemoryFile : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("tone.wav"));
        ASSERT_TRUE(stack_test::writeToneWav(path, 8000, 1000, 0.01)); // 80 samples
        ASSERT_EQ(file.open(path), media::InMemoryAudioFile::Opened);
    }
    QTemporaryDir dir;
    QString path;
    media::InMemoryAudioFile file;
};

TEST_F(InMemoryFile, HoldsTheWholeFileInItsFormat)
{
    // 0.01 s at 8000 Hz is 80 samples. In 16-bit mono a packet is one frame of 2 bytes, which
    // makes 160 bytes.
    EXPECT_EQ(file.packetCount(), 80);
    EXPECT_EQ(file.bytesInBuffer(), 160u);
    EXPECT_EQ(file.asbd().sampleRate, 8000);
    EXPECT_EQ(file.asbd().formatId, media::AudioStreamDescription::kLinearPcm);
    EXPECT_EQ(file.asbd().bytesPerFrame, 2u);
    EXPECT_EQ(file.asbd().channelsPerFrame, 1u);
    EXPECT_EQ(file.asbd().bitsPerChannel, 16u);
}

TEST_F(InMemoryFile, PausedFileGivesSilenceAndKeepsItsPlace)
{
    // A file is paused after opening; the first togglePlay starts it.
    EXPECT_TRUE(silent(feed(file, 40)));
    file.togglePlay();
    EXPECT_FALSE(silent(feed(file, 40)));
    file.togglePlay();
    EXPECT_TRUE(silent(feed(file, 40)));
    // The head counts bytes: of the three feeds just the middle one played, and its 40 frames
    // moved the head by 80.
    EXPECT_EQ(file.currentHead(), 80u);
}

TEST_F(InMemoryFile, NonLoopingFileTellsItsOwnerOnce)
{
    Owner owner;
    file.setOwner(&owner);
    file.togglePlay();
    int result = 0;
    // 100 frames asked of an 80-sample file: this feed still hands out audio and returns 0
    // although it runs past the end. The next one finds nothing left, returns -1 and tells the
    // owner; the one after returns 0 and stays quiet.
    feed(file, 100, &result);
    EXPECT_EQ(result, 0);
    feed(file, 100, &result);
    EXPECT_EQ(result, -1);
    feed(file, 100, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(owner.told, 1);
}

TEST_F(InMemoryFile, LoopingFilePlaysOneSilentBufferAndStartsAgain)
{
    Owner owner;
    file.setOwner(&owner);
    file.setShouldLoop(true);
    file.togglePlay();
    EXPECT_FALSE(silent(feed(file, 80)));
    int result = 0;
    // The end takes a buffer of its own: this feed returns -1 with silence and puts the file back
    // to its start, so the next feed sounds again.
    EXPECT_TRUE(silent(feed(file, 80, &result)));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(silent(feed(file, 80)));
    EXPECT_TRUE(silent(feed(file, 80)));
    EXPECT_FALSE(silent(feed(file, 80)));
    // The end was reached twice, yet the owner heard of it once.
    EXPECT_EQ(owner.told, 1);
}

TEST(InMemoryAudioFile, FilesThatDoNotOpenOrHaveNoReadableFormat)
{
    QTemporaryDir dir;
    // The local QFile is closed as the lambda returns, so the bytes are in the file before open()
    // reads it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    media::InMemoryAudioFile file;
    EXPECT_EQ(file.open(dir.filePath(QStringLiteral("missing.wav"))), media::InMemoryAudioFile::CannotOpen);
    EXPECT_EQ(file.open(write(QStringLiteral("text.wav"), "hello")), media::InMemoryAudioFile::NotAudioFile);
    // RIFF/WAVE with a cut-off format chunk: opens, no format, finishes at once.
    EXPECT_EQ(file.open(write(QStringLiteral("broken.wav"), QByteArray("RIFF\x10\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22))),
              media::InMemoryAudioFile::Opened);
    // Without a format there is no packet count, and -1 sets this apart from a file that holds no
    // samples.
    EXPECT_EQ(file.packetCount(), -1);
    Owner owner;
    file.setOwner(&owner);
    file.togglePlay();
    int result = 0;
    // Unlike the 80-sample file, which returns 0 first, this one reports its end on the very first
    // feed.
    feed(file, 10, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(owner.told, 1);
}

TEST(InMemoryAudioFile, PathWithNonAsciiCharactersOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Klingelt\u00f6ne \u97f3.wav"));
    ASSERT_TRUE(stack_test::writeToneWav(path, 16000, 440, 0.05));
    media::InMemoryAudioFile file;
    EXPECT_EQ(file.open(path), media::InMemoryAudioFile::Opened);
    // 0.05 s at 16000 Hz is 800 samples, so the content was read and not just the name accepted.
    EXPECT_EQ(file.packetCount(), 800);
}

class Playback : public testing::Test {
protected:
    static void SetUpTestSuite() { media_test::PlaybackOutput::open("playback"); }
    static void TearDownTestSuite() { media_test::PlaybackOutput::close(); }
    void SetUp() override
    {
        // The session is shared by the whole process, so it is reset before and after a test, and
        // samples left from an earlier test are dropped.
        platform::AudioSession::shared().reset();
        (void)card->takePlayed();
    }
    void TearDown() override { platform::AudioSession::shared().reset(); }

    // Files open paused, so the file is set playing before the player takes it over. No owner is
    // set: a caller that wants the player told about the end must do that itself.
    std::shared_ptr<media::AudioPlayback> playerOf(const QString& path, bool loop)
    {
        auto file = std::make_unique<media::InMemoryAudioFile>();
        EXPECT_EQ(file->open(path), media::InMemoryAudioFile::Opened);
        file->setShouldLoop(loop);
        file->togglePlay();
        auto player = std::make_shared<media::AudioPlayback>();
        player->setInMemoryAudioFile(std::move(file));
        return player;
    }
    // What the card got over about ms.
    std::vector<int16_t> heard(int ms)
    {
        std::vector<int16_t> all;
        // Waits for an amount of audio, not for time, so a slow machine does not shorten the
        // result: at 16000 Hz, 600 ms are 9600 samples. After 10 s it returns what it has.
        const size_t wanted = size_t(card->options().rate) * size_t(ms) / 1000;
        stack_test::waitUntil(
            [&] {
                const auto more = card->takePlayed();
                all.insert(all.end(), more.begin(), more.end());
                return all.size() >= wanted;
            },
            10000);
        return all;
    }

    QTemporaryDir dir;
    static inline auto& card = media_test::PlaybackOutput::card;
};

class PlaybackRates : public Playback, public testing::WithParamInterface<int> {};

TEST_P(PlaybackRates, ToneReachesTheCard)
{
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(stack_test::writeToneWav(path, GetParam(), 1000, 1.0));
    const auto player = playerOf(path, false);
    ASSERT_TRUE(player->initAndStartAudioGraph());
    const auto samples = heard(600);
    // Measured at the card's rate, whatever the file's rate is. A file played without conversion
    // would put the tone at another frequency. The first third is skipped to leave out the start.
    EXPECT_GT(stack_test::toneAmplitude(samples, card->options().rate, 1000, samples.size() / 3), 5000.0);
}

INSTANTIATE_TEST_SUITE_P(FileRate, PlaybackRates, testing::Values(8000, 16000, 44100));

TEST_F(Playback, LoopingFileGoesOnPastItsEnd)
{
    const QString path = dir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(stack_test::writeToneWav(path, 16000, 1000, 0.1));
    const auto player = playerOf(path, true);
    ASSERT_TRUE(player->initAndStartAudioGraph());
    const auto samples = heard(700);
    // The file holds 1600 samples at 16000 Hz. The last 1600 of about 11200 heard are therefore
    // long past its first end.
    EXPECT_GT(stack_test::toneAmplitude(samples, 16000, 1000, samples.size() - 1600, 1600), 3000.0);
}

TEST_F(Playback, ShortSoundReleasesItselfOffTheAudioThread)
{
    const QString path = dir.filePath(QStringLiteral("beep.wav"));
    ASSERT_TRUE(stack_test::writeToneWav(path, 16000, 1000, 0.1));
    std::weak_ptr<media::AudioPlayback> weak;
    {
        auto player = playerOf(path, false);
        // The file keeps a plain pointer to its owner, which holds because the player itself owns
        // the file. This and keepUntilFinished come before the start, so the end of so short a
        // sound cannot be missed.
        player->inMemoryAudioFile()->setOwner(player.get());
        player->keepUntilFinished();
        ASSERT_TRUE(player->initAndStartAudioGraph());
        // When the block ends the test's own reference goes, and only what the player holds on
        // itself keeps it alive.
        weak = player;
    }
    // Released from its own render step it would wait for itself and never go.
    EXPECT_TRUE(stack_test::waitUntil([&] { return weak.expired(); }, 5000));
}

TEST_F(Playback, FormatTheCardCannotTakeIsReported)
{
    const QString path = dir.filePath(QStringLiteral("eight-bit.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // PCM, mono, 8000 Hz, 8 bits, with four data bytes. The length 48 is given because the text
    // contains zero bytes; the RIFF size 0x28 is 40, the 48 bytes less the first 8.
    f.write(QByteArray("RIFF\x28\0\0\0WAVEfmt "
                       "\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x04\0\0\0\x80\x80\x80\x80",
                       48));
    // Closed here so that the buffered bytes are on disk before the player's file reads them.
    f.close();
    const auto player = playerOf(path, false);
    // Opening succeeds, as playerOf checks; the refusal comes when the audio graph is set up.
    EXPECT_FALSE(player->initAndStartAudioGraph());
}

struct RouteCase {
    const char* name;
    const char* output;
    unsigned calls;
    bool speaker;
};

class PlaybackRoute : public Playback, public testing::WithParamInterface<RouteCase> {};

TEST_P(PlaybackRoute, ReceiverMovesToTheLoudspeakerOnlyWithoutACall)
{
    const RouteCase& c = GetParam();
    auto& session = platform::AudioSession::shared();
    // The starting category must survive setupAudioSession; the check below expects it unchanged,
    // with or without the override.
    session.setCategory(platform::AudioCategory::PlayAndRecord);
    session.setCurrentRouteOutputs(QStringList{QString::fromLatin1(c.output)});
    session.clearSteps();
    media::AudioPlayback player;
    player.setLiveCallCount([&] { return c.calls; });
    player.setupAudioSession();
    EXPECT_EQ(session.routeOverride() == platform::AudioRouteOverride::Speaker, c.speaker);
    EXPECT_EQ(session.category(), platform::AudioCategory::PlayAndRecord);
    EXPECT_TRUE(session.isActive());
}

// The override needs both the receiver as output and no live call. A call keeps the sound at the
// ear, and headphones are left alone.
INSTANTIATE_TEST_SUITE_P(Table, PlaybackRoute,
                         testing::Values(RouteCase{"ReceiverNoCall", "Receiver", 0, true},
                                         RouteCase{"ReceiverInCall", "Receiver", 1, false},
                                         RouteCase{"Headphones", "Headphones", 0, false}),
                         [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

} // namespace

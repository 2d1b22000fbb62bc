// The application's sounds: the call-count rules of the ringtone and its vibration, one ringtone
// player at a time, stop, and short sounds beside or outside a call.
#include "media/AppSounds.h"
#include "PlaybackOutput.h"
#include "common/AudioProbe.h"
#include "core/Askable.h"
#include "core/RunLoopingThread.h"
#include "media/AudioPlayback.h"
#include "media/Keys.h"
#include "platform/IdleTimerSwitch.h"
#include "sip/Keys.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

namespace {

// Gives the sounds a worker thread of their own and records what they ask of the host. The
// counters are atomic and the list is locked because the test thread and the worker both use them.
class FakeHost : public media::AppSoundsHost {
public:
    FakeHost()
        : thread(QStringLiteral("SipUserThread"))
    {
        thread.start();
    }
    ~FakeHost() override
    {
        // The wait comes last: the thread must have ended before the mutex and the list that its
        // work may use are destroyed.
        thread.setQuit(true);
        thread.stopLoop();
        thread.wait();
    }
    QObject* workContext() override { return thread.context(); }
    unsigned activeCallCounter() override { return calls; }
    void playDuringCall(const QString& path) override
    {
        std::lock_guard guard(mutex);
        duringCall << path;
    }
    void vibrate() override { ++vibrations; }
    // Waits for the work queued so far.
    void drain()
    {
        // The empty call queues behind the work already posted and blocks until it has run. Called
        // from the worker thread itself it would deadlock.
        QMetaObject::invokeMethod(
            thread.context(), [] {}, Qt::BlockingQueuedConnection);
    }
    QStringList playedDuringCall()
    {
        std::lock_guard guard(mutex);
        return duringCall;
    }

    core::RunLoopingThread thread;
    std::atomic<unsigned> calls{0};
    std::atomic<int> vibrations{0};
    std::mutex mutex;
    QStringList duringCall;
};

// Keeps the whole sequence of changes as well as the current value, since a switch on and straight
// off again would not show in the value alone. The mutex is mutable so that the const readers can
// lock it.
class IdleTimer : public QObject, public platform::IdleTimerSwitch {
public:
    void setIdleTimerDisabled(bool disabled) override
    {
        std::lock_guard guard(mutex);
        changes << disabled;
        current = disabled;
    }
    bool isIdleTimerDisabled() const override
    {
        std::lock_guard guard(mutex);
        return current;
    }
    QList<bool> seen() const
    {
        std::lock_guard guard(mutex);
        return changes;
    }
    mutable std::mutex mutex;
    QList<bool> changes;
    bool current = false;
};

class AppSounds : public testing::Test {
protected:
    static void SetUpTestSuite() { media_test::PlaybackOutput::open("app sounds"); }
    static void TearDownTestSuite() { media_test::PlaybackOutput::close(); }
    void SetUp() override
    {
        host = std::make_shared<FakeHost>();
        media::AppSounds::setHost(host);
        core::Askable::registerConstValue(idle, sip::kApplicationIdleTimerDisabledProvider.text());
        // The sources registered here and below capture this fixture, so they must be unregistered
        // in TearDown, before the fixture goes away.
        core::Askable::registerAsDirectSource(
            idle.get(), QStringLiteral("isIdleTimerDisabled"), [this] { return QVariant(idle->isIdleTimerDisabled()); },
            media::kApplicationIsIdleTimerDisabled);
        core::Askable::registerAsDirectSource(
            idle.get(), QStringLiteral("supportsTelephony"), [this] { return QVariant(telephony.load()); },
            sip::kApplicationSupportsTelephony);
        // 0.2 s at 16000 Hz is 3200 samples; the looping test relies on the file being this short.
        tone = dir.filePath(QStringLiteral("Marimba.wav"));
        ASSERT_TRUE(stack_test::writeToneWav(tone, 16000, 1000, 0.2));
        (void)card->takePlayed();
    }
    // The order matters: stop the ringtone, let the worker finish what is queued while the host is
    // still set, then take away the host and the registered keys. Work left in the queue would
    // otherwise run into a missing host or a destroyed fixture.
    void TearDown() override
    {
        media::AppSounds::stopPlayingRingtone();
        host->drain();
        media::AppSounds::setHost(nullptr);
        for (const core::KeyBase* key : std::initializer_list<const core::KeyBase*>{
                 &sip::kApplicationIdleTimerDisabledProvider, &media::kApplicationIsIdleTimerDisabled,
                 &sip::kApplicationSupportsTelephony})
            core::Askable::unregisterKey(*key);
        host.reset();
    }
    // An empty path stands for the default tone. Thanks to the drain, the work posted by the
    // request has run on return, so tests can look at player, timer and counters at once.
    void ring(bool onlyVibrate = false, const QString& path = {})
    {
        media::AppSounds::playRingtone(path.isEmpty() ? tone : path, onlyVibrate);
        host->drain();
    }
    // Listens for a stretch of time, not for a number of samples, so silence or a stopped player
    // cannot make it hang; the result may be shorter than ms suggests.
    std::vector<int16_t> heard(int ms)
    {
        std::vector<int16_t> all;
        stack_test::runFor(ms, [&] {
            const auto more = card->takePlayed();
            all.insert(all.end(), more.begin(), more.end());
        });
        return all;
    }

    QTemporaryDir dir;
    QString tone;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<IdleTimer> idle = std::make_shared<IdleTimer>();
    std::atomic<bool> telephony{true};
    static inline auto& card = media_test::PlaybackOutput::card;
};

// The first three values after the name are the situation, the last two what must come of it.
struct RingCase {
    const char* name;
    unsigned calls;
    bool onlyVibrate;
    bool telephony;
    bool sound;
    bool vibration;
};

// The fixture is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RingtoneRules : public AppSounds, public testing::WithParamInterface<RingCase> {};

TEST_P(RingtoneRules, CallCountAndDeviceDecideSoundAndVibration)
{
    const RingCase& c = GetParam();
    // Situation first, request second: the count and the telephony answer have to be in place
    // before the ringtone is asked for.
    host->calls = c.calls;
    telephony = c.telephony;
    ring(c.onlyVibrate);
    EXPECT_EQ(media::AppSounds::ringPlayback() != nullptr, c.sound);
    EXPECT_EQ(media::AppSounds::isVibrating(), c.vibration);
    // The first vibration comes with the request and does not wait for the timer, so the count is
    // already 1 here.
    EXPECT_EQ(host->vibrations.load(), c.vibration ? 1 : 0);
    media::AppSounds::stopPlayingRingtone();
    EXPECT_EQ(media::AppSounds::ringPlayback(), nullptr);
    EXPECT_FALSE(media::AppSounds::isVibrating());
}

// Zero or one call rings, a second call silences both sound and vibration. Asking for vibration
// alone drops the sound, and a device without telephony drops the vibration but keeps the sound.
INSTANTIATE_TEST_SUITE_P(Table, RingtoneRules,
                         testing::Values(RingCase{"OnlyTheIncomingCall", 1, false, true, true, true},
                                         RingCase{"NoCallCounted", 0, false, true, true, true},
                                         RingCase{"AnotherCallExists", 2, false, true, false, false},
                                         RingCase{"AnotherCallOnlyVibrate", 2, true, true, false, false},
                                         RingCase{"OnlyVibrate", 1, true, true, false, true},
                                         RingCase{"NoTelephony", 1, false, false, true, false}),
                         [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST_F(AppSounds, RingtoneLoopsUntilStoppedAndThenIsSilent)
{
    host->calls = 1;
    ring();
    // The file is 0.2 s: still sounding well after its end.
    const auto ringing = heard(700);
    // More than half a second at 16000 Hz, so the stretch measured next starts after the first
    // 3200 samples, beyond a single pass through the file.
    ASSERT_GT(ringing.size(), 8000u);
    EXPECT_GT(stack_test::toneAmplitude(ringing, 16000, 1000, ringing.size() - 3200, 3200), 3000.0);
    media::AppSounds::stopPlayingRingtone();
    (void)heard(100);
    // The first 100 ms after the stop were thrown away, because samples already on their way to
    // the card may still arrive then.
    const auto after = heard(300);
    EXPECT_LT(stack_test::toneAmplitude(after, 16000, 1000), 50.0);
}

// What the process does before it ends: the ringtone of a call still ringing, with its media
// thread, is gone at once.
TEST_F(AppSounds, StoppingAllSoundsEndsTheRingtoneAtOnce)
{
    host->calls = 1;
    ring();
    // A weak pointer, so that the test does not itself keep the player alive and spoil the check
    // below.
    const std::weak_ptr<media::AudioPlayback> ringing = media::AppSounds::ringPlayback();
    ASSERT_FALSE(ringing.expired());
    // No drain follows: the player must be gone by the time this call returns.
    media::AppSounds::stopAllSounds();
    EXPECT_TRUE(ringing.expired());
    EXPECT_FALSE(media::AppSounds::isVibrating());
    EXPECT_EQ(media::AppSounds::shortSoundPlayback(), nullptr);
}

TEST_F(AppSounds, SecondRequestReplacesTheFirstPlayerWithOneTimer)
{
    host->calls = 1;
    ring();
    const std::weak_ptr<media::AudioPlayback> first = media::AppSounds::ringPlayback();
    ASSERT_FALSE(first.expired());
    ring();
    // The first player is released by the time the second request has been worked off, so two
    // ringtones do not overlap.
    EXPECT_TRUE(first.expired());
    EXPECT_NE(media::AppSounds::ringPlayback(), nullptr);
    EXPECT_TRUE(media::AppSounds::isVibrating());
}

TEST_F(AppSounds, VibrationRepeatsOnOneTimerAndEndsWithTheStop)
{
    host->calls = 1;
    ring(true);
    ring(true);
    // Both requests vibrate at once, which makes 2 before the timer has fired. The third has to
    // come from the timer, and a timer left over from the first request would soon add a fourth.
    EXPECT_EQ(host->vibrations.load(), 2);
    EXPECT_TRUE(stack_test::waitUntil([&] { return host->vibrations >= 3; }, 6000));
    // A second timer would have fired at about the same time.
    stack_test::runFor(300, [] {});
    EXPECT_EQ(host->vibrations.load(), 3);
    media::AppSounds::stopPlayingRingtone();
    host->drain();
    // Read after the drain, so a vibration still queued at the stop is counted here and not
    // mistaken for a later one.
    const int stopped = host->vibrations;
    stack_test::runFor(2700, [] {});
    EXPECT_EQ(host->vibrations.load(), stopped);
}

TEST_F(AppSounds, UnreadableRingtoneGivesNeitherSoundNorVibration)
{
    host->calls = 1;
    testing_support::LogCapture log;
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    ring(false, missing);
    EXPECT_EQ(media::AppSounds::ringPlayback(), nullptr);
    EXPECT_FALSE(media::AppSounds::isVibrating());
    // The sound file is tried before vibration starts to matter: a ringtone that fails to open
    // also leaves the phone still, and the log names the path.
    EXPECT_TRUE(log.contains(QStringLiteral("failed to open ") + missing));
}

TEST_F(AppSounds, RingingRestartsTheIdleTimerUnlessItIsOff)
{
    host->calls = 1;
    ring();
    // Disabling and enabling again is what restarts the timer, hence true followed by false.
    EXPECT_EQ(idle->seen(), (QList<bool>{true, false}));
    media::AppSounds::stopPlayingRingtone();
    idle->setIdleTimerDisabled(true);
    ring();
    // The third entry is the test's own call above. The second ring added nothing, as switching
    // back to false would have undone a setting someone else made.
    EXPECT_EQ(idle->seen(), (QList<bool>{true, false, true}));
    EXPECT_TRUE(idle->isIdleTimerDisabled());
}

TEST_F(AppSounds, StopWithoutRingtoneOnlyLogs)
{
    testing_support::LogCapture log;
    media::AppSounds::stopPlayingRingtone();
    EXPECT_TRUE(log.contains(QStringLiteral("stopPlayingRingtone (null)")));
    EXPECT_EQ(host->vibrations.load(), 0);
}

TEST_F(AppSounds, ShortSoundDuringACallGoesToTheStack)
{
    host->calls = 1;
    media::AppSounds::playShortSound(tone);
    host->drain();
    // With a call counted the path goes to the host, and no player is made here.
    EXPECT_EQ(host->playedDuringCall(), QStringList{tone});
    EXPECT_EQ(media::AppSounds::shortSoundPlayback(), nullptr);
}

TEST_F(AppSounds, ShortSoundWithoutACallPlaysOnceAndGoes)
{
    media::AppSounds::playShortSound(tone);
    host->drain();
    // The host is fresh from SetUp, so no call is counted. Nothing in the test holds the player;
    // it has to keep itself alive until the sound ends.
    const std::weak_ptr<media::AudioPlayback> player = media::AppSounds::shortSoundPlayback();
    std::vector<int16_t> samples;
    EXPECT_TRUE(stack_test::waitUntil(
        [&] {
            // Samples are collected while waiting, so the tone is caught whenever it arrives; the
            // loop ends when the player has released itself.
            const auto more = card->takePlayed();
            samples.insert(samples.end(), more.begin(), more.end());
            return player.expired();
        },
        5000));
    EXPECT_GT(stack_test::peakToneAmplitude(samples, 16000, 1000, 50), 5000.0);
    EXPECT_TRUE(host->playedDuringCall().isEmpty());
}

} // namespace

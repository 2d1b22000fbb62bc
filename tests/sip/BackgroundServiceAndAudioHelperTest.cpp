/*
 * Feeds app, sound-device, SIP and call events to the helper that a booted engine hands out
 * through bsh(), then reads back what the helper did. The results collect in process-wide
 * singletons (audio session steps, music player counts, the proximity switch), in the captured
 * log, and in a journal filled by a recording strategy. The fixture resets that shared state
 * around a test because it outlives the fixture. Order matters: a strategy must be registered for
 * a mode before that mode is chosen, and a repeated or unmatched event, such as a second resign,
 * is expected to do nothing.
 */
#include "sip/BackgroundServiceAndAudioHelper.h"

#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/NotificationCenter.h"
#include "core/RunLoopingThread.h"
#include "core/WaitFor.h"
#include "platform/AudioSession.h"
#include "platform/CallCenter.h"
#include "platform/Device.h"
#include "platform/IdleTimerSwitch.h"
#include "platform/MediaPlayer.h"
#include "platform/NetworkReachability.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundMode.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"

#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace sip;
using platform::AudioSession;
using platform::PlaybackState;
using platform::SystemMusicPlayer;

// Removed both before and after a test, because the defaults store is process-wide. A test that
// writes a further key has to add it here, or its value stays set for the tests that run later.
const QStringList kKeys{"useMultitasking",       "holdInBackground", "enableSpeaker", "useAutoLock",
                        "useAutoLockDuringCall", "sipPort",          "boundAddr",     "useSystemDNS"};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// A strategy that writes down what reached it.
class RecordingMode : public BackgroundMode {
public:
    // The journal is held by reference, so it must outlive the strategy. Strategies made one after
    // the other can thus write into the same list.
    RecordingMode(QStringList& journal, bool cancels)
        : journal(journal)
        , cancels(cancels)
    {
    }
    void applicationWillResignActive() override { journal << "willResignActive"; }
    void applicationDidEnterBackground() override
    {
        // Written down before the base class runs. The base call is kept because it is what ends
        // the background task, which the last test checks.
        journal << "didEnterBackground";
        BackgroundMode::applicationDidEnterBackground();
    }
    void applicationWillEnterForeground() override
    {
        journal << "willEnterForeground";
        BackgroundMode::applicationWillEnterForeground();
    }
    void applicationDidFinishLaunching() override { journal << "didFinishLaunching"; }
    void sipStarted() override { journal << "sipStarted"; }
    void allCallsFinished() override { journal << "allCallsFinished"; }
    bool supportsCancelWillEnterForeground() const override { return cancels; }
    void cancelBMHelperWillEnterForeground() override { journal << "cancel"; }
    void begin() { beginBackgroundTask(QStringLiteral("test")); }
    bool inTask() const { return hasBackgroundTask(); }

private:
    QStringList& journal;
    bool cancels;
};

// Counts each call, even one that sets the value already in force, so a test can tell "not
// touched" from "set again to the same value".
class IdleTimer : public QObject, public platform::IdleTimerSwitch {
public:
    void setIdleTimerDisabled(bool value) override
    {
        disabled = value;
        ++switches;
    }
    bool isIdleTimerDisabled() const override { return disabled; }
    bool disabled = false;
    int switches = 0;
};

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : kKeys)
            defaults().removeObject(key);
        // The address, the DNS choice and the port are stored before SipBoot is created, so they
        // are in place for whatever the engine reads at construction or at a later start. A free
        // port is asked for on each run instead of relying on a fixed one.
        defaults().setObject("boundAddr", "127.0.0.1");
        defaults().setObject("useSystemDNS", true);
        const int port = testing_support::freeSipPort();
        // A fatal failure here skips the test body, yet TearDown() still runs. The helper and boot
        // pointers are null then, and resetting them has no effect.
        ASSERT_GT(port, 0);
        defaults().setObject("sipPort", port);
        AudioSession::shared().reset();
        SystemMusicPlayer::shared().reset();
        platform::RemoteControlEvents::endReceiving();
        platform::Device::current().setProximityMonitoringEnabled(false);
        platform::Device::current().setProximityState(0);
        boot = std::make_unique<SipBoot>();
        helper = engine().bsh();
        ASSERT_TRUE(helper);
    }
    void TearDown() override
    {
        // The fixture's share of the helper goes before the boot that owns the engine. The
        // factories for modes 0 to 4 are then replaced by empty ones, because those registered by
        // the tests capture the fixture and would point to a dead object afterwards.
        helper.reset();
        boot.reset();
        for (int mode = 0; mode <= 4; ++mode)
            BackgroundMode::registerMode(mode, {});
        // Provider and idle timer registration are process-wide too. Left in place, they would
        // feed the next test a cellular call or a timer it did not ask for.
        platform::CallCenter::setProvider({});
        core::Askable::unregisterKey(sip::kApplicationIdleTimerDisabledProvider);
        for (const QString& key : kKeys)
            defaults().removeObject(key);
    }

    SIP& engine() { return *boot->sipManager(); }

    // A confirmed call with the given media status.
    SipCallRef confirmedCall(int mediaStatus = 1)
    {
        auto call = SipCall::create(&engine());
        // The call belongs to the engine but is not yet in the helper's list. A test puts it there
        // with callState() or addCall().
        call->updateState({{"State", 5}, {"MediaStatus", mediaStatus}, {"ConfSlot", -1}});
        return call;
    }
    void callState(const QString& state, const SipCallRef& call)
    {
        // The call travels as a QVariant holding a SipCallRef under "sipCall". Leaving the key
        // out, or storing another type under it, gives an event without a call.
        helper->updateState(state, kInfoCenterCategoryCallStates, {{"sipCall", QVariant::fromValue(call)}});
    }
    void appEvent(const QString& state) { helper->updateState(state, kInfoCenterCategoryAppEvents, {}); }
    void soundEvent(const QString& state) { helper->updateState(state, kInfoCenterCategorySndDev, {}); }

    // Registers a recording strategy for the mode and chooses it through the setting.
    void useRecordingMode(int mode)
    {
        // The factory builds a new strategy at each choice, and all of them write to the fixture's
        // journal. It is registered before the setting is written, because that write makes the
        // helper choose the mode at once, as the two assertions below expect without waiting.
        BackgroundMode::registerMode(mode, [this] { return std::make_shared<RecordingMode>(journal, false); });
        defaults().setObject("useMultitasking", mode);
        ASSERT_EQ(helper->actBmMode(), mode);
        ASSERT_TRUE(helper->bmHelper());
    }
    int logged(const QString& line)
    {
        // Pending log lines are flushed first, so the count includes what was logged just before
        // the call.
        core::Log::flush();
        return log.count(line);
    }

    // Captures from the construction of the fixture, so lines logged during SetUp() are in it as
    // well. A test that counts per round clears it at the start of the round.
    testing_support::LogCapture log;
    std::unique_ptr<SipBoot> boot;
    std::shared_ptr<BackgroundServiceAndAudioHelper> helper;
    QStringList journal;
};

TEST_F(CompanionTest, MusicPausedForTheFirstCallResumesAndStrategyHearsOnlyWhenTheLastEnds)
{
    useRecordingMode(1);
    auto& player = SystemMusicPlayer::shared();
    // Seeking counts as playing: the first call pauses it. The second call finds the player paused
    // already, so the pause count stays 1.
    player.setPlaybackState(PlaybackState::SeekingForward);
    const auto first = confirmedCall(), second = confirmedCall();
    callState("CallCommercing", first);
    callState("CallIncoming", second);
    EXPECT_EQ(player.playbackState(), PlaybackState::Paused);
    EXPECT_EQ(player.pauseCount(), 1);
    EXPECT_EQ(helper->activeSipCalls().size(), 2);

    // One call is still listed, so the music stays paused and the strategy hears nothing yet.
    callState("CallDisconnected", first);
    EXPECT_EQ(player.playbackState(), PlaybackState::Paused);
    EXPECT_FALSE(journal.contains("allCallsFinished"));

    // A failed call leaves the list just as a disconnected one does. With the list empty the music
    // resumes, as plain playing and not as the seeking it was in before.
    callState("CallFailed", second);
    EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
    EXPECT_EQ(journal.count("allCallsFinished"), 1);
    EXPECT_TRUE(helper->activeSipCalls().isEmpty());
}

TEST_F(CompanionTest, MusicTheCompanionDidNotPauseIsNotStarted)
{
    auto& player = SystemMusicPlayer::shared();
    for (const PlaybackState state : {PlaybackState::Paused, PlaybackState::Stopped, PlaybackState::Interrupted}) {
        // The reset sets the counters back to zero, so each state is judged alone. The sum of
        // pauses and plays being 0 shows that the helper neither paused the player nor started it
        // when the call ended.
        player.reset();
        player.setPlaybackState(state);
        const auto call = confirmedCall();
        callState("CallCommercing", call);
        callState("CallDisconnected", call);
        EXPECT_EQ(player.pauseCount() + player.playCount(), 0) << int(state);
    }
}

TEST_F(CompanionTest, HungUpOrIgnoredCallStaysListedButStopsCountingAndTheSensorGoesOff)
{
    for (const bool byUser : {true, false}) {
        appEvent("AppIsActive");
        const auto call = confirmedCall();
        callState("CallCommercing", call);
        EXPECT_TRUE(platform::Device::current().isProximityMonitoringEnabled());
        if (byUser)
            call->setHangupByUser(true);
        else
            call->setIgnore(true);
        // No event was sent since the flag was set, so the counter follows the calls' own flags
        // while the list still holds the call until its end is reported.
        EXPECT_EQ(helper->activeCallCounter(), 0u);
        EXPECT_EQ(helper->activeSipCalls().size(), 1);
        // The sensor is looked at after a further event, which gives the helper the occasion to
        // work out the switch again with a count of 0.
        soundEvent("SndDevWillClose");
        EXPECT_FALSE(platform::Device::current().isProximityMonitoringEnabled());
        callState("CallDisconnected", call);
        EXPECT_TRUE(helper->activeSipCalls().isEmpty());
    }
}

TEST_F(CompanionTest, CallStateWithoutACallChangesNoListButEndsAsEveryEvent)
{
    callState("CallCommercing", confirmedCall());
    helper->updateState("CallDisconnected", kInfoCenterCategoryCallStates, {});
    // The value is an int and not a call, so it is treated like a missing one. One valid event and
    // two without a call give the 3 transition lines expected below, while the list keeps its
    // single entry.
    helper->updateState("CallDisconnected", kInfoCenterCategoryCallStates, {{"sipCall", 3}});
    EXPECT_EQ(helper->activeSipCalls().size(), 1);
    EXPECT_EQ(logged("Transiting (1,0,0) audio category Ambient mode Default output Speaker"), 3);
}

TEST_F(CompanionTest, ResignActiveTwiceActsOnce)
{
    useRecordingMode(2);
    int dismissed = 0;
    QObject context;
    core::NotificationCenter::defaultCenter().addObserver("DismissAudioPlayers", &context,
                                                          [&](const core::Notification&) { ++dismissed; });
    appEvent("AppIsActive");
    EXPECT_TRUE(platform::RemoteControlEvents::isReceiving());
    EXPECT_EQ(AudioSession::shared().steps(), (QStringList{"active=1", "override=Speaker", "category=Ambient"}));
    AudioSession::shared().clearSteps();
    appEvent("AppWillResignActive");
    // The second event finds the app inactive already. The steps and the journal below therefore
    // hold the work of one resign, not of two.
    appEvent("AppWillResignActive");
    EXPECT_FALSE(helper->appIsActive());
    EXPECT_EQ(AudioSession::shared().steps(), (QStringList{"active=1", "category=Playback", "mix=1"}));
    EXPECT_EQ(journal, QStringList{"willResignActive"});
    EXPECT_TRUE(core_tests::waitFor([&] { return dismissed == 1; }));
    // Turns the event loop a little longer, so that a second notification, had one been posted,
    // would have time to arrive and raise the count.
    core_tests::spin(20);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(CompanionTest, ResignActiveDuringACallKeepsTheCallCategory)
{
    appEvent("AppDidFinishLaunching");
    callState("CallCommercing", confirmedCall());
    AudioSession::shared().clearSteps();
    appEvent("AppWillResignActive");
    // Compare the test above, where resigning without a call also activates the session and sets
    // the category to Playback. With a call listed, mixing is the one step taken, and the category
    // the call needs stays.
    EXPECT_EQ(AudioSession::shared().steps(), QStringList{"mix=1"});
}

TEST_F(CompanionTest, ResignActiveHoldsSipCallsOnlyBesideACellularCallWhenTheServerIsReachable)
{
    // A default account on loopback, so the engine's reachability check has a server to ask about.
    ASSERT_TRUE(engine().start());
    // The account carries the same id, 7, as the member made the default below.
    engine().accountTable()->add(std::make_shared<SipAccount>(7, 0, QVariantMap{{"server", "127.0.0.1"}}));
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:alice@127.0.0.1");
    int index = -1;
    ASSERT_EQ(engine().endpoint()->addAccount(cfg, false, &index), stack::Status::Success);
    engine().setDefaultAccount(accounts::Member::create(7, "alice", "pw", QStringLiteral("127.0.0.1")));
    // An empty call that blocks until the engine's thread has run it. Work queued there earlier,
    // such as that of the lines above, is finished when it returns.
    QMetaObject::invokeMethod(
        engine().sipCoreThread()->context(), [] {}, Qt::BlockingQueuedConnection);
    struct Case {
        bool holdSetting;
        bool cellular;
        bool reachable;
        int holds;
    };
    // The first case meets all three conditions and expects one hold. Each of the others turns off
    // a single condition and expects none, so it shows that this condition alone is enough to
    // prevent the hold.
    for (const Case c : {Case{true, true, true, 1}, Case{true, false, true, 0}, Case{false, true, true, 0},
                         Case{true, true, false, 0}}) {
        log.clear();
        if (c.reachable)
            platform::NetworkReachability::endSimulation();
        else
            platform::NetworkReachability::simulateLinkState({false, false, false});
        EXPECT_EQ(engine().SIPReachabilityCheck(), c.reachable);
        defaults().setObject("holdInBackground", c.holdSetting);
        platform::CallCenter::setProvider([cellular = c.cellular] {
            // The provider lists a disconnected cellular call instead of an empty list, so the
            // case also shows that the state of the call matters and not just its presence.
            return cellular ? QList<platform::CellularCall>{{"gsm-1", platform::CellularCallState::Connected}}
                            : QList<platform::CellularCall>{{"gsm-1", platform::CellularCallState::Disconnected}};
        });
        const auto call = confirmedCall();
        callState("CallIncoming", call);
        appEvent("AppIsActive");
        appEvent("AppWillResignActive");
        appEvent("AppWillResignActive");
        // The hold was queued on the engine's thread; anything queued after it runs after it.
        QMetaObject::invokeMethod(
            engine().sipCoreThread()->context(), [] {}, Qt::BlockingQueuedConnection);
        EXPECT_EQ(logged("Holding all calls."), c.holds) << c.holdSetting << c.cellular << c.reachable;
        // Takes the call off the list, so the next case starts without one.
        callState("CallDisconnected", call);
    }
    // The last case leaves a simulated dead link behind, and the simulation is process-wide, so it
    // is ended here.
    platform::NetworkReachability::endSimulation();
}

TEST_F(CompanionTest, ConfigureBackgroundModeKeepsTheSameModeAndDropsTheStrategyForAnUnknownOne)
{
    EXPECT_EQ(helper->actBmMode(), -1);
    EXPECT_FALSE(helper->bmHelper());
    useRecordingMode(3);
    const auto chosen = helper->bmHelper();
    helper->configureBackgroundMode(3);
    EXPECT_EQ(logged("configureBackgroundMode not needed actBmMode==bmMode"), 1);
    EXPECT_EQ(helper->bmHelper(), chosen);

    // No factory is registered for 7. The mode is taken over all the same, but the helper drops
    // the old strategy and has none, so the two events below reach nobody and the journal stays
    // empty.
    helper->configureBackgroundMode(7);
    EXPECT_EQ(helper->actBmMode(), 7);
    EXPECT_FALSE(helper->bmHelper());
    EXPECT_EQ(logged("configured bmMode=7"), 1);
    appEvent("AppIsInBackground");
    appEvent("AppWillEnterForeground");
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(CompanionTest, SettingChangedOnAnyThreadChoosesTheStrategyAndItsRemovalModeZero)
{
    BackgroundMode::registerMode(2, [this] { return std::make_shared<RecordingMode>(journal, false); });
    std::thread writer([] { defaults().setObject("useMultitasking", 2); });
    // After the join the write has returned. The assertions follow without any wait, so the choice
    // has to be complete by the time setObject() returns on the writing thread.
    writer.join();
    EXPECT_EQ(helper->actBmMode(), 2);
    EXPECT_TRUE(helper->bmHelper());
    // Removal counts as mode 0. No factory is registered for 0 in this test, so the strategy is
    // null.
    defaults().removeObject("useMultitasking");
    EXPECT_EQ(helper->actBmMode(), 0);
    EXPECT_FALSE(helper->bmHelper());
}

TEST_F(CompanionTest, SipStartChoosesTheModeOfTheSettingThenStartsTheStrategy)
{
    BackgroundMode::registerMode(0, [this] { return std::make_shared<RecordingMode>(journal, false); });
    // No setting: mode 0.
    helper->updateState(kSipStart, kInfoCenterCategorySipEvents, {});
    EXPECT_EQ(helper->actBmMode(), 0);
    EXPECT_EQ(journal, QStringList{"sipStarted"});
    appEvent("AppDidFinishLaunching");
    appEvent("AppIsInBackground");
    appEvent("AppWillEnterForeground");
    EXPECT_EQ(journal, (QStringList{"sipStarted", "didFinishLaunching", "didEnterBackground", "willEnterForeground"}));
    EXPECT_TRUE(helper->appIsInForeground());
}

TEST_F(CompanionTest, NewCallCancelsTheDelayedForegroundOfTheAlwaysOnStrategyOnly)
{
    struct Case {
        int mode;
        bool cancels;
        QStringList journal;
    };
    for (const Case& c : {Case{1, true, {}}, Case{4, false, {}}, Case{4, true, {"cancel"}}}) {
        journal.clear();
        // Leaves the current mode first. Configuring the mode already in force does nothing, so
        // the third case, again mode 4, would otherwise keep the second case's strategy, which
        // does not support cancelling.
        helper->configureBackgroundMode(-1);
        BackgroundMode::registerMode(
            c.mode, [this, cancels = c.cancels] { return std::make_shared<RecordingMode>(journal, cancels); });
        helper->configureBackgroundMode(c.mode);
        callState("CallIncoming", confirmedCall());
        EXPECT_EQ(journal, c.journal) << c.mode << c.cancels;
    }
}

TEST_F(CompanionTest, AllCallsHeld)
{
    EXPECT_TRUE(helper->allCallsHeld(nullptr));
    const auto held = confirmedCall(2);
    held->setHoldStatusCode(200);
    helper->addCall(held);
    // The argument names a call to leave out of the question, as for a call about to start.
    // Without it the list has nothing left to hold, which also answers true.
    EXPECT_TRUE(helper->allCallsHeld(held.get()));
    EXPECT_TRUE(helper->allCallsHeld(nullptr));
    EXPECT_EQ(logged("allCallsHeld result z=1 c=0 1"), 1);

    // A conference member counts on neither side.
    const auto member = confirmedCall(1);
    member->setInConference(true);
    helper->addCall(member);
    EXPECT_TRUE(helper->allCallsHeld(nullptr));

    // Not yet confirmed, held by the peer, or held without a 200: not held by us.
    const auto ringing = SipCall::create(&engine());
    ringing->setConnectionState(3);
    const auto peerHeld = confirmedCall(3);
    peerHeld->setHoldStatusCode(200);
    const auto refused = confirmedCall(2);
    refused->setHoldStatusCode(491);
    for (const auto& other : {ringing, peerHeld, refused}) {
        helper->addCall(other);
        EXPECT_FALSE(helper->allCallsHeld(nullptr));
        // With the unheld call left out, just the held call and the conference member remain, so
        // the answer turns true again. The call is then removed so that the next one is judged by
        // itself.
        EXPECT_TRUE(helper->allCallsHeld(other.get()));
        helper->remCall(other);
    }

    // A call that just ended (busy, say) and is not removed yet keeps no new call waiting.
    const auto ended = SipCall::create(&engine());
    ended->setConnectionState(6);
    helper->addCall(ended);
    EXPECT_TRUE(helper->allCallsHeld(nullptr));
}

// What a hold wait answered, and on which thread.
struct HoldWaitSeen {
    // The recorder runs on the engine's thread while the test reads from its own, hence the mutex.
    // The recorder keeps a pointer to this object, which must therefore outlive the wait it was
    // given to.
    std::mutex lock;
    std::vector<bool> answers;
    std::vector<QThread*> threads;
    std::function<void(bool)> recorder()
    {
        return [this](bool inTime) {
            std::lock_guard guard(lock);
            answers.push_back(inTime);
            threads.push_back(QThread::currentThread());
        };
    }
    size_t count()
    {
        std::lock_guard guard(lock);
        return answers.size();
    }
};

TEST_F(CompanionTest, AHoldWaitEndsWithTheLastHoldAnswerOrItsDeadlineOnItsOwnThread)
{
    QObject* core = engine().sipCoreThread()->context();
    QThread* coreThread = core->thread();
    const auto holding = confirmedCall(1);
    holding->setSentHold(true);
    const auto other = confirmedCall(1);
    other->setSentHold(true);
    helper->addCall(holding);
    helper->addCall(other);

    // Answered: the first answer alone ends nothing, the second ends it at once, well before
    // its deadline.
    HoldWaitSeen answered;
    // The deadline of 60000 ms is far beyond the 5000 ms the test waits, so an answer seen in that
    // time comes from the holds and not from the deadline. The flag on a call is changed first,
    // and holdsChanged() then makes the helper look again.
    helper->whenNoHoldInProgress(core, 60000, answered.recorder());
    holding->setSentHold(false);
    helper->holdsChanged();
    EXPECT_EQ(answered.count(), 0u);
    other->setSentHold(false);
    helper->holdsChanged();
    ASSERT_TRUE(core_tests::waitFor([&] { return answered.count() == 1; }, 5000));
    EXPECT_EQ(answered.answers, std::vector<bool>{true});
    EXPECT_EQ(answered.threads, std::vector<QThread*>{coreThread});

    // No hold outstanding: at once.
    HoldWaitSeen none;
    helper->whenNoHoldInProgress(core, 60000, none.recorder());
    ASSERT_TRUE(core_tests::waitFor([&] { return none.count() == 1; }, 5000));
    EXPECT_EQ(none.answers, std::vector<bool>{true});

    // Unanswered: the deadline ends it, once, and a late answer changes nothing; a call that
    // goes with its hold outstanding ends the wait as an answer does.
    other->setSentHold(true);
    HoldWaitSeen late;
    helper->whenNoHoldInProgress(core, 300, late.recorder());
    ASSERT_TRUE(core_tests::waitFor([&] { return late.count() == 1; }, 5000));
    EXPECT_EQ(late.answers, std::vector<bool>{false});
    EXPECT_EQ(late.threads, std::vector<QThread*>{coreThread});
    HoldWaitSeen removed;
    helper->whenNoHoldInProgress(core, 60000, removed.recorder());
    // The call still has its hold marked as outstanding since the round before. Removing it leaves
    // no hold to wait for, so the answer is true, and the wait that timed out earlier is not
    // answered a second time.
    helper->remCall(other);
    ASSERT_TRUE(core_tests::waitFor([&] { return removed.count() == 1; }, 5000));
    EXPECT_EQ(removed.answers, std::vector<bool>{true});
    EXPECT_EQ(late.count(), 1u);
}

TEST_F(CompanionTest, SoundDeviceOpenRoutesByTheSpeakerSetting)
{
    struct Case {
        QVariant setting;
        QString override;
        QString output;
    };
    // An invalid QVariant stands for a setting without a value, which routes to the speaker like
    // "always on". "normal" alone takes the override away and leaves the receiver.
    for (const Case& c : {Case{"always on", "override=Speaker", "Speaker"}, Case{{}, "override=Speaker", "Speaker"},
                          Case{"normal", "override=None", "Receiver"}}) {
        defaults().setObject("enableSpeaker", c.setting);
        AudioSession::shared().clearSteps();
        soundEvent("SndDevWillOpen");
        EXPECT_EQ(AudioSession::shared().steps(),
                  (QStringList{c.override, "category=PlayAndRecord", "mix=1", "category=PlayAndRecord"}));
        EXPECT_EQ(BackgroundServiceAndAudioHelper::getAudioOutput(), c.output);
        // Closes what this round opened, so the next round begins with a new opening.
        soundEvent("SndDevClosed");
    }
}

TEST_F(CompanionTest, SoundDeviceClosedActsOncePerOpening)
{
    soundEvent("SndDevClosed");
    EXPECT_TRUE(AudioSession::shared().steps().isEmpty());
    soundEvent("SndDevWillOpen");
    soundEvent("SndDevWillClose");
    AudioSession::shared().clearSteps();
    // "SndDevWillClose" does not use up the opening, so this first close still acts and gives the
    // three steps. The second has no opening left and adds none.
    soundEvent("SndDevClosed");
    soundEvent("SndDevClosed");
    EXPECT_EQ(AudioSession::shared().steps(), (QStringList{"override=Speaker", "category=Ambient", "active=1"}));
}

TEST_F(CompanionTest, ActivationFailureIsLoggedAndTheOtherStepsStillRun)
{
    AudioSession::shared().setActivationError("busy");
    appEvent("AppDidFinishPlayingWelcomeSound");
    EXPECT_EQ(logged(" busy"), 1);
    // The failed activation is recorded as a step like a successful one. The override and the
    // category follow it, and the app counts as active.
    EXPECT_EQ(AudioSession::shared().steps(), (QStringList{"active=1", "override=Speaker", "category=Ambient"}));
    EXPECT_TRUE(helper->appIsActive());
}

TEST_F(CompanionTest, WelcomeSoundLeavesTheEarpieceOnly)
{
    struct Case {
        std::optional<QStringList> route;
        QStringList steps;
    };
    // The override is set for the receiver alone. Headphones and an empty route get no step, nor
    // does a route that cannot be read (nullopt), which leaves an error line in the log instead.
    for (const Case& c : {Case{QStringList{"Receiver"}, {"override=Speaker"}}, Case{QStringList{"Headphones"}, {}},
                          Case{QStringList{}, {}}, Case{std::nullopt, {}}}) {
        AudioSession::shared().setCurrentRouteOutputs(c.route);
        AudioSession::shared().clearSteps();
        appEvent("AppWillPlayWelcomeSound");
        EXPECT_EQ(AudioSession::shared().steps(), c.steps);
    }
    EXPECT_GE(logged("AudioSessionGetProperty kAudioSessionProperty_AudioRoute error"), 1);
}

TEST_F(CompanionTest, IdleTimerFollowsTheTwoAutoLockSettingsWhileActive)
{
    auto timer = std::make_shared<IdleTimer>();
    core::Askable::registerConstValue(timer, sip::kApplicationIdleTimerDisabledProvider.text());
    struct Case {
        bool inCall;
        bool autoLock;
        bool autoLockDuringCall;
        bool disabled;
    };
    // Outside a call the first setting decides, during a call the second, and the timer is
    // disabled when the deciding one is false. The two settings differ in each case, so reading
    // the wrong one would give the opposite result.
    for (const Case c : {Case{false, false, true, true}, Case{false, true, false, false}, Case{true, true, false, true},
                         Case{true, false, true, false}}) {
        defaults().setObject("useAutoLock", c.autoLock);
        defaults().setObject("useAutoLockDuringCall", c.autoLockDuringCall);
        const auto call = confirmedCall();
        if (c.inCall)
            callState("CallCommercing", call);
        appEvent("AppIsActive");
        EXPECT_EQ(timer->disabled, c.disabled) << c.inCall << c.autoLock << c.autoLockDuringCall;
        callState("CallDisconnected", call);
    }
    // Inactive: left as it is.
    appEvent("AppWillResignActive");
    // Taken after the resign, so whatever that event did to the timer is not counted. The later
    // sound event must not add a switch.
    const int switches = timer->switches;
    soundEvent("SndDevWillClose");
    EXPECT_EQ(timer->switches, switches);
}

TEST_F(CompanionTest, WithoutAnIdleTimerHolderNothingIsSwitched)
{
    appEvent("AppIsActive");
    // The decision is still made and logged when no holder is registered to carry it out.
    EXPECT_EQ(logged("idleTimerDisabled=YES"), 1);
}

TEST_F(CompanionTest, ProximityStateIsObserved)
{
    platform::Device::current().setProximityState(1);
    EXPECT_EQ(helper->proximityState(), 1u);
    platform::Device::current().setProximityState(0);
    EXPECT_EQ(helper->proximityState(), 0u);
}

TEST_F(CompanionTest, NoFreeCallObjectRestartsTheEngine)
{
    callState("CallFailedTooManyObjects", confirmedCall());
    // The restart does not run inside the event call, so the log, the running state and the last
    // SIP event are read after the reloads are over.
    engine().waitForReloads();
    EXPECT_EQ(logged("Restarting SIP."), 1);
    EXPECT_EQ(logged(QStringLiteral("SIP reload 0x%1").arg(quintptr(&engine()), 0, 16)), 1);
    EXPECT_TRUE(engine().isRunning());
    EXPECT_EQ(helper->lastSipEvent(), kSipStart);
}

TEST_F(CompanionTest, BaseStrategyEndsItsBackgroundTaskAndTheKeepAliveHandler)
{
    auto& app = platform::PlatformApplication::instance();
    // The count belongs to the whole application, so the test compares against its value at the
    // start and not against zero.
    const int before = app.backgroundTaskCount();
    QStringList unused;
    RecordingMode mode(unused, false);
    mode.begin();
    // A second begin while a task is open starts no further one: the count rises by 1, not by 2,
    // and a single end brings it back.
    mode.begin();
    EXPECT_EQ(app.backgroundTaskCount(), before + 1);
    EXPECT_TRUE(mode.inTask());
    mode.applicationDidEnterBackground();
    EXPECT_EQ(app.backgroundTaskCount(), before);
    EXPECT_FALSE(mode.inTask());

    mode.begin();
    ASSERT_TRUE(app.setKeepAliveTimeout(600, [] {}));
    mode.applicationWillEnterForeground();
    EXPECT_EQ(app.backgroundTaskCount(), before);
    EXPECT_FALSE(app.hasKeepAliveHandler());
}

} // namespace

// The five background strategies of "useMultitasking", each taking a registered account to the
// background and back against Kamailio, driven through the platform's application stand-in.
#include "ConnectivityFixture.h"

#include "connectivity/BMAlwaysOn.h"
#include "connectivity/BMDisabledAllowFinishCall.h"
#include "connectivity/BMKeepAlive.h"
#include "platform/AudioPlayer.h"
#include "sip/SipCall.h"

#include <QElapsedTimer>
#include <thread>

using namespace connectivity_test;

namespace {

// Each test starts one mode with alice registered, moves the application between background and
// front, and judges the strategy by the engine's state and by the REGISTER requests Kamailio
// traced. The modes are 0 for totally disabled, 1 for keep alive, 2 for VoIP multitasking, 3 for
// disabled but finishing a call, and 4 for always on.
class BackgroundStrategies : public EngineFixture {
protected:
    // The mode is written before the engine starts and then read back from it, so a test cannot go
    // on with another strategy unnoticed.
    void startIn(int mode)
    {
        setDefault("useMultitasking", mode);
        startKamailio({{"alice", "pw"}});
        startEngine();
        ASSERT_EQ(engine->bsh()->actBmMode(), mode);
        addDefault("alice", "pw");
        ASSERT_TRUE(waitFor([&] { return registered(); }));
    }
    // Gives null when the installed strategy is of another type. The returned pointer shares
    // ownership, so a test that expects the strategy to be destroyed must let go of it first.
    template <class T> std::shared_ptr<T> strategy() const
    {
        return std::dynamic_pointer_cast<T>(engine->bsh()->bmHelper());
    }
};

TEST_F(BackgroundStrategies, TotallyDisabledStopsTheEngineInTheBackgroundAndRestartsItInFront)
{
    startIn(0);
    toBackground();
    ASSERT_TRUE(waitFor([&] { return !engine->isRunning(); }));
    EXPECT_TRUE(waitFor([&] { return unregistrations() >= 1; })) << "the stop sends the unregistration";
    EXPECT_EQ(platform::PlatformApplication::instance().backgroundTaskCount(), 1)
        << "the task begun on resigning stays open while the engine stops";
    toForeground();
    EXPECT_TRUE(waitFor([&] { return registered(); })) << "the reload registers the account again";
    EXPECT_EQ(platform::PlatformApplication::instance().backgroundTaskCount(), 0);
}

TEST_F(BackgroundStrategies, KeepAlivePlaysSilenceAndKeepsTheRegistration)
{
    // At 300 times the speed the three passes, 90 s of silence, last 0.3 s. Set before the engine
    // starts, so the first player already runs at this speed.
    platform::AudioPlayer::setTimeScale(300);
    startIn(1);
    // The count is compared for equality at the end: staying registered in the background means
    // that not a single unregistration was sent.
    const int before = unregistrations();
    toBackground();
    auto keepAlive = strategy<connectivity::BMKeepAlive>();
    ASSERT_TRUE(keepAlive);
    ASSERT_TRUE(waitFor([&] { return keepAlive->isPlaying(); }));
    // Three passes of 30 s at 300 times the speed: a fresh player follows at once.
    ASSERT_TRUE(waitFor([&] { return keepAlive->playersMade() >= 2; }));
    EXPECT_TRUE(keepAlive->isPlaying());
    EXPECT_TRUE(registered());
    toForeground();
    EXPECT_TRUE(waitFor([&] { return !keepAlive->isPlaying(); }));
    EXPECT_TRUE(registered());
    EXPECT_EQ(unregistrations(), before);
    // Another mode ends the loop at once, also from the background.
    toBackground();
    ASSERT_TRUE(waitFor([&] { return keepAlive->isPlaying(); }));
    // Drops the test's own share, so that the change of mode can destroy the strategy and its
    // player with it.
    keepAlive.reset();
    setDefault("useMultitasking", 0);
    EXPECT_TRUE(waitFor([&] { return platform::AudioPlayer::count() == 0; }));
    // The time scale belongs to the whole process; the next test measures a real pause and needs
    // normal speed.
    platform::AudioPlayer::setTimeScale(1);
}

TEST_F(BackgroundStrategies, KeepAliveRestartsTheLoopThreeSecondsAfterAnInterruptionInTheBackground)
{
    startIn(1);
    toBackground();
    const auto keepAlive = strategy<connectivity::BMKeepAlive>();
    ASSERT_TRUE(keepAlive);
    // Waits for the player object as well, since it is used directly below.
    ASSERT_TRUE(waitFor([&] { return keepAlive->keepAwakePlayer() && keepAlive->isPlaying(); }));
    const int made = keepAlive->playersMade();
    // Started before the interruption, so the measured time includes the whole pause. The limit of
    // 2500 ms leaves half a second of tolerance below the three seconds.
    QElapsedTimer clock;
    clock.start();
    keepAlive->keepAwakePlayer()->interrupt(true);
    keepAlive->keepAwakePlayer()->interrupt(false);
    ASSERT_TRUE(waitFor([&] { return keepAlive->playersMade() > made; }));
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_TRUE(keepAlive->isPlaying());
    toForeground();
    EXPECT_TRUE(waitFor([&] { return !keepAlive->keepAwakePlayer(); }));
}

TEST_F(BackgroundStrategies, VoIPMultitaskingReRegistersFromTheKeepAliveHandler)
{
    startIn(2);
    auto& app = platform::PlatformApplication::instance();
    const int before = registrations();
    toBackground();
    ASSERT_TRUE(waitFor([&] { return app.hasKeepAliveHandler(); }));
    // 300 s granted: less than 660 s left, so the background entry registers again at once.
    EXPECT_TRUE(waitFor([&] { return registrations() > before; }));
    // Counted after the registration made on entering the background, so the next increase can be
    // put down to fireKeepAlive.
    const int afterEntry = registrations();
    app.fireKeepAlive();
    EXPECT_TRUE(waitFor([&] { return registrations() > afterEntry; })) << "the handler re-registers every account";
    EXPECT_TRUE(registered());
    toForeground();
    EXPECT_TRUE(waitFor([&] { return !app.hasKeepAliveHandler(); }));
    EXPECT_EQ(unregistrations(), 0);
}

TEST_F(BackgroundStrategies, DisabledAllowFinishCallWaitsForTheLastCallBeforeStopping)
{
    startIn(3);
    // The call is only made known to the engine's helper and never set up over SIP. That is
    // enough, because the strategy acts on the known calls and on the state events posted here.
    auto call = sip::SipCall::create(engine.get());
    engine->bsh()->addCall(call);
    toBackground();
    const auto strategy3 = strategy<connectivity::BMDisabledAllowFinishCall>();
    ASSERT_TRUE(strategy3);
    ASSERT_TRUE(waitFor([&] { return strategy3->isInBackground(); }));
    // Starts only once the strategy knows it is in the background; a stop that ignored the call
    // would fall into this time.
    spin(300);
    EXPECT_TRUE(engine->isRunning()) << "a call in progress keeps the engine";
    // The event carries the call it is about. With the last call gone, the stop put off earlier
    // must now take place without another change of application state.
    engine->infoCenter().updateState(QStringLiteral("CallDisconnected"), sip::kInfoCenterCategoryCallStates,
                                     {{"sipCall", QVariant::fromValue(sip::SipCallRef(call))}}, false);
    EXPECT_TRUE(waitFor([&] { return !engine->isRunning(); }));
    toForeground();
    EXPECT_TRUE(waitFor([&] { return !strategy3->isInBackground(); }));
    EXPECT_TRUE(waitFor([&] { return registered(); }));
    // Without a call the engine stops at once.
    toBackground();
    EXPECT_TRUE(waitFor([&] { return !engine->isRunning(); }));
    toForeground();
    EXPECT_TRUE(waitFor([&] { return registered(); }));
}

TEST_F(BackgroundStrategies, AlwaysOnUnregistersInTheBackgroundAndRestoresThreeSecondsAfterTheReturn)
{
    startIn(4);
    auto bob = account("bob", "pw");
    manager->addAccount(bob);
    // bob stays disabled: kamailio does not know him and he must come back disabled.
    toBackground();
    const auto alwaysOn = strategy<connectivity::BMAlwaysOn>();
    ASSERT_TRUE(alwaysOn);
    ASSERT_TRUE(waitFor([&] { return unregistrations() >= 1 && !engine->isRegisterd(0); }));
    // The enabled flags are remembered on going to the background and cleared after the restore.
    // The entry under 0 is alice's.
    ASSERT_TRUE(alwaysOn->prevState().has_value());
    EXPECT_EQ(alwaysOn->prevState()->value(0), true);
    EXPECT_EQ(engine->findPjAccountFor(0)->backgroundCurrentState(), "");
    QElapsedTimer clock;
    // The clock starts just after the return to the front, so it can only measure too little,
    // never too much, and the lower limit stays valid.
    toForeground();
    clock.start();
    ASSERT_TRUE(waitFor([&] { return registered(); }));
    EXPECT_GE(clock.elapsed(), 2500) << "restored only after the pause";
    EXPECT_FALSE(alwaysOn->prevState().has_value());
    // Bob was disabled beforehand. A restore that simply enabled every account would switch him
    // on.
    const auto second = engine->findAccountFor(bob->uid());
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->enabled());
}

TEST_F(BackgroundStrategies, AlwaysOnCallWithinThePauseDefersTheRestoreUntilTheCallEnds)
{
    startIn(4);
    toBackground();
    ASSERT_TRUE(waitFor([&] { return !engine->isRegisterd(0) && unregistrations() >= 1; }));
    toForeground();
    const auto alwaysOn = strategy<connectivity::BMAlwaysOn>();
    ASSERT_TRUE(waitFor([&] { return alwaysOn->restorePending(); }));
    auto call = sip::SipCall::create(engine.get());
    engine->infoCenter().updateState(QStringLiteral("CallIncoming"), sip::kInfoCenterCategoryCallStates,
                                     {{"sipCall", QVariant::fromValue(sip::SipCallRef(call))}}, false);
    // The incoming call withdraws the pending restore instead of merely delaying it.
    ASSERT_TRUE(waitFor([&] { return !alwaysOn->restorePending(); }));
    // Four seconds are longer than the three second pause, so a timer still running would have
    // restored the account by now.
    spin(4000);
    EXPECT_FALSE(registered()) << "no restore while the call lasts";
    engine->infoCenter().updateState(QStringLiteral("CallDisconnected"), sip::kInfoCenterCategoryCallStates,
                                     {{"sipCall", QVariant::fromValue(sip::SipCallRef(call))}}, false);
    EXPECT_TRUE(waitFor([&] { return registered(); })) << "the accounts come back once the call is over";
}

TEST_F(BackgroundStrategies, AlwaysOnDroppedOnAnotherThreadWithdrawsItsPendingRestore)
{
    startIn(4);
    toBackground();
    ASSERT_TRUE(waitFor([&] { return !engine->isRegisterd(0) && unregistrations() >= 1; }));
    toForeground();
    // Held weakly, because a shared pointer in the test would keep the strategy alive and the wait
    // for its end would never succeed.
    std::weak_ptr<connectivity::BMAlwaysOn> dropped = strategy<connectivity::BMAlwaysOn>();
    ASSERT_TRUE(waitFor([&] { return dropped.lock() && dropped.lock()->restorePending(); }));
    // The setting changes on another thread while the restore is pending, so the strategy has to
    // withdraw its timer although the change does not come from the main thread.
    std::thread other([&] { setDefault("useMultitasking", 0); });
    other.join();
    EXPECT_TRUE(waitFor([&] { return dropped.expired(); }));
    // Longer than the three second pause. The line searched for in the log stands for an account
    // being switched, so its absence shows that the restore did not run.
    spin(3500);
    EXPECT_FALSE(logged(log, "Dis/En-abling account")) << "the dropped strategy restores nothing";
}

} // namespace

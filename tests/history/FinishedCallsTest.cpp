// Finished calls through Kamailio reach the call history: the engine (account alice) and a
// stack phone (bob) registered at Kamailio; the manager is one of the engine's delegates.
#include "history/RecentCallState.h"
#include "history/RecentCallsDatabase.h"
#include "history/RecentsManager.h"

#include "common/AudioProbe.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "media/CallEvents.h"
#include "sip/EngineOnLoopback.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"
#include "sip/SipUrlTransformer.h"
#include "stack/MediaEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using stack_test::Phone;
using testing_support::Kamailio;

namespace {

constexpr int kWait = 10000;

// Handles Qt events between polls, so work queued to this thread gets done while the condition is
// awaited. A wait that only blocked would leave that work in the queue until the time ran out.
bool waitMain(const std::function<bool()>& done)
{
    return stack_test::waitUntil(done, kWait, [] { QCoreApplication::processEvents(); });
}

// Sets up the full path of a finished call: Kamailio between the two parties, the engine as alice,
// bob as a separate phone, and the history manager listening to the engine. The order in SetUp()
// matters, since later steps use what earlier ones registered.
class FinishedCalls : public sip_test::EngineOnLoopback {
protected:
    // One media engine serves the whole suite; each bob only borrows it by reference, so it is
    // deleted after the last test.
    static void SetUpTestSuite() { media = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Names and passwords must match the two account configurations below, or the
        // registrations are refused.
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        startEngine();
        sip::SipUrlTransformer::registerAsTransformer();
        // PCMU is the only codec the engine is given, and it runs without a sound device, so the
        // test needs no audio hardware.
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec("PCMU", &pcmu));
        engine().endpoint()->setAudioCodecs({pcmu});
        engine().setCallSoundDevice(stack::SoundDevice::none());

        // Switches the badge for recent calls on. It is stored before the badge and history
        // managers are created, so they find it in place.
        platform::UserDefaults::standard().setObject("BadgesMgr", QVariantMap{{"RecentCalls", true}});
        badges = std::make_shared<core::BadgesManager>(dir.path());
        // registerToBadgeManager() takes no argument, so the badges object must already be
        // published under its key when that is called.
        core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
        manager = std::make_shared<history::RecentsManager>(
            std::make_shared<history::RecentCallsDatabase>(dir.filePath("calls.sql")), dir.filePath("recents_d.dic"));
        manager->registerToBadgeManager();
        // From here on the manager hears of the engine's calls; it has to be added before the
        // first call is made.
        engine().addDelegate(manager);

        stack::AccountConfig cfg = stack_test::account("alice", "secret", kamailio->uri());
        // The proxy entry sends alice's requests through Kamailio; ";lr" marks it as a loose
        // router in the sense of SIP.
        cfg.proxies = {kamailio->uri() + ";lr"};
        auto entry = std::make_shared<sip::SipAccount>(
            7, 0, QVariantMap{{"server", "127.0.0.1"}, {"port", kamailio->port()}, {"transportType", "udp"}});
        entry->setConfig(cfg);
        // The account is entered twice, in the engine's table and in the endpoint. Registration is
        // then started with the index the endpoint hands back.
        engine().accountTable()->add(entry);
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(engine().endpoint()->setRegistration(index, stack::RegistrationAction::Renew),
                  stack::Status::Success);
        // Status 200 means that Kamailio has accepted the registration. Until then it knows no
        // contact for alice, and a call from bob could not reach her.
        ASSERT_TRUE(stack_test::waitUntil([&] { return engine().accountInfo(0).statusCode == 200; }, kWait));
        stack::AccountConfig bobCfg = stack_test::account("bob", "bobpass", kamailio->uri());
        bobCfg.proxies = {kamailio->uri() + ";lr"};
        bob = std::make_unique<Phone>(*media, dir.path(), 1000, stack_test::makeEndpoint(), bobCfg);
    }
    void TearDown() override
    {
        // Bob goes first, while Kamailio and the engine are still running.
        bob.reset();
        // TearDown() also runs after a failed ASSERT in SetUp(), possibly before the engine was
        // started, so there may be none to take the delegate from.
        if (boot)
            engine().removeDelegate(manager);
        EngineOnLoopback::TearDown();
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        platform::UserDefaults::standard().removeObject("BadgesMgr");
    }

    static inline stack::MediaEngine* media = nullptr;
    // Declared first and therefore destroyed last: the managers that keep files in this directory
    // are gone before it is removed.
    QTemporaryDir dir;
    std::unique_ptr<Kamailio> kamailio;
    std::unique_ptr<Phone> bob;
    std::shared_ptr<core::BadgesManager> badges;
    std::shared_ptr<history::RecentsManager> manager;
};

// Bob rings alice and gives up: one missed record with bob as the party, counted on the badge
// until the calls are checked.
TEST_F(FinishedCalls, ACancelledIncomingCallIsMissedAndCountedOnTheBadge)
{
    stack::CallConfig config;
    config.to = kamailio->uri("alice");
    int b = -1;
    ASSERT_EQ(bob->endpoint->makeCall(config, &b), stack::Status::Success);
    // Bob hangs up only once the call is ringing. That makes it a cancelled call that reached
    // alice, not one given up before she heard of it.
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Early));
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(waitMain([&] { return manager->count() == 1; }));

    const auto calls = manager->listOfAllRecentCalls(0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().callState, history::rcsMissed);
    EXPECT_EQ(calls.first().duration, 0);
    EXPECT_TRUE(calls.first().remoteSipUri.contains("bob")) << calls.first().remoteSipUri.toStdString();
    EXPECT_EQ(manager->uncheckedCallsCount(), 1);
    // The count comes straight from the manager, but the badge is polled with events running,
    // since it may follow a little later.
    EXPECT_TRUE(waitMain([&] { return badges->badgeValueForKey(history::RecentsManager::badgeKeyName) == 1; }));
    manager->callsChecked();
    EXPECT_TRUE(waitMain([&] { return badges->badgeValueForKey(history::RecentsManager::badgeKeyName) == 0; }));
    // Events still queued for the ended call add nothing.
    stack_test::runFor(300, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(manager->count(), 1);
}

// Alice calls bob, who answers and then hangs up: an answered outgoing record that leaves the
// badge alone.
TEST_F(FinishedCalls, AnAnsweredOutgoingCallIsRecordedAsAnswered)
{
    auto call = sip::SipCall::create(&engine());
    call->setRemoteSipUri(kamailio->uri("bob"));
    call->makeCall(nullptr);
    ASSERT_TRUE(bob->events.waitIncoming());
    // Bob's own index for the call; it is unrelated to the engine's call object.
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Confirmed));
    // Keeps the call up for a little over a second, so that a duration counted in whole seconds
    // comes to at least 1 below.
    stack_test::runFor(1100, [] { QCoreApplication::processEvents(); });
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(waitMain([&] { return manager->count() == 1; }));

    const auto calls = manager->listOfAllRecentCalls(0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().callState, history::rcsOutAnswered);
    EXPECT_GE(calls.first().duration, 1);
    // The address of record carries no port, although Kamailio listens on a port of its own
    // choice.
    EXPECT_EQ(calls.first().mySipUri, "sip:alice@127.0.0.1");
    EXPECT_EQ(manager->uncheckedCallsCount(), 0);
}

} // namespace

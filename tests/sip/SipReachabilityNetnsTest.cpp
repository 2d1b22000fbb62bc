// The engine in a network namespace of its own, registered and in a call through Kamailio (which
// challenges every request) on the host's side of a bridge: when its address moves and the link
// changes, it registers again from the new address and moves the call's media there.
#include "sip/SIP.h"

#include "DefaultMember.h"
#include "core/Askable.h"
#include "core/WaitFor.h"
#include "media/CallEvents.h"
#include "platform/Bundle.h"
#include "platform/NetworkReachability.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "sip/ReachabilityService.h"
#include "sip/SipBoot.h"
#include "sip/SipCall.h"
#include "stack/MediaEngine.h"
#include "support/LogCapture.h"
#include "support/Netns.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testing_support::InNamespace;
using testing_support::Kamailio;
using testing_support::NetnsLab;

constexpr int kWaitMs = 15000;

bool offers(const QByteArray& sdp, const QString& address)
{
    return sdp.contains("c=IN IP4 " + address.toUtf8() + "\r\n");
}

class SipReachabilityNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString why;
        const NetnsLab::Outcome outcome = lab.setUp(&why);
        if (outcome == NetnsLab::Outcome::Unavailable)
            GTEST_SKIP() << "no network namespaces here: " << why.toStdString();
        ASSERT_EQ(outcome, NetnsLab::Outcome::Ready) << why.toStdString();
        kamailio.setListenAddress(lab.address(1));
        ASSERT_TRUE(kamailio.start(&why)) << why.toStdString();

        settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                   platform::Bundle::resourcesPath())
            .importIfNeeded();
        auto& defaults = platform::UserDefaults::standard();
        // Bound to no address: a bound one would go with the move.
        defaults.removeObject("boundAddr");
        defaults.setObject("useSystemDNS", true);
        defaults.setObject("sipPort", testing_support::freeSipPort());
        {
            // The engine's threads, and so its sockets, are made in here.
            InNamespace inside(lab.ns('a'));
            ASSERT_TRUE(inside.entered);
            boot = std::make_unique<sip::SipBoot>();
            boot->bootSetup(QStringLiteral("normal"));
            engine = boot->sipManager();
            core::Askable::registerConstValue(engine, QStringLiteral("sipManager.instance"));
            ASSERT_TRUE(engine->start());
        }
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
        engine->endpoint()->setAudioCodecs({pcmu});
        const QString mic = dir.filePath(QStringLiteral("engine-mic.wav"));
        ASSERT_TRUE(stack_test::writeToneWav(mic, 16000, 440, 4.0));
        engine->setCallSoundDevice(stack::SoundDevice::wavPair(mic, dir.filePath(QStringLiteral("engine-out.wav"))));
        engine->enableSndDev();

        manager = std::make_shared<accounts::MembersManager>();
        manager->addDelegate(engine);
        manager->registerToInfoCenter();
        sip_test::addDefaultMember(*manager, "alice", "secret", lab.address(1), kamailio.port());
        ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, kWaitMs))
            << kamailio.output().toStdString();
        // Its watcher starts 5 s after the account is added.
        ASSERT_TRUE(core_tests::waitFor(
            [&] {
                const auto service = engine->reachabilityService();
                return service && service->notifying("0");
            },
            9000));

        stack::AccountConfig cfg = stack_test::account("bob", "bobpass", kamailio.uri());
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
        bob = std::make_unique<stack_test::Phone>(media, dir.path(), 1000, stack_test::endpointIn(lab.ns('b')), cfg);
    }
    void TearDown() override
    {
        platform::NetworkReachability::endSimulation();
        bob.reset();
        if (manager && engine)
            manager->removeDelegate(engine);
        manager.reset();
        engine.reset();
        boot.reset();
        core::Askable::destroy();
    }

    quint64 engineReceived(int call) const { return engine->endpoint()->callStatistics(call).rxPackets; }

    QTemporaryDir dir;
    NetnsLab lab;
    Kamailio kamailio{QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}}};
    testing_support::LogCapture log;
    stack::MediaEngine media;
    std::unique_ptr<sip::SipBoot> boot;
    std::shared_ptr<sip::SIP> engine;
    std::shared_ptr<accounts::MembersManager> manager;
    std::unique_ptr<stack_test::Phone> bob;
};

TEST_F(SipReachabilityNetnsTest, AMovedAddressRegistersAgainFromThereAndTheCallsMediaFollows)
{
    auto call = sip::SipCall::create(engine.get());
    stack::CallConfig config;
    config.account = 0;
    config.to = kamailio.uri("bob");
    config.userData = call;
    int a = -1;
    ASSERT_EQ(engine->endpoint()->makeCall(config, &a), stack::Status::Success);
    call->setCallId(a);
    call->setAccId(0);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Confirmed));
    EXPECT_TRUE(offers(bob->events.info(b).remoteOffer, lab.address(2)));

    const QString moved = lab.address(12);
    QString why;
    ASSERT_TRUE(lab.moveA(12, &why)) << why.toStdString();
    const qsizetype registers = kamailio.traceOf("REGISTER").size();
    platform::NetworkReachability::simulateLinkState({true, false, false});

    // The call is offered again from the new address, and the sound goes both ways from there.
    // The link's news reach the engine through this thread's loop.
    ASSERT_TRUE(core_tests::waitFor([&] { return offers(bob->events.info(b).remoteOffer, moved); }, kWaitMs))
        << bob->events.info(b).remoteOffer.toStdString();
    const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
    const quint64 aliceHad = engineReceived(a);
    stack_test::runFor(1500, {});
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, bobHad + 40);
    EXPECT_GT(engineReceived(a), aliceHad + 40);
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));

    // Registered again, and reachable there: bob's call to alice rings at the new address.
    ASSERT_TRUE(core_tests::waitFor([&] { return kamailio.traceOf("REGISTER").size() > registers; }, kWaitMs));
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, kWaitMs));
    stack::CallConfig back;
    back.to = kamailio.uri("alice");
    int c = -1;
    ASSERT_EQ(bob->endpoint->makeCall(back, &c), stack::Status::Success);
    EXPECT_TRUE(bob->events.waitFor(
        [&](const stack_test::CallSeen& s) {
            const stack::CallInfo info = s.info(c);
            return info.state == stack::CallState::Early || info.state == stack::CallState::Confirmed;
        },
        kWaitMs))
        << kamailio.output().toStdString();
    (void)bob->endpoint->hangupCall(c);
    stack_test::runFor(500, {});
}

} // namespace

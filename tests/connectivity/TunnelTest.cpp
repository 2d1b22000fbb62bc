// The network controller's tunnel fail-over: each candidate written into "Tunnel" and the engine
// reloaded, a failed registration at Kamailio moving on to the next one, the first success
// establishing the route, and the pause after the last one.
#include "ConnectivityFixture.h"

#include "connectivity/SipNetworkController.h"
#include "core/EventLogger.h"
#include "core/Keys.h"
#include "core/RunLoopingThread.h"
#include "sip/Keys.h"

using namespace connectivity_test;
using connectivity::SipNetworkController;
using connectivity::SipTunnel;

namespace {

SipTunnel tunnel(const QString& host, int port = 7000)
{
    return {host, QStringLiteral("relay.example.net"), port, 443, QStringLiteral("127.0.0.1"), 5060};
}

TEST(SipTunnelValue, TextEqualityAndValidity)
{
    const SipTunnel t = tunnel("entry1");
    EXPECT_EQ(t.description(), "[SipTunnel entry1:7000 -> relay.example.net:443  SIP:127.0.0.1:5060]");
    EXPECT_TRUE(t.isValid());
    SipTunnel other = t;
    EXPECT_EQ(other, t);
    EXPECT_EQ(qHash(other), qHash(t));
    other.listenerPort = 444;
    EXPECT_FALSE(other == t);
    EXPECT_EQ(qHash(other), qHash(t)) << "the hash reads the three hosts only";
    for (const SipTunnel& broken : {tunnel(""), tunnel("e", 0)})
        EXPECT_FALSE(broken.isValid());
    SipTunnel noListener = t;
    noListener.listenerHost.clear();
    EXPECT_FALSE(noListener.isValid());
}

class Tunnels : public EngineFixture {
protected:
    void TearDown() override
    {
        if (controller) {
            controller->stop();
            engine->infoCenter().removeDelegate(controller.get());
        }
        controller.reset();
        platform::UserDefaults::standard().removeObject("Tunnel");
        EngineFixture::TearDown();
    }
    void makeController()
    {
        trail = std::make_shared<core::EventLogger>();
        core::Askable::registerConstValue(trail, core::kSipManagerNetCtrlEvents.text());
        controller = SipNetworkController::create(engine, trail);
    }
    QStringList events() const
    {
        QStringList names;
        for (const auto& item : trail->pool())
            names << item.name;
        return names;
    }
    QString tunnelIn() const
    {
        return platform::UserDefaults::standard().dictionary("Tunnel").value("tunnel_in").toString();
    }
    void offline(const QVariantMap& data)
    {
        engine->infoCenter().updateState("AccountStateOffline", sip::kInfoCenterCategoryAccountStates, data, false);
    }
    // Until the engine's core thread, where account states reach the controller, has handled
    // everything posted to it so far.
    void coreCaughtUp()
    {
        QMetaObject::invokeMethod(
            engine->sipCoreThread()->context(), [] {}, Qt::BlockingQueuedConnection);
    }
    int seen(const QString& name) const { return int(events().count(name)); }

    std::shared_ptr<core::EventLogger> trail;
    std::shared_ptr<SipNetworkController> controller;
};

TEST_F(Tunnels, AFailedRegistrationMovesToTheSecondTunnelWhereTheRouteIsEstablished)
{
    setDefault("Tunnel", QVariantMap{{"enabled", false}, {"keepme", "x"}});
    startKamailio({{"alice", "pw"}});
    startEngine();
    makeController();
    controller->addTunnel(tunnel("entry1"));
    controller->addTunnel(tunnel("entry1"));
    controller->addTunnel(tunnel("entry2"));
    auto alice = addDefault("alice", "wrong");
    ASSERT_TRUE(waitFor([&] { return controller->tunnels().size() == 2; }));

    // Kamailio knows alice's password only once the second tunnel is in use. The accounts are the
    // main thread's, and every reload hands them over again as new objects read from the store:
    // the change is queued there as the tunnel is applied, ahead of the accounts' hand-over that
    // the reload following the application queues.
    const int uid = alice->uid();
    QObject::connect(
        &platform::UserDefaults::standard(), &platform::UserDefaults::changed, controller.get(),
        [this, uid](const QString& key) {
            if (key != "Tunnel" || tunnelIn() != "entry2")
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, uid] {
                    const auto current = manager->accountByUID(uid);
                    if (current && current->password() != "pw") {
                        current->setValueForKey("pw", "password");
                        manager->serializeAccountWithAllSerializers(uid);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    controller->start();
    EXPECT_FALSE(controller->etablished());
    ASSERT_TRUE(waitFor([&] { return controller->etablished(); })) << events().join(", ").toStdString();
    EXPECT_EQ(controller->tunnelIndex(), 1);
    // The account may still be handed over once more after the tunnel's reload (unregistered, then
    // registered again): its registration is waited for.
    EXPECT_TRUE(waitFor([&] { return registered(); }));
    const QVariantMap setting = platform::UserDefaults::standard().dictionary("Tunnel");
    EXPECT_EQ(setting.value("tunnel_in").toString(), "entry2");
    EXPECT_EQ(setting.value("in_port").toInt(), 7000);
    EXPECT_EQ(setting.value("tunnel_out").toString(), "relay.example.net");
    EXPECT_EQ(setting.value("out_port").toInt(), 443);
    EXPECT_EQ(setting.value("remote_sip").toString(), "127.0.0.1");
    EXPECT_EQ(setting.value("sip_port").toInt(), 5060);
    EXPECT_TRUE(setting.value("enabled").toBool());
    EXPECT_FALSE(setting.value("singlePacketMode").toBool());
    EXPECT_EQ(setting.value("keepme").toString(), "x");
    const QStringList seen = events();
    ASSERT_GE(seen.size(), 8);
    EXPECT_EQ(seen.mid(0, 3), (QStringList{"SNC start", "Configure tunnel", "SIP Reload"}));
    EXPECT_TRUE(seen.contains("tryNextTunnel"));
    EXPECT_EQ(seen.last(), "SIP State update");
    EXPECT_EQ(trail->pool().last().data.value_or(QVariantMap()).value("state").toString(),
              "AccountStateRegisteredOnlyOneTime");
}

TEST_F(Tunnels, AfterTheLastTunnelFailedItStartsAgainFromTheFirstUnlessStopped)
{
    startKamailio({{"alice", "pw"}});
    startEngine();
    makeController();
    controller->setRetryDelay(0.3);
    controller->setTunnels({tunnel("entry1"), tunnel("entry2")});
    // Ignored before the start.
    offline({{"statusCode", 503}});
    coreCaughtUp();
    EXPECT_EQ(controller->tunnelIndex(), 0);
    controller->start();
    ASSERT_TRUE(waitFor([&] { return controller->tryingToConnect(); }));
    // An unregistration the system asked for is no failure.
    offline({{"acc_id", 0}});
    coreCaughtUp();
    EXPECT_EQ(controller->tunnelIndex(), 0);
    offline({{"statusCode", 503}, {"statusDescription", "Service Unavailable"}});
    ASSERT_TRUE(waitFor([&] { return controller->tunnelIndex() == 1; }));
    // The end of the list is read from the trail: the retry's pause is short enough to be over
    // before a look at the controller's state.
    offline({{"statusCode", 408}});
    ASSERT_TRUE(waitFor([&] { return seen("No more tunnels") == 1; })) << events().join(", ").toStdString();
    // The retry starts again with the first tunnel.
    ASSERT_TRUE(waitFor([&] { return controller->tunnelIndex() == 0; }));
    offline({{"statusCode", 503}});
    ASSERT_TRUE(waitFor([&] { return controller->tunnelIndex() == 1; }));
    // This time the pause outlasts the stop that comes right after the end of the list.
    controller->setRetryDelay(1.0);
    offline({{"statusCode", 503}});
    ASSERT_TRUE(waitFor([&] { return seen("No more tunnels") == 2; })) << events().join(", ").toStdString();
    ASSERT_TRUE(controller->retryPending());
    controller->stop();
    EXPECT_FALSE(controller->retryPending());
    spin(1500);
    EXPECT_EQ(controller->tunnelIndex(), -1) << "a stopped controller retries nothing";
    EXPECT_EQ(events().last(), "SNC stop");
}

} // namespace

namespace {

TEST_F(Tunnels, TheEngineBootMakesTheControllerWithItsTrailWhenTheSettingsAskForIt)
{
    setDefault("sipBoot",
               QVariantMap{
                   {"networkController", true}, {"networkControllerLogger", true}, {"networkControllerLoggerPool", 7}});
    startEngine();
    const auto made = core::Askable::askFor<SipNetworkController>(sip::kSipManagerNetCtrl);
    ASSERT_TRUE(made);
    EXPECT_EQ(made, boot->networkController());
    const auto events = core::Askable::askFor(core::kSipManagerNetCtrlEvents);
    ASSERT_TRUE(events);
    EXPECT_EQ(events, made->eventLogger());
    EXPECT_EQ(events->poolSize(), 7);
    // What the call-placement check reads.
    EXPECT_FALSE(made->property("etablished").toBool());
    platform::UserDefaults::standard().removeObject("sipBoot");
}

} // namespace

// The engine in a network namespace of its own whose route to Kamailio (which challenges every
// request) goes through a second link standing in for a VPN tunnel: with "useVpnIfActive" its
// transports and its calls' media sit on the tunnel's address; a network change restarts the
// engine only when that address changed.
#include "EngineInNamespace.h"

namespace {

using testing_support::InNamespace;
using testing_support::Kamailio;

// The REGISTERs Kamailio saw whose Contact names the address.
qsizetype registersFrom(const Kamailio& kamailio, const QString& address)
{
    qsizetype n = 0;
    for (const QString& line : kamailio.traceOf(QStringLiteral("REGISTER")))
        n += line.section(QStringLiteral("contact="), 1).contains(QStringLiteral("alice@%1:").arg(address));
    return n;
}

qsizetype linesWith(const testing_support::LogCapture& log, const QString& text)
{
    qsizetype n = 0;
    for (const QString& line : log.messages())
        n += line.contains(text);
    return n;
}

class SipVpnNetnsTest : public sip_test::EngineInNamespace {
protected:
    void prepareLab() override
    {
        QString why;
        ASSERT_TRUE(lab.addTunnel(lab.address(1), &why)) << why.toStdString();
    }
    void tuneDefaults(platform::UserDefaults& defaults) override
    {
        defaults.setObject("useVpnIfActive", true);
        defaults.setObject("vpnInterfaceName", lab.tunnelInterface());
    }
    void TearDown() override
    {
        EngineInNamespace::TearDown();
        platform::UserDefaults::standard().removeObject("useVpnIfActive");
        platform::UserDefaults::standard().removeObject("vpnInterfaceName");
    }
};

TEST_F(SipVpnNetnsTest, TransportsAndMediaSitOnTheTunnelAndOnlyItsNewAddressRestartsTheEngine)
{
    const QString tunnel = lab.tunnelAddress(2);
    EXPECT_EQ(engine->boundVpnAddress(), tunnel);
    for (const stack::TransportInfo& t : engine->transports())
        EXPECT_EQ(t.address, tunnel) << int(t.type);
    EXPECT_GE(registersFrom(kamailio, tunnel), 1) << kamailio.traceOf("REGISTER").join('\n').toStdString();

    // A call offers its media on the tunnel's address.
    stack::CallConfig config;
    config.account = 0;
    config.to = kamailio.uri("bob");
    int a = -1;
    ASSERT_EQ(engine->endpoint()->makeCall(config, &a), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains("c=IN IP4 " + tunnel.toUtf8() + "\r\n"))
        << bob->events.info(b).remoteOffer.toStdString();
    ASSERT_EQ(engine->endpoint()->hangupCall(a), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));

    // The network changes, the server is still behind the tunnel at the same address: the
    // account registers again, the engine goes on. Threads the change starts are made in here.
    InNamespace inside(lab.ns('a'));
    ASSERT_TRUE(inside.entered);
    const qsizetype registers = kamailio.traceOf(QStringLiteral("REGISTER")).size();
    platform::NetworkReachability::simulateLinkState({true, false, false});
    ASSERT_TRUE(core_tests::waitFor(
        [&] { return linesWith(log, QStringLiteral("whose address %1 the stack has already: no reload").arg(tunnel)); },
        kWaitMs));
    ASSERT_TRUE(core_tests::waitFor([&] { return kamailio.traceOf("REGISTER").size() > registers; }, kWaitMs));
    EXPECT_EQ(linesWith(log, QStringLiteral("SIP reload")), 0);
    EXPECT_EQ(engine->runningReloads(), 0);

    // The tunnel's address moves: the engine restarts on the new one and registers from there.
    const QString moved = lab.tunnelAddress(5);
    QString why;
    ASSERT_TRUE(lab.moveTunnel(5, lab.address(1), &why)) << why.toStdString();
    platform::NetworkReachability::linkChanged();
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->boundVpnAddress() == moved; }, kWaitMs))
        << engine->boundVpnAddress().toStdString();
    EXPECT_EQ(linesWith(log, QStringLiteral("VPN address %1, the stack is bound to %2: reload").arg(moved, tunnel)), 1);
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->runningReloads() == 0; }, kWaitMs));
    // The restart asks the accounts manager for its accounts again; this one keeps none in a
    // store, so the account is handed over as a store's reload would.
    const auto alice = manager->defaultAccount();
    ASSERT_TRUE(alice);
    engine->addAccount(alice);
    engine->accountEnabledChanged(alice->uid(), true);
    engine->setDefaultAccount(alice);
    ASSERT_TRUE(core_tests::waitFor([&] { return registersFrom(kamailio, moved) >= 1; }, kWaitMs))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, kWaitMs));
    for (const stack::TransportInfo& t : engine->transports())
        EXPECT_EQ(t.address, moved) << int(t.type);
}

} // namespace

#pragma once
// Phones in two network namespaces of their own (a: .2, b: .3), registered with Kamailio on the
// host's side of the bridge joining them (.1), which challenges every request: what a call does
// with real addresses, which loopback hides.
#include "IceTalk.h"
#include "VideoFrames.h"

#include "stack/MediaEngine.h"

#include "support/Coturn.h"
#include "support/Netns.h"
#include "support/SipServers.h"

#include <functional>

namespace stack_test {

class LabCall : public PhoneSuite {
protected:
    void SetUp() override
    {
        PhoneSuite::SetUp();
        QString why;
        const testing_support::NetnsLab::Outcome outcome = lab.setUp(&why);
        if (outcome == testing_support::NetnsLab::Outcome::Unavailable)
            GTEST_SKIP() << "no network namespaces here: " << why.toStdString();
        ASSERT_EQ(outcome, testing_support::NetnsLab::Outcome::Ready) << why.toStdString();
        kamailio.setListenAddress(lab.address(1));
        ASSERT_TRUE(kamailio.start(&why)) << why.toStdString();
    }

    // alice in a, bob in b; tune changes the account before it is added.
    std::unique_ptr<Phone> phoneIn(
        char side, const QString& user, int frequency,
        const std::function<void(stack::AccountConfig&)>& tune = [](stack::AccountConfig&) {},
        const stack::EndpointConfig& config = {})
    {
        stack::AccountConfig cfg
            = account(user, user == QLatin1String("alice") ? QStringLiteral("secret") : QStringLiteral("bobpass"),
                      kamailio.uri());
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
        tune(cfg);
        return std::make_unique<Phone>(*engine, dir.path(), frequency, endpointIn(lab.ns(side), config), cfg);
    }
    // coturn on the host's side as STUN and TURN server of the ICE phones.
    void startCoturn()
    {
        coturn.setListenAddress(lab.address(1));
        QString why;
        ASSERT_TRUE(coturn.start(&why)) << why.toStdString();
    }
    // An ICE phone with coturn as its STUN server.
    std::unique_ptr<Phone> icePhone(
        char side, const QString& user, int frequency,
        const std::function<void(stack::AccountConfig&)>& tune = [](stack::AccountConfig&) {})
    {
        stack::EndpointConfig config;
        config.stunServers = {coturn.server()};
        return phoneIn(
            side, user, frequency,
            [&](stack::AccountConfig& cfg) {
                cfg.ice = true;
                tune(cfg);
            },
            config);
    }
    // Offers relayed candidates only.
    void relayOnly(stack::AccountConfig& cfg) const
    {
        cfg.turn = true;
        cfg.turnServer = coturn.server();
        cfg.turnUsername = coturn.user();
        cfg.turnPassword = coturn.password();
        cfg.iceRelayOnly = true;
    }
    // Alice in a moves from .2 to .12 and rebinds her call's media; Bob is offered the new address.
    void moveAlice(Phone& alice, int a, Phone& bob, int b)
    {
        QString why;
        ASSERT_TRUE(lab.moveA(12, &why)) << why.toStdString();
        ASSERT_EQ(alice.endpoint->rebindCallMedia(a), stack::Status::Success);
        const QByteArray moved = "c=IN IP4 " + lab.address(12).toUtf8() + "\r\n";
        ASSERT_TRUE(
            bob.events.waitFor([&](const CallSeen& s) { return s.info(b).remoteOffer.contains(moved); }, kCallWaitMs));
    }
    QString addressOf(char side) const { return lab.address(side == 'a' ? 2 : 3); }

    // a calls b by its registered name through the proxy and b answers; the ids on each side.
    std::pair<int, int> callThroughProxy(Phone& a, Phone& b)
    {
        stack::CallConfig config;
        config.to = kamailio.uri(b.user);
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), stack::Status::Success);
        EXPECT_TRUE(b.events.waitIncoming());
        const int in = b.events.firstIncoming();
        EXPECT_EQ(b.endpoint->answerCall(in, 200), stack::Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, stack::CallState::Confirmed)
                    && b.events.waitReached(in, stack::CallState::Confirmed));
        return {out, in};
    }
    // The same with video both ways, the test pattern as each camera, into the given sinks.
    std::pair<int, int> videoCallThroughProxy(Phone& a, Phone& b, std::shared_ptr<stack::VideoSink> aSink,
                                              std::shared_ptr<stack::VideoSink> bSink)
    {
        for (Phone* p : {&a, &b}) {
            p->endpoint->setDefaultCaptureDevice(engine->testPatternDevice());
            p->endpoint->setVideoParams({176, 144, 15, 256000});
        }
        stack::CallConfig config;
        config.to = kamailio.uri(b.user);
        config.video = true;
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), stack::Status::Success);
        EXPECT_TRUE(b.events.waitIncoming());
        const int in = b.events.firstIncoming();
        EXPECT_EQ(a.endpoint->setCallVideoSink(out, std::move(aSink)), stack::Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideoSink(in, std::move(bSink)), stack::Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideo(in, true), stack::Status::Success);
        EXPECT_EQ(b.endpoint->answerCall(in, 200), stack::Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, stack::CallState::Confirmed)
                    && b.events.waitReached(in, stack::CallState::Confirmed));
        return {out, in};
    }
    static void hangUp(Phone& a, int call, Phone& b, int other)
    {
        EXPECT_EQ(a.endpoint->hangupCall(call), stack::Status::Success);
        EXPECT_TRUE(a.events.waitReached(call, stack::CallState::Disconnected)
                    && b.events.waitReached(other, stack::CallState::Disconnected));
    }

    // Declared first: what listens on its addresses goes before it.
    testing_support::NetnsLab lab;
    testing_support::Kamailio kamailio{QList<testing_support::Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}}};
    testing_support::Coturn coturn;
};

} // namespace stack_test

// The engine in a network namespace of its own, registered and in a call through Kamailio (which
// challenges every request) on the host's side of a bridge: when its address moves and the link
// changes, it registers again from the new address and moves the call's media there.
#include "EngineInNamespace.h"
#include "sip/SipCall.h"

#include <QRegularExpression>
#include <QSet>

namespace {

bool offers(const QByteArray& sdp, const QString& address)
{
    return sdp.contains("c=IN IP4 " + address.toUtf8() + "\r\n");
}

class SipReachabilityNetnsTest : public sip_test::EngineInNamespace {
protected:
    // A call's sound both ways: PCMU, a tone as the engine's microphone.
    void prepareEngine() override
    {
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
        engine->endpoint()->setAudioCodecs({pcmu});
        const QString mic = dir.filePath(QStringLiteral("engine-mic.wav"));
        ASSERT_TRUE(stack_test::writeToneWav(mic, 16000, 440, 4.0));
        engine->setCallSoundDevice(stack::SoundDevice::wavPair(mic, dir.filePath(QStringLiteral("engine-out.wav"))));
        engine->enableSndDev();
    }

    quint64 engineReceived(int call) const { return engine->endpoint()->callStatistics(call).rxPackets; }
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
    // From the new address the binding goes on: the registrar sees alice's one Call-ID throughout.
    QSet<QString> aliceCallIds;
    const QRegularExpression callIdField(QStringLiteral("\\bcallid=(\\S*)"));
    for (const QString& line : kamailio.traceOf("REGISTER"))
        if (line.contains(QLatin1String("contact=<sip:alice@")))
            aliceCallIds.insert(callIdField.match(line).captured(1));
    EXPECT_EQ(aliceCallIds.size(), 1) << kamailio.traceOf("REGISTER").join('\n').toStdString();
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

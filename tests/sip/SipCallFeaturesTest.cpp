// Hold, DTMF, recording and statistics asked for through the call object of a dialled call.
#include "EngineCalls.h"
#include "platform/Paths.h"
#include "sip/SipUrlTransformer.h"

#include <QCoreApplication>
#include <QDir>

namespace sip_test {
namespace {

// Adds what a dialled call's features need beyond EngineCalls: a wait that keeps the main loop
// running, and a look at the bridge for a recorder.
class SipCallFeatures : public EngineCalls {
protected:
    // Spins the main loop: the call object continues there after waiting for holds.
    static bool waitMain(const std::function<bool()>& done)
    {
        return stack_test::waitUntil(done, kWaitMs, [] { QCoreApplication::processEvents(); });
    }
    // Asks the bridge for a port of kind WavRecorder, so the answer does not depend on the call
    // object's own recording() flag.
    bool hasRecorder() const
    {
        auto* bridge = boot->sipManager()->audioBridge();
        const auto ports = bridge->ports();
        return std::any_of(ports.begin(), ports.end(),
                           [&](int port) { return bridge->kind(port) == stack::AudioBridge::PortKind::WavRecorder; });
    }
};

TEST_F(SipCallFeatures, TheCallObjectHoldsSendsDigitsRecordsAndReportsStatistics)
{
    // A server makes the account usable for dialling.
    startWithAccount({{"server", "127.0.0.1"}, {"transportType", "udp"}, {"dtmfRfc", true}});
    sip::SipUrlTransformer::registerAsTransformer();
    auto& bob = phone("bob", 1000);
    auto call = sip::SipCall::create(&engine());
    call->setRemoteSipUri(bob.uri());
    call->makeCall(nullptr);
    ASSERT_TRUE(bob.events.waitIncoming());
    // Bob's own id for the call, used with his endpoint and events; the engine's side uses
    // callId() below.
    const int remote = bob.events.firstIncoming();
    ASSERT_EQ(bob.endpoint->answerCall(remote, 200), stack::Status::Success);
    // State 5 is the confirmed call; a hold asked for earlier is refused.
    ASSERT_TRUE(waitMain([&] { return call->state().toInt() == 5; }));
    const int id = call->callId();
    ASSERT_TRUE(waitMedia(id, stack::MediaStatus::Active));

    call->turnHold(true);
    ASSERT_TRUE(waitMedia(id, stack::MediaStatus::LocalHold));
    EXPECT_TRUE(
        stack_test::waitUntil([&] { return remoteMedia(bob, remote) == stack::MediaStatus::RemoteHold; }, kWaitMs));
    // A request made while a hold is still outstanding changes nothing, so resuming before this
    // clears would leave the call held.
    ASSERT_TRUE(waitMain([&] { return !call->sentHold(); }));
    call->turnHold(false);
    ASSERT_TRUE(waitMedia(id, stack::MediaStatus::Active));
    EXPECT_FALSE(engine().hold_check(id));

    call->dtmf('7');
    EXPECT_TRUE(bob.events.waitFor([](const stack_test::CallSeen& s) { return s.digits == "7"; }, kWaitMs));

    const QDir documents(platform::Paths::documents());
    // Counted before recording starts, since the folder may already hold recordings: with 3 there,
    // 4 are expected afterwards.
    const int before = int(documents.entryList({QStringLiteral("recording_*.wav")}, QDir::Files).size());
    call->toggleRecorder();
    // The same toggle starts and stops, so the start must have taken effect before the second one.
    ASSERT_TRUE(waitMain([&] { return call->recording() && hasRecorder(); }));
    stack_test::runFor(500, {});
    call->toggleRecorder();
    ASSERT_TRUE(waitMain([&] { return !hasRecorder(); }));
    EXPECT_EQ(documents.entryList({QStringLiteral("recording_*.wav")}, QDir::Files).size(), before + 1);

    const auto stats = call->grabInfoCallStats(nullptr);
    // Checked first because value(0) on a missing key would only give empty fields.
    ASSERT_TRUE(stats.has_value() && stats->contains(0));
    EXPECT_EQ(stats->value(0).value("codec").toString(), "PCMU");
    // The count arrives as text; anything that is no number converts to 0 and fails here.
    EXPECT_GT(stats->value(0).value("rx_pkt").toString().toInt(), 0);

    call->hangup();
    EXPECT_TRUE(bob.events.waitReached(remote, stack::CallState::Disconnected));
}

} // namespace
} // namespace sip_test

// A call's RTP port, its keep-alive while it sends no audio, and the end of a call whose peer
// went silent.
#include "CallEvents.h"
#include "common/AudioProbe.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/MediaSession.h"
#include "stack/SdpNegotiator.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <atomic>

using namespace stack;
using namespace stack_test;

namespace {

// Sets up calls between phones that share one engine and checks three things about their media:
// how a call ends once its peer falls silent, which RTP port an offer names, and what a stream
// sends while it has no audio. The fixture builds the phones in a temporary directory, joins two
// of them in an answered call and reads the offered port out of SDP. The silence and port tests go
// through whole endpoints, while the keep-alive test steps a MediaSession by hand against a plain
// UDP socket. A listener has to be declared before the phone that reports to it, so that it is
// destroyed after it.
class MediaWatch : public EngineSuite {
protected:
    // A fatal failure here keeps the test body from running, so no phone is built on a missing
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // An rtpPort of 0 names no port and leaves the choice to the stack. The config goes to this
    // phone's endpoint alone, so the two sides of a call can have different media timeouts.
    std::unique_ptr<Phone> phone(const QString& user, int frequency, const EndpointConfig& config = {}, int rtpPort = 0)
    {
        AccountConfig cfg = account(user, {}, {});
        cfg.rtpPort = rtpPort;
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(config), cfg);
    }
    // The pair holds a's call id first and b's second. aEvents is for a phone whose listener was
    // replaced, as MediaSilence does with alice.
    static std::pair<int, int> connect(Phone& a, Phone& b, CallEvents* aEvents = nullptr)
    {
        return answeredCall(a, b, aEvents);
    }
    // "m=audio 20010 RTP/AVP 0" gives 20010. Without an audio line the result is -1, which fails
    // both the comparison with a wanted port and the range check on a drawn one.
    static int offeredPort(const QByteArray& sdp)
    {
        const auto match = QRegularExpression(QStringLiteral("m=audio (\\d+) ")).match(QString::fromUtf8(sdp));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    QTemporaryDir dir;
};

// What the listener says to a silent call, and how many times it was asked.
class WatchingEvents : public CallEvents {
public:
    // Returning true keeps the silent call and false lets it end. The call must still be Confirmed
    // at this point, because the question comes before any teardown.
    bool onCallMediaInactive(int, const CallInfo& info) override
    {
        EXPECT_EQ(info.state, CallState::Confirmed);
        ++reports;
        return keep.load();
    }
    // Atomic, like the counter below, so that the test can set and read them while a callback may
    // be running on another thread.
    std::atomic<bool> keep{false};
    std::atomic<int> reports{0};
};

// With both flags false the call ends; either one alone is enough to keep it.
struct SilenceCase {
    const char* name;
    bool keep; // the listener keeps the call
    bool heldByUs; // we put the call on hold before the peer went silent
};

class MediaSilence : public MediaWatch, public testing::WithParamInterface<SilenceCase> {};

TEST_P(MediaSilence, APeerThatStopsSendingEndsTheCallUnlessKeptOrHeld)
{
    WatchingEvents watch; // outlives the phone it listens to
    watch.keep = GetParam().keep;
    EndpointConfig config;
    config.mediaTimeoutMs = 1500;
    auto alice = phone("alice", 440, config);
    auto bob = phone("bob", 1000);
    // Takes the place of the phone's own events as listener, which is why connect() and the later
    // waits are handed watch.
    alice->endpoint->setListener(&watch);
    const int a = connect(*alice, *bob, &watch).first;
    if (GetParam().heldByUs) {
        ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
        // Putting a call on hold takes an exchange with the peer, so it has to be complete before
        // bob is destroyed.
        ASSERT_TRUE(watch.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::LocalHold; },
                                  kCallWaitMs));
    }
    runFor(500, {});
    ASSERT_EQ(watch.reports.load(), 0);
    bob.reset(); // gone without a BYE: no more RTP or RTCP

    if (!GetParam().keep && !GetParam().heldByUs) {
        ASSERT_TRUE(watch.waitReached(a, CallState::Disconnected));
        // Asked once, and the answer was false. The 408 below is made locally, since a peer that
        // is gone can't send a status.
        EXPECT_EQ(watch.reports.load(), 1);
        EXPECT_EQ(watch.info(a).lastStatusCode, 408);
        EXPECT_EQ(watch.info(a).lastReason, QStringLiteral("Media timeout"));
        EXPECT_TRUE(alice->endpoint->calls().empty());
        return;
    }
    // A kept call can be polled until the first question arrives. The held call expects no
    // question, so it has to sit out a fixed time: 2500 ms, which is 1000 ms more than the
    // timeout.
    if (GetParam().keep)
        EXPECT_TRUE(waitUntil([&] { return watch.reports.load() >= 1; }, kCallWaitMs));
    else
        runFor(2500, {});
    // Covers both remaining cases: at least one report for the kept call, none for the held one.
    EXPECT_EQ(watch.reports.load() > 0, GetParam().keep);
    EXPECT_FALSE(watch.reached(a, CallState::Disconnected));
    CallInfo info;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &info));
    EXPECT_EQ(info.state, CallState::Confirmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaSilence,
                         testing::Values(SilenceCase{"Ended", false, false},
                                         SilenceCase{"KeptByTheListener", true, false},
                                         SilenceCase{"HeldByUs", false, true}),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// An even port with the count - 1 ports after it free on 127.0.0.1.
int freeRtpPort(int count = 2)
{
    // Gives up after a hundred draws and returns 0, which the callers assert against.
    for (int i = 0; i < 100; ++i) {
        // bounded(10000) yields 0 to 9999, so the port is even and lies between 20000 and 39998.
        const int port = 20000 + 2 * int(QRandomGenerator::global()->bounded(10000));
        // Keeps the sockets of this draw open together, so that the whole run is free at one
        // moment. They close when the round ends or the function returns, which leaves the ports
        // to the caller.
        std::vector<std::unique_ptr<QUdpSocket>> held;
        while (int(held.size()) < count) {
            held.push_back(std::make_unique<QUdpSocket>());
            // The new socket is already counted in size(), hence the - 1: the first binds port,
            // the second port + 1.
            if (!held.back()->bind(QHostAddress::LocalHost, quint16(port + int(held.size()) - 1)))
                break;
        }
        // The loop stops either on a failed bind or on a full run, and the state of the last
        // socket tells which. If the second of two ports is taken, that socket is unbound and
        // another pair is drawn.
        if (held.back()->state() == QAbstractSocket::BoundState)
            return port;
    }
    return 0;
}

struct PortCase {
    const char* name;
    bool fixed; // the account names its RTP port
    bool taken; // something else holds it
};

class MediaPort : public MediaWatch, public testing::WithParamInterface<PortCase> {};

TEST_P(MediaPort, TheAccountsPortIsOfferedAndATakenOneIsDrawnAgain)
{
    const int wanted = freeRtpPort();
    ASSERT_GT(wanted, 0);
    QUdpSocket squatter;
    if (GetParam().taken) {
        ASSERT_TRUE(squatter.bind(QHostAddress::LocalHost, quint16(wanted)));
    }
    auto alice = phone("alice", 440, {}, GetParam().fixed ? wanted : 0);
    auto bob = phone("bob", 1000);
    auto [a, b] = connect(*alice, *bob);
    // Bob's remote offer is the SDP alice sent, so this is the port as her peer sees it.
    const int port = offeredPort(bob->events.info(b).remoteOffer);
    if (GetParam().fixed && !GetParam().taken) {
        EXPECT_EQ(port, wanted);
    } else {
        EXPECT_NE(port, wanted);
        EXPECT_EQ(port % 2, 0);
        EXPECT_GE(port, 4000);
        EXPECT_LE(port, 65530);
    }
    // Bob sends to the port he was offered, so packets arriving at alice show that she really
    // listens there.
    EXPECT_TRUE(waitUntil([&] { return alice->endpoint->callStatistics(a).rxPackets > 10; }, kCallWaitMs));
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaPort,
                         testing::Values(PortCase{"Fixed", true, false}, PortCase{"FixedButTaken", true, true},
                                         PortCase{"Drawn", false, false}),
                         [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// Two calls at once from an account that names its port, which another program holds the way
// oRTP binds (SO_REUSEADDR): each call gets a port of its own, the next free even ones, and
// hears only its own peer.
TEST_F(MediaWatch, TwoCallsTakeTheNextFreePortsAndEachHearsOnlyItsPeer)
{
    // Six ports make three even-odd pairs: with wanted at 20000 the squatter holds 20000 and the
    // calls should get 20002 and 20004.
    const int wanted = freeRtpPort(6);
    ASSERT_GT(wanted, 0);
    QUdpSocket squatter;
    // On Linux two UDP sockets that both set SO_REUSEADDR can bind the same port, so a successful
    // bind with that option doesn't show that the port is free.
    ASSERT_TRUE(squatter.bind(QHostAddress::LocalHost, quint16(wanted), QUdpSocket::ShareAddress));
    auto alice = phone("alice", 440, {}, wanted);
    auto bob = phone("bob", 1000);
    auto carol = phone("carol", 1500);
    auto [toBob, b] = connect(*alice, *bob);
    auto [toCarol, c] = connect(*alice, *carol);
    EXPECT_EQ(offeredPort(bob->events.info(b).remoteOffer), wanted + 2);
    EXPECT_EQ(offeredPort(carol->events.info(c).remoteOffer), wanted + 4);

    AudioBridge& bridge = alice->audio.bridge;
    // heard is the tone of this call's peer, and other is the tone that would leak in if the two
    // streams were mixed up.
    const struct {
        int call;
        int heard;
        int other;
        QString file;
    } calls[]
        = {{toBob, 1000, 1500, dir.filePath("from-bob.wav")}, {toCarol, 1500, 1000, dir.filePath("from-carol.wav")}};
    std::vector<AudioBridge::PortId> recorders;
    for (const auto& call : calls) {
        recorders.push_back(bridge.addWavRecorder(call.file));
        ASSERT_TRUE(bridge.connect(alice->endpoint->callPort(call.call), recorders.back()));
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            return alice->endpoint->callStatistics(toBob).rxPackets > 100
                && alice->endpoint->callStatistics(toCarol).rxPackets > 100;
        },
        kCallWaitMs));
    // The recorders go before their files are read, so that nothing is still being written to
    // them.
    for (const auto recorder : recorders)
        ASSERT_TRUE(bridge.removePort(recorder));
    for (const auto& call : calls) {
        int rate = 0;
        const auto heard = readWav(call.file, &rate);
        // More than a second of sound is required, which also keeps the half-second slice below
        // inside the vector.
        ASSERT_GT(heard.size(), size_t(rate)) << call.heard;
        const std::vector<int16_t> last(heard.end() - rate / 2, heard.end());
        EXPECT_GT(peakToneAmplitude(last, rate, call.heard, 100), 2000.0) << call.heard;
        EXPECT_LT(peakToneAmplitude(last, rate, call.other, 100), 200.0) << call.heard;
    }
    alice->endpoint->hangupAllCalls();
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
    EXPECT_TRUE(carol->events.waitReached(c, CallState::Disconnected));
}

// The direction is the peer's view: "sendonly" leaves us receiving and "inactive" leaves both
// sides quiet, so in either case we send no audio.
struct KeepAliveCase {
    const char* peerDirection; // as the peer's offer says
    bool keepAlives;
    bool srtp = false; // the peer offers SDES keys
};

class MediaKeepAlive : public MediaWatch, public testing::WithParamInterface<KeepAliveCase> {};

// A bare socket as the peer sees what the stream sends: keep-alives only while it sends no audio,
// and never in an encrypted call, where they would go in clear.
TEST_P(MediaKeepAlive, SentOnlyWhileAPlainStreamSendsNoAudio)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    AudioBridge bridge(*engine);
    MediaSession session(bridge);
    ASSERT_TRUE(session.isValid());
    MediaSession::Options options = session.options();
    // At 100 ms a run of 1000 ms gives about ten keep-alives; the bounds of 5 and 12 below allow
    // for timing.
    options.keepAliveMs = 100;
    session.setOptions(options);
    // The offer carries the test socket's own port, so the session sends its packets there. The
    // SDES key is 30 bytes because this suite takes a 16-byte key and a 14-byte salt.
    const QByteArray offer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio "
        + QByteArray::number(peer.localPort()) + (GetParam().srtp ? " RTP/SAVP" : " RTP/AVP")
        + " 0\r\na=rtpmap:0 PCMU/8000\r\na=" + GetParam().peerDirection + "\r\n"
        + (GetParam().srtp ? "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + QByteArray(30, 'k').toBase64() + "\r\n"
                           : QByteArray());
    LocalMedia local = session.describe(LocalMedia());
    CodecSpec pcmu;
    ASSERT_TRUE(findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
    local.codecs = {pcmu};
    // Optional lets the same local description answer both the RTP/AVP and the RTP/SAVP offer.
    local.srtp = SrtpPolicy::Optional;
    SdpNegotiator sdp;
    MediaNegotiation negotiation;
    ASSERT_FALSE(sdp.createAnswer(offer, local, &negotiation).isEmpty()) << negotiation.error.toStdString();
    ASSERT_EQ(negotiation.srtp, GetParam().srtp);
    ASSERT_TRUE(session.start(negotiation));
    // The test drives the session itself, so iterate() has to be called throughout the run.
    runFor(1000, [&] { session.iterate(); });

    int keepAlives = 0, audio = 0;
    while (peer.hasPendingDatagrams()) {
        const QByteArray packet = peer.receiveDatagram().data();
        ASSERT_GE(packet.size(), 12);
        // The low seven bits of the second byte are the payload type, below the marker bit. Type
        // 13 is comfort noise, and 13 bytes are the 12-byte RTP header plus one byte of payload.
        // Type 0 is PCMU, the one codec allowed here.
        if ((packet[1] & 0x7f) == 13 && packet.size() == 13)
            ++keepAlives;
        else if ((packet[1] & 0x7f) == 0)
            ++audio;
    }
    const quint64 counted = session.statistics().keepAlivesSent;
    session.stop();
    if (GetParam().keepAlives) {
        EXPECT_GE(keepAlives, 5);
        EXPECT_LE(keepAlives, 12);
        EXPECT_EQ(quint64(keepAlives), counted);
        EXPECT_EQ(audio, 0);
    } else {
        EXPECT_EQ(keepAlives, 0);
        EXPECT_EQ(counted, 0u);
        // The encrypted cases also land in this branch, but their directions send no audio, so the
        // audio count is checked for "sendrecv" alone.
        if (sends(negotiation.direction)) {
            EXPECT_GT(audio, 20);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, MediaKeepAlive,
                         testing::Values(KeepAliveCase{"inactive", true}, KeepAliveCase{"sendonly", true},
                                         KeepAliveCase{"sendrecv", false}, KeepAliveCase{"sendonly", false, true},
                                         KeepAliveCase{"inactive", false, true}),
                         [](const testing::TestParamInfo<KeepAliveCase>& info) {
                             // Two directions occur both plain and encrypted, and gtest needs
                             // unique names, hence the suffix.
                             return std::string(info.param.peerDirection) + (info.param.srtp ? "_srtp" : "");
                         });

} // namespace

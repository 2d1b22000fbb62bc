// Calls between instances of our own stack through Kamailio, and to SIPp, each side with a WAV
// pair as its sound device.
#include "AudioProbe.h"
#include "integration/StackFixture.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <QTemporaryDir>
#include <QUdpSocket>

#include <functional>
#include <map>
#include <thread>

using namespace stack;
using namespace stack_test;
using testing_support::Kamailio;
using testing_support::Sipp;

namespace {

// Places real calls between endpoints, through Kamailio or straight to a SIPp scenario or another
// endpoint, and checks their signalling, events and sound. A Phone joins an endpoint to a
// CallEvents, which records the callbacks, and to a TonePair, which plays one frequency and
// records what arrives. A test typically acts on an endpoint, polls the recorded events until the
// awaited state shows, then looks at the details. The media engine is shared by a suite's tests,
// while Kamailio and the directory for the sound files are new for each test.
constexpr int kRate = 16000;
// Milliseconds for one wait, not for a whole test: a connect() in which nothing happens uses up
// three of them, 30 s.
constexpr int kWait = 10000;

// Keeps what the endpoint reports, both as histories and as the newest CallInfo per call.
// Callbacks and readers take the same mutex and readers get copies, so a test can poll while
// events arrive. The mutex is not recursive: whoever holds it directly must read the fields and
// not call the methods here.
class CallEvents : public stack::EndpointListener {
public:
    void onIncomingCall(int call, const CallInfo& info, const IncomingRequest& invite) override
    {
        std::lock_guard lock(mutex);
        invites.push_back(invite);
        incoming.push_back(call);
        // Stored here too, so info() knows the call before its first state callback. The incoming
        // call adds nothing to states, so reached() does not see it yet.
        last[call] = info;
    }
    void onCallState(int call, const CallInfo& info) override
    {
        std::lock_guard lock(mutex);
        states.push_back({call, info.state});
        last[call] = info;
    }
    void onCallMediaState(int call, const CallInfo& info) override
    {
        std::lock_guard lock(mutex);
        media.push_back(info);
        last[call] = info;
    }
    bool onTransferRequest(int, const QString& target) override
    {
        std::lock_guard lock(mutex);
        referTargets.push_back(target);
        // The answer goes back to the stack: false has the transfer refused with 603, and no
        // transfer call follows.
        return acceptTransfers;
    }
    void onTransferCall(int, int newCall) override
    {
        std::lock_guard lock(mutex);
        transferCalls.push_back(newCall);
    }
    void onTransferProgress(int, const TransferProgress& p) override
    {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    }

    void onCallTransactionState(int, const TransactionEvent& event) override
    {
        std::lock_guard lock(mutex);
        transactions.push_back(event);
    }
    std::vector<TransactionEvent> transactionEvents()
    {
        std::lock_guard lock(mutex);
        return transactions;
    }

    void onCallDtmf(int, QChar digit) override
    {
        std::lock_guard lock(mutex);
        digits.append(digit);
    }
    QString dtmf()
    {
        std::lock_guard lock(mutex);
        return digits;
    }
    int incomingCount()
    {
        std::lock_guard lock(mutex);
        return int(incoming.size());
    }
    int incomingAt(size_t i)
    {
        std::lock_guard lock(mutex);
        return i < incoming.size() ? incoming[i] : -1;
    }

    // Searches the whole history and not the present state, so a state that was passed quickly is
    // still found. For the same reason a wait for a state the call has been in before ends at
    // once.
    bool reached(int call, CallState state)
    {
        std::lock_guard lock(mutex);
        return std::any_of(states.begin(), states.end(), [&](auto& s) { return s.first == call && s.second == state; });
    }
    int firstIncoming()
    {
        std::lock_guard lock(mutex);
        return incoming.empty() ? -1 : incoming.front();
    }
    CallInfo info(int call)
    {
        std::lock_guard lock(mutex);
        // The last snapshot outlives the call, which lets tests read its final status code after
        // Disconnected. An id never reported gets a default CallInfo, which is also inserted into
        // the map.
        return last[call];
    }
    std::vector<CallInfo> mediaEvents()
    {
        std::lock_guard lock(mutex);
        return media;
    }
    std::vector<TransferProgress> transfer()
    {
        std::lock_guard lock(mutex);
        return progress;
    }
    std::vector<int> transferred()
    {
        std::lock_guard lock(mutex);
        return transferCalls;
    }

    std::mutex mutex;
    QString digits;
    std::vector<IncomingRequest> invites;
    // Set before the transfer is requested; onTransferRequest reads it when the request comes in.
    bool acceptTransfers = true;
    std::vector<int> incoming;
    std::vector<std::pair<int, CallState>> states;
    std::vector<CallInfo> media;
    std::vector<QString> referTargets;
    std::vector<int> transferCalls;
    std::vector<TransferProgress> progress;
    std::vector<TransactionEvent> transactions;
    std::map<int, CallInfo> last;
};

// One user agent: an endpoint with a registered account and a bridge whose sound device plays a
// tone and records what it hears.
struct Phone {
    // Builds the endpoint, attaches listener and bridge, then adds the account, so that no event
    // of the account or its calls comes before there is someone to record it. Without a Kamailio
    // the account has no registrar and no proxy and does not register: that is the form for calls
    // straight to a peer. Checks are EXPECT because a constructor cannot use ASSERT, which
    // returns.
    Phone(MediaEngine& engine, const QString& dir, const QString& user, const QString& password, int frequency,
          const Kamailio* kamailio, const QString& codec = QStringLiteral("PCMU"),
          const std::function<void(AccountConfig&)>& tune = {})
        : audio(engine, kRate, dir, user, frequency)
    {
        endpoint = makeEndpoint();
        endpoint->setListener(&events);
        endpoint->setAudioBridge(&audio.bridge);
        CodecSpec spec;
        EXPECT_TRUE(findDefaultCodec(codec, &spec));
        // The only codec offered or accepted, so a call that comes up with media must be using it.
        endpoint->setAudioCodecs({spec});
        AccountConfig cfg = account(user, password, kamailio ? kamailio->uri() : QString());
        // The lr parameter marks a loose router: requests pass through Kamailio while their
        // request URI still names the callee.
        if (kamailio)
            cfg.proxies = {kamailio->uri() + QStringLiteral(";lr")};
        // Runs after the defaults are filled in and before the account is added, so it can
        // override any of them.
        if (tune)
            tune(cfg);
        EXPECT_EQ(endpoint->addAccount(cfg, true, &index), Status::Success);
        if (kamailio) {
            // Kamailio finds a callee through its registration, so a phone is not ready to be
            // called before the 200.
            EXPECT_EQ(endpoint->setRegistration(index, true), Status::Success);
            EXPECT_TRUE(
                testing_support::waitUntil([&] { return endpoint->accountInfo(index).statusCode == 200; }, kWait));
        }
    }
    ~Phone()
    {
        // The endpoint holds plain pointers to events and to the bridge in audio. It is shut down
        // and freed here, while both members still exist.
        endpoint->destroy(3);
        endpoint.reset();
    }

    std::vector<int16_t> heard() { return audio.heard(); }

    TonePair audio;
    CallEvents events;
    std::unique_ptr<Endpoint> endpoint;
    int index = -1;
};

// Gives each test a Kamailio with three known users and helpers to make phones and connect them.
// The engine pointer is static and also serves the derived codec suite; suites run one after
// another, each making its own engine and deleting it at the end.
class StackCall : public testing::Test {
protected:
    static void SetUpTestSuite() { engine = new MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kamailio = std::make_unique<Kamailio>(
            QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}, {"carol", "carolpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }
    // The phones are locals of the test body, so they are gone before the fixture's Kamailio and
    // directory, which they use. User and password must be one of the pairs given to Kamailio in
    // SetUp.
    std::unique_ptr<Phone> phone(const QString& user, const QString& password, int frequency,
                                 const QString& codec = QStringLiteral("PCMU"),
                                 const std::function<void(AccountConfig&)>& tune = {})
    {
        return std::make_unique<Phone>(*engine, dir.path(), user, password, frequency, kamailio.get(), codec, tune);
    }
    // a calls user, whose phone b has had no call before; a's call id once b saw the INVITE.
    int ring(Phone& a, Phone& b, const QString& user)
    {
        CallConfig config;
        config.to = kamailio->uri(user);
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), Status::Success);
        // Met by any incoming call b ever had, which is why b must be new to calls: an old one
        // would end the wait before this INVITE arrives.
        EXPECT_TRUE(testing_support::waitUntil([&] { return b.events.firstIncoming() >= 0; }, kWait));
        return out;
    }
    // a calls b, b answers; the ids on each side.
    std::pair<int, int> connect(Phone& a, Phone& b, const QString& user)
    {
        const int out = ring(a, b, user);
        // Ids start at 0 on a new endpoint, so connect() has to be the caller's first call. A test
        // that needs a second one uses ring() for it.
        EXPECT_EQ(out, 0);
        const int in = b.events.firstIncoming();
        EXPECT_EQ(b.endpoint->answerCall(in, 180), Status::Success);
        // The ringing is awaited before the 200 is sent, so that Early is a step of its own on the
        // caller's side.
        EXPECT_TRUE(testing_support::waitUntil([&] { return a.events.reached(out, CallState::Early); }, kWait));
        EXPECT_EQ(b.endpoint->answerCall(in, 200), Status::Success);
        // Both sides are awaited because they get there at different moments: the caller with the
        // 200, the callee with the ACK that follows it.
        EXPECT_TRUE(testing_support::waitUntil(
            [&] { return a.events.reached(out, CallState::Confirmed) && b.events.reached(in, CallState::Confirmed); },
            kWait));
        return {out, in};
    }

    static MediaEngine* engine;
    QTemporaryDir dir;
    std::unique_ptr<Kamailio> kamailio;
};

MediaEngine* StackCall::engine = nullptr;

// The parameter is the codec's name. Both phones get it as their only codec, so the call either
// uses it or carries no sound.
class StackCallCodec : public StackCall, public testing::WithParamInterface<const char*> {};

TEST_P(StackCallCodec, CallThroughKamailioCarriesBothTones)
{
    const QString codec = QString::fromLatin1(GetParam());
    auto alice = phone("alice", "secret", 440, codec);
    auto bob = phone("bob", "bobpass", 1000, codec);
    auto [a, b] = connect(*alice, *bob, "bob");
    // Two seconds of sound feed the checks below: more than 1000 ms connected, more than 40
    // packets received (about 100 at 20 ms each) and recordings of more than half a second.
    runFor(2000, {});
    CallInfo ai, bi;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(ai.lastStatusCode, 200);
    EXPECT_EQ(ai.codec, codec);
    EXPECT_EQ(ai.mediaStatus, 1);
    EXPECT_GT(ai.connectDurationMs, 1000);
    // The total includes the time before the answer, so it can't be shorter than the connected
    // time.
    EXPECT_GE(ai.totalDurationMs, ai.connectDurationMs);
    EXPECT_TRUE(ai.remoteUri.contains("bob")) << ai.remoteUri.toStdString();
    EXPECT_TRUE(bi.remoteUri.contains("alice")) << bi.remoteUri.toStdString();
    EXPECT_TRUE(bi.remoteOffer.contains("m=audio")) << bi.remoteOffer.toStdString();
    EXPECT_EQ(ai.callId, bi.callId);
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 40u);
    // The space before and the slash after make the match cover the codec's whole name, as in \"
    // PCMU/\".
    const QString dump = alice->endpoint->callDump(a);
    EXPECT_TRUE(dump.contains("CONFIRMED") && dump.contains(ai.callId) && dump.contains(" " + codec + "/"))
        << dump.toStdString();
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            return bob->events.reached(b, CallState::Disconnected) && alice->events.reached(a, CallState::Disconnected);
        },
        kWait));
    EXPECT_TRUE(alice->endpoint->calls().empty());
    EXPECT_TRUE(bob->endpoint->calls().empty());

    const auto aliceHeard = alice->heard();
    const auto bobHeard = bob->heard();
    // Half a second at 16000 samples a second is 8000 samples; a shorter recording would make the
    // tone checks below meaningless.
    ASSERT_GT(aliceHeard.size(), size_t(kRate / 2));
    ASSERT_GT(bobHeard.size(), size_t(kRate / 2));
    // The frequencies are crossed: alice plays 440 Hz and must hear bob's 1000 Hz, and the other
    // way round. A phone that recorded its own tone would not pass.
    EXPECT_GT(peakToneAmplitude(aliceHeard, kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bobHeard, kRate, 440, 500), 1500.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StackCallCodec, testing::Values("PCMU", "opus", "G722"));

TEST_F(StackCall, CancelBeforeAnswerGives487)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    const int a = ring(*alice, *bob, "bob");
    const int b = bob->events.firstIncoming();
    ASSERT_GE(b, 0);
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), Status::Success);
    // A CANCEL may only follow a provisional response. With the 180 seen and no answer given, the
    // hang-up has to be a CANCEL, which ends the INVITE with 487 on both sides.
    ASSERT_TRUE(testing_support::waitUntil([&] { return alice->events.reached(a, CallState::Early); }, kWait));
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            return alice->events.reached(a, CallState::Disconnected) && bob->events.reached(b, CallState::Disconnected);
        },
        kWait));
    EXPECT_EQ(alice->events.info(a).lastStatusCode, 487);
    EXPECT_EQ(bob->events.info(b).lastStatusCode, 487);
    EXPECT_FALSE(bob->events.reached(b, CallState::Confirmed));
    // Held to the end of the test, since invites is read directly. The accessors of bob->events
    // would lock the same mutex again, so they are called before this line.
    std::lock_guard lock(bob->events.mutex);
    ASSERT_EQ(bob->events.invites.size(), 1u);
    EXPECT_TRUE(bob->events.invites[0].from.startsWith(QStringLiteral("<sip:alice@127.0.0.1>")))
        << bob->events.invites[0].from.toStdString();
    EXPECT_TRUE(bob->events.invites[0].to.startsWith(QStringLiteral("sip:bob@127.0.0.1")))
        << bob->events.invites[0].to.toStdString();
    EXPECT_EQ(bob->events.invites[0].account, bob->index);
}

TEST_F(StackCall, HoldAndResumeChangeBothSidesMediaState)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob, "bob");
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    // 2 is the status on the side that holds and 3 the one on the side being held; the re-INVITE
    // reaches them at different times, so both are awaited together.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return alice->events.info(a).mediaStatus == 2 && bob->events.info(b).mediaStatus == 3; }, kWait));
    EXPECT_EQ(alice->events.info(a).mediaDirection, MediaDirection::SendOnly);
    EXPECT_EQ(bob->events.info(b).mediaDirection, MediaDirection::RecvOnly);
    // remoteOffer follows the newest offer: after the hold it is the re-INVITE's SDP and no longer
    // that of the first INVITE.
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains("a=sendonly"));
    ASSERT_EQ(alice->endpoint->resumeCall(a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return alice->events.info(a).mediaStatus == 1 && bob->events.info(b).mediaStatus == 1; }, kWait));
    EXPECT_EQ(bob->events.info(b).mediaDirection, MediaDirection::SendRecv);
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains("a=sendrecv"));
    alice->endpoint->hangupCall(a);
    EXPECT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(b, CallState::Disconnected); }, kWait));

    // The engine follows its hold through our re-INVITE's transaction: Calling, then its end with
    // the answer's code; the resume is no hold request.
    std::vector<std::pair<TransactionState, int>> hold, resume;
    int initial = 0;
    for (const TransactionEvent& e : alice->events.transactionEvents()) {
        // Keeps alice's own INVITEs. The rest is sorted in order: a hold request first, then what
        // happened in a confirmed call, which holds the resume, and last what belongs to setting
        // the call up.
        if (e.method != "INVITE" || !e.client)
            continue;
        if (e.holdRequest)
            hold.push_back({e.state, e.statusCode});
        else if (e.callState == CallState::Confirmed)
            resume.push_back({e.state, e.statusCode});
        else
            ++initial;
    }
    EXPECT_GT(initial, 1);
    ASSERT_FALSE(hold.empty());
    // The status code is 0 while no answer has come, so the hold runs from (Calling, 0) to
    // (Terminated, 200).
    EXPECT_EQ(hold.front(), std::make_pair(TransactionState::Calling, 0));
    EXPECT_EQ(hold.back(), std::make_pair(TransactionState::Terminated, 200));
    ASSERT_FALSE(resume.empty());
    EXPECT_EQ(resume.back(), std::make_pair(TransactionState::Terminated, 200));
    // Bob's side saw the peer's re-INVITEs as server transactions.
    const auto bobEvents = bob->events.transactionEvents();
    EXPECT_TRUE(std::any_of(bobEvents.begin(), bobEvents.end(), [](const TransactionEvent& e) {
        return !e.client && e.method == "INVITE" && e.callState == CallState::Confirmed && e.statusCode == 200;
    }));
    // Only the side that asks for the hold gets the flag; for bob the same re-INVITE is an
    // ordinary one, whatever direction it offers.
    EXPECT_TRUE(
        std::none_of(bobEvents.begin(), bobEvents.end(), [](const TransactionEvent& e) { return e.holdRequest; }));
}

TEST_F(StackCall, SdesSrtpCallCarriesBothTonesEncrypted)
{
    // Plain UDP through Kamailio: keys in SDP only because both accounts explicitly allow it.
    const auto mandatory = [](AccountConfig& cfg) {
        // 2 makes SRTP mandatory. On its own that would make makeCall fail over UDP, as the next
        // test shows; the second setting permits the keys in the SDP.
        cfg.useSrtp = 2;
        cfg.sdesOverPlainTransport = true;
    };
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), mandatory);
    auto bob = phone("bob", "bobpass", 1000, QStringLiteral("PCMU"), mandatory);
    auto [a, b] = connect(*alice, *bob, "bob");
    runFor(2000, {});
    const QByteArray offer = bob->events.info(b).remoteOffer;
    // RTP/SAVP is the secure profile and a=crypto carries the keys. The offer is read on bob's
    // side, so this is what came through Kamailio.
    EXPECT_TRUE(offer.contains("RTP/SAVP")) << offer.toStdString();
    EXPECT_TRUE(offer.contains("a=crypto:")) << offer.toStdString();
    const CallStatistics as = alice->endpoint->callStatistics(a);
    const CallStatistics bs = bob->endpoint->callStatistics(b);
    EXPECT_TRUE(as.srtp);
    EXPECT_TRUE(bs.srtp);
    EXPECT_FALSE(as.srtpSuite.isEmpty());
    EXPECT_GT(as.rxPackets, 40u);
    alice->endpoint->hangupCall(a);
    ASSERT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(b, CallState::Disconnected); }, kWait));
    EXPECT_GT(peakToneAmplitude(alice->heard(), kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bob->heard(), kRate, 440, 500), 1500.0);
}

TEST_F(StackCall, SdesKeysStayOutOfPlainSignalling)
{
    // Returns an account tuner for the given policy and leaves sdesOverPlainTransport at its
    // default. The policy is captured by value because the inner function is used after this one
    // has returned.
    const auto srtp = [](int policy) { return [policy](AccountConfig& cfg) { cfg.useSrtp = policy; }; };
    // Optional: the call goes on without keys on the wire.
    {
        auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), srtp(1));
        auto bob = phone("bob", "bobpass", 1000, QStringLiteral("PCMU"), srtp(1));
        auto [a, b] = connect(*alice, *bob, "bob");
        const QByteArray offer = bob->events.info(b).remoteOffer;
        EXPECT_FALSE(offer.contains("a=crypto")) << offer.toStdString();
        // Plain RTP/AVP is not contained in RTP/SAVP, so this check fails on a secure offer.
        EXPECT_TRUE(offer.contains("RTP/AVP")) << offer.toStdString();
        EXPECT_FALSE(alice->endpoint->callStatistics(a).srtp);
        alice->endpoint->hangupCall(a);
        ASSERT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(b, CallState::Disconnected); }, kWait));
    }
    // Mandatory: neither side goes plain instead; the caller is refused at once, the callee
    // (carol, whose registration is the only one of her name) answers 488.
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), srtp(2));
    auto carol = phone("carol", "carolpass", 1500, QStringLiteral("PCMU"), srtp(2));
    CallConfig config;
    config.to = kamailio->uri("carol");
    int call = -1;
    // Refused inside makeCall, before any call exists, so there is no state to wait for and the
    // list of calls stays empty.
    EXPECT_EQ(alice->endpoint->makeCall(config, &call), Status::NotSupported);
    EXPECT_TRUE(alice->endpoint->calls().empty());
    auto bob = phone("bob", "bobpass", 1000);
    ASSERT_EQ(bob->endpoint->makeCall(config, &call), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(call, CallState::Disconnected); }, kWait));
    EXPECT_EQ(bob->events.info(call).lastStatusCode, 488);
    // The 488 is the stack's own answer: carol's listener never hears of the call.
    EXPECT_EQ(carol->events.incomingCount(), 0);
}

// Alice asks bob to call carol. Bob's listener accepts and is told the id of the new call, and
// alice follows that call through progress reports until one is marked final.
TEST_F(StackCall, BlindTransferReportsNotifyProgress)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    auto [a, b] = connect(*alice, *bob, "bob");
    ASSERT_EQ(alice->endpoint->transferCall(a, kamailio->uri("carol")), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return carol->events.firstIncoming() >= 0; }, kWait));
    ASSERT_EQ(carol->endpoint->answerCall(carol->events.firstIncoming(), 200), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            auto p = alice->events.transfer();
            return !p.empty() && p.back().final;
        },
        kWait));
    const auto progress = alice->events.transfer();
    // The first report is the 202 that accepts the request itself. Those after it describe bob's
    // call to carol, 100 while it is being tried and 200 once she has answered.
    EXPECT_EQ(progress.front().statusCode, 202);
    EXPECT_EQ(progress.back().statusCode, 200);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](auto& p) { return p.statusCode == 100; }));
    ASSERT_EQ(bob->events.transferred().size(), 1u);
    const int toCarol = bob->events.transferred().front();
    EXPECT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(toCarol, CallState::Confirmed); }, kWait));
    EXPECT_TRUE(bob->events.info(toCarol).remoteUri.contains("carol"));
    // The transfer does not end the call between alice and bob, so it is still there to hang up.
    alice->endpoint->hangupCall(a);
    EXPECT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(b, CallState::Disconnected); }, kWait));
}

TEST_F(StackCall, TransferFromACallThatDeclinesItIsRefused)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    bob->events.acceptTransfers = false;
    auto [a, b] = connect(*alice, *bob, "bob");
    // Success says only that the request went out. Bob's refusal arrives later as the first
    // progress report, final at once, so carol is not called and needs no phone here.
    ASSERT_EQ(alice->endpoint->transferCall(a, kamailio->uri("carol")), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !alice->events.transfer().empty(); }, kWait));
    EXPECT_EQ(alice->events.transfer().front().statusCode, 603);
    EXPECT_TRUE(alice->events.transfer().front().final);
    EXPECT_TRUE(bob->events.transferred().empty());
    (void)b;
}

TEST_F(StackCall, SippAnswering486ReportsCodeAndReason)
{
    Sipp uas(QStringLiteral("invite_486.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    // Made without Kamailio, so the INVITE goes directly to the SIPp peer and its answer comes
    // back unchanged by a proxy. Exit code 0 from the peer below means that its side of the
    // scenario was completed too.
    Phone alice(*engine, dir.path(), "alice", "secret", 440, nullptr);
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return alice.events.reached(a, CallState::Disconnected); }, kWait))
        << uas.output().toStdString();
    EXPECT_EQ(alice.events.info(a).lastStatusCode, 486);
    EXPECT_EQ(alice.events.info(a).lastReason, QStringLiteral("Busy Here"));
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(StackCall, AttendedTransferReplacesTheConsultationCall)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    auto [toBob, fromAlice] = connect(*alice, *bob, "bob");
    // Has to come after connect(), which expects to make alice's first call. Carol is new to
    // calls, so ring() can be used for her.
    const int toCarol = ring(*alice, *carol, "carol");
    ASSERT_GE(carol->events.firstIncoming(), 0);
    const int carolFromAlice = carol->events.firstIncoming();
    ASSERT_EQ(carol->endpoint->answerCall(carolFromAlice, 200), Status::Success);
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return alice->events.reached(toCarol, CallState::Confirmed); }, kWait));

    // The first id is the call whose peer is sent on, the second the consultation call that bob's
    // new call takes over at carol.
    ASSERT_EQ(alice->endpoint->transferCallReplaces(toBob, toCarol), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            auto p = alice->events.transfer();
            return !p.empty() && p.back().final;
        },
        kWait));
    EXPECT_EQ(alice->events.transfer().back().statusCode, 200);
    // Carol's call from bob took the place of the one from alice, which ended.
    ASSERT_EQ(carol->events.incomingCount(), 2);
    const int carolFromBob = carol->events.incomingAt(1);
    // Carol's second incoming call names the one it replaces, by her own id for it. She answers
    // nothing here: the new call is confirmed and the old one ended without her listener acting.
    EXPECT_EQ(carol->events.info(carolFromBob).replacedCall, carolFromAlice);
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return carol->events.reached(carolFromBob, CallState::Confirmed); }, kWait));
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return carol->events.reached(carolFromAlice, CallState::Disconnected); }, kWait));
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return alice->events.reached(toCarol, CallState::Disconnected); }, kWait));
    ASSERT_EQ(bob->events.transferred().size(), 1u);
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return bob->events.reached(bob->events.transferred().front(), CallState::Confirmed); }, kWait));
    (void)fromAlice;
}

TEST_F(StackCall, ReplacesOfNoDialogOfOursIsRefused403)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    CallConfig config;
    config.to = kamailio->uri("carol");
    // Names a dialog that carol does not have. Her stack answers 403 by itself and does not offer
    // the call to her as an ordinary one, so her listener sees nothing.
    config.headers = {{QStringLiteral("Replaces"), QStringLiteral("nosuchcall;to-tag=a;from-tag=b")}};
    int call = -1;
    ASSERT_EQ(bob->endpoint->makeCall(config, &call), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return bob->events.reached(call, CallState::Disconnected); }, kWait));
    EXPECT_EQ(bob->events.info(call).lastStatusCode, 403);
    EXPECT_EQ(carol->events.incomingCount(), 0);
}

TEST_F(StackCall, DtmfBySipInfoReachesThePeer)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob, "bob");
    // An invalid digit is turned down before anything is sent. Had the x gone out, bob would hold
    // x1# and the wait below would not be met.
    EXPECT_EQ(alice->endpoint->sendDtmfInfo(a, QStringLiteral("x")), Status::InvalidArgument);
    ASSERT_EQ(alice->endpoint->sendDtmfInfo(a, QStringLiteral("1#")), Status::Success);
    EXPECT_TRUE(testing_support::waitUntil([&] { return bob->events.dtmf() == QStringLiteral("1#"); }, kWait))
        << bob->events.dtmf().toStdString();
    (void)b;
}

TEST_F(StackCall, HoldFromBothSidesAtOnceSettlesAfterGlare)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob, "bob");
    // Run from a second thread so that the two re-INVITEs can cross on the way. They need not do
    // so in each run; the end state awaited is the same either way.
    std::thread other([&] { bob->endpoint->holdCall(b); });
    alice->endpoint->holdCall(a);
    other.join();
    // Whichever re-INVITE met a 491 went again; both end up holding.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] {
            return alice->events.info(a).mediaDirection == MediaDirection::Inactive
                && bob->events.info(b).mediaDirection == MediaDirection::Inactive;
        },
        kWait));
    // On a side that holds and is held at once its own hold counts: the status is 2, not the 3 of
    // a call held by the peer alone.
    EXPECT_EQ(alice->events.info(a).mediaStatus, 2);
    EXPECT_EQ(bob->events.info(b).mediaStatus, 2);
}

TEST_F(StackCall, HangingUpAllEndsEveryCall)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    auto [toBob, fromAlice] = connect(*alice, *bob, "bob");
    ring(*alice, *carol, "carol");
    ASSERT_GE(carol->events.firstIncoming(), 0);
    // Carol's stays unanswered: it is cancelled, bob's confirmed one gets a BYE.
    alice->endpoint->hangupAllCalls();
    // The calls end in different ways and in no fixed order, so all three conditions are awaited
    // together.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] {
            return bob->events.reached(fromAlice, CallState::Disconnected)
                && carol->events.reached(carol->events.firstIncoming(), CallState::Disconnected)
                && alice->endpoint->calls().empty();
        },
        kWait));
    EXPECT_EQ(carol->events.info(carol->events.firstIncoming()).lastStatusCode, 487);
    (void)toBob;
}

TEST_F(StackCall, CallIdsAreTakenUpToTheMaximum)
{
    EndpointConfig config;
    // With one slot the first call takes id 0 and the next is refused with TooMany while the first
    // still lives.
    config.maxCalls = 1;
    auto endpoint = makeEndpoint(config);
    AudioBridge bridge(*engine, kRate);
    endpoint->setAudioBridge(&bridge);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(account("alice", "secret", {}), true, &index), Status::Success);
    CallConfig call;
    call.to = QStringLiteral("sip:nobody@127.0.0.1:9");
    int first = -1, second = -1;
    EXPECT_EQ(endpoint->makeCall(call, &first), Status::Success);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(endpoint->makeCall(call, &second), Status::TooMany);
    // A refused call leaves the caller's id variable as it was.
    EXPECT_EQ(second, -1);
    call.to = QStringLiteral("not a uri");
    EXPECT_NE(endpoint->makeCall(call, &second), Status::Success);
    // The bridge is declared after the endpoint and is therefore destroyed first, so the endpoint
    // that points at it is shut down before either goes.
    endpoint->destroy(3);
}

// The telephone events in RTP packets arriving at the socket, one digit per event.
QString readTelephoneEvents(QUdpSocket& socket, int payloadType, int expected, int timeoutMs)
{
    // Indexed by the event code: 0 to 9 are the digits, 10 is *, 11 is # and 12 to 15 are A to D.
    // A higher code is skipped below, as it would read past the names.
    static const char names[] = "0123456789*#ABCD";
    QString digits;
    quint32 lastTimestamp = 0;
    bool any = false;
    QElapsedTimer timer;
    timer.start();
    while (digits.size() < expected && timer.elapsed() < timeoutMs) {
        // Short waits let the loop look at the time-out again. When it passes, the digits found so
        // far are returned, fewer than expected or none.
        if (!socket.waitForReadyRead(50))
            continue;
        while (socket.hasPendingDatagrams()) {
            QByteArray packet(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(packet.data(), packet.size());
            // 16 bytes are the 12 of the plain RTP header and the 4 of a telephone event. The top
            // bit of byte 1 is the marker and is masked off: 0xE5 & 0x7f is 101. Audio packets on
            // the same socket have another payload type and are passed over.
            if (packet.size() < 16 || (quint8(packet[1]) & 0x7f) != payloadType)
                continue;
            // The timestamp is big-endian. The casts to quint8 keep a byte above 0x7f from being
            // sign-extended into the higher bits.
            const quint32 timestamp = (quint32(quint8(packet[4])) << 24) | (quint32(quint8(packet[5])) << 16)
                | (quint32(quint8(packet[6])) << 8) | quint32(quint8(packet[7]));
            const int event = quint8(packet[12]);
            // An event is sent in several packets that share one timestamp, so just the first
            // counts, while the same key pressed twice has two timestamps and gives two digits.
            // The flag any is needed because a first timestamp of 0 would equal the initial value.
            if ((any && timestamp == lastTimestamp) || event > 15)
                continue;
            any = true;
            lastTimestamp = timestamp;
            digits.append(QLatin1Char(names[event]));
        }
    }
    return digits;
}

TEST_F(StackCall, Rfc2833DigitsReachTheSippPeersMedia)
{
    QUdpSocket rtp;
    ASSERT_TRUE(rtp.bind(QHostAddress::LocalHost, 0));
    // The test owns the RTP socket and hands its port to the scenario, so alice's media arrives
    // here and not at SIPp.
    Sipp uas(QStringLiteral("invite_answer_rtp.xml"),
             {QStringLiteral("-key"), QStringLiteral("rtp_port"), QString::number(rtp.localPort())});
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    Phone alice(*engine, dir.path(), "alice", "secret", 440, nullptr);
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return alice.events.reached(a, CallState::Confirmed); }, kWait))
        << uas.output().toStdString();
    EXPECT_EQ(alice.events.info(a).codec, QStringLiteral("PCMU"));
    ASSERT_EQ(alice.endpoint->sendDtmf(a, QStringLiteral("19#"), DtmfMode::Rfc2833), Status::Success);
    // Payload type 101 is the telephone events' one; 1, 9 and # arrive as the codes 1, 9 and 11.
    EXPECT_EQ(readTelephoneEvents(rtp, 101, 3, kWait), QStringLiteral("19#"));
    ASSERT_EQ(alice.endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(testing_support::waitUntil([&] { return alice.events.reached(a, CallState::Disconnected); }, kWait));
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(StackCall, ReliableRingingIsAcknowledgedWithPrack)
{
    Sipp uas(QStringLiteral("invite_100rel.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    Phone alice(*engine, dir.path(), "alice", "secret", 440, nullptr, QStringLiteral("PCMU"),
                [](AccountConfig& cfg) { cfg.requirePrack = 2; });
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(config, &a), Status::Success);
    // Confirmed is the sign that the PRACK was sent and accepted, as the scenario holds its 200
    // back until then.
    ASSERT_TRUE(testing_support::waitUntil([&] { return alice.events.reached(a, CallState::Confirmed); }, kWait))
        << uas.output().toStdString();
    // SIPp answers only after a PRACK naming its 180.
    EXPECT_TRUE(alice.events.reached(a, CallState::Early));
    ASSERT_EQ(alice.endpoint->hangupCall(a), Status::Success);
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(StackCall, InviteRequiringAnUnsupportedExtensionGets420)
{
    Phone bob(*engine, dir.path(), "bob", "bobpass", 1000, nullptr);
    Phone alice(*engine, dir.path(), "alice", "secret", 440, nullptr, QStringLiteral("PCMU"),
                [](AccountConfig& cfg) { cfg.requirePrack = 1; });
    CallConfig config;
    // Addressed to the port of bob's own transport, with no proxy between, so the 420 is the
    // answer of our stack to the extension that alice's INVITE requires.
    config.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(bob.endpoint->transports().front().port);
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(testing_support::waitUntil([&] { return alice.events.reached(a, CallState::Disconnected); }, kWait));
    EXPECT_EQ(alice.events.info(a).lastStatusCode, 420);
    // Refused before the call is offered: the listener is told of no incoming call.
    EXPECT_EQ(bob.events.incomingCount(), 0);
}

TEST_F(StackCall, SecondForkOfAnAnsweredInviteIsAcknowledgedAndEnded)
{
    Sipp uas(QStringLiteral("invite_forked.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    Phone alice(*engine, dir.path(), "alice", "secret", 440, nullptr);
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(config, &a), Status::Success);
    // SIPp ends its scenario once the second fork got its ACK and BYE.
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
    EXPECT_TRUE(alice.events.reached(a, CallState::Confirmed));
    EXPECT_FALSE(alice.events.reached(a, CallState::Disconnected));
    EXPECT_TRUE(alice.events.info(a).remoteContact.contains("bob")) << alice.events.info(a).remoteContact.toStdString();
}

} // namespace

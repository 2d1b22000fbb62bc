// Calls between instances of our own stack, directly or through Kamailio, and to SIPp, each side
// with a WAV pair as its sound device.
#include "CallEvents.h"
#include "common/AudioProbe.h"
#include "common/TestSoundCard.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <mediastreamer2/msticker.h>

#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace stack;
using namespace stack_test;
using testing_support::Kamailio;
using testing_support::Sipp;

namespace {

// Samples per second of each phone's audio. At 16000, kRate / 50 is 320 samples or 20 ms, which is
// how the tone checks below measure time.
constexpr int kRate = Phone::kRate;
constexpr int kWait = kCallWaitMs;

// Phones call each other directly; Kamailio runs only for the tests about routing through it.
class StackCall : public PhoneSuite {
protected:
    // To be called before the first phone(): the helpers look at whether kamailio is set, so a
    // phone made earlier would have no registrar while target() already routes by name. The
    // passwords here must match those the tests give to phone().
    void startKamailio()
    {
        kamailio = std::make_unique<Kamailio>(
            QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}, {"carol", "carolpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }
    // Registered through Kamailio when it runs, else on its own for direct calls.
    std::unique_ptr<Phone> phone(const QString& user, const QString& password, int frequency,
                                 const QString& codec = QStringLiteral("PCMU"),
                                 const std::function<void(AccountConfig&)>& tune = {})
    {
        // With no Kamailio the registrar is empty, and Phone's constructor then skips
        // registration.
        AccountConfig cfg = account(user, password, kamailio ? kamailio->uri() : QString());
        // "lr" asks for loose routing: the proxy goes into a Route header and the request URI
        // remains the callee's.
        if (kamailio)
            cfg.proxies = {kamailio->uri() + QStringLiteral(";lr")};
        // Runs last, so a test can override whatever was filled in above.
        if (tune)
            tune(cfg);
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(), cfg, codec);
    }
    // Where a reaches b: through the proxy by name when it runs, else b's own address.
    QString target(const Phone& b) const { return kamailio ? kamailio->uri(b.user) : b.uri(); }
    // a calls b, which has had no call before; a's call id once b saw the INVITE.
    int ring(Phone& a, Phone& b)
    {
        CallConfig config;
        config.to = target(b);
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), Status::Success);
        // Satisfied by a single incoming call, whenever it came; a callee with an earlier one
        // would let this return before the new INVITE arrived.
        EXPECT_TRUE(b.events.waitIncoming());
        return out;
    }
    // a calls b, b answers; the ids on each side.
    std::pair<int, int> connect(Phone& a, Phone& b)
    {
        const int out = ring(a, b);
        // Ids start at 0, so this holds just for the caller's first call. A test that needs a
        // second one uses ring() for it, after connect().
        EXPECT_EQ(out, 0);
        const int in = b.events.firstIncoming();
        EXPECT_EQ(b.endpoint->answerCall(in, 180), Status::Success);
        // Waiting for Early between the two answers makes sure that the caller reported the
        // ringing before the 200 goes out.
        EXPECT_TRUE(a.events.waitReached(out, CallState::Early));
        EXPECT_EQ(b.endpoint->answerCall(in, 200), Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, CallState::Confirmed));
        EXPECT_TRUE(b.events.waitReached(in, CallState::Confirmed));
        return {out, in};
    }

    // A call the callee's side refuses with `code` before the callee itself ever sees it.
    static void expectRefusedUnseen(Phone& caller, const CallConfig& config, int code, Phone& callee)
    {
        // Waits for the caller's end before it counts the callee's calls: by then the INVITE was
        // handled there, so a count of 0 means it was refused without a report and not that it was
        // still under way. The count covers the callee's whole life, so pass one that has had no
        // call. The ASSERTs leave just this helper.
        int call = -1;
        ASSERT_EQ(caller.endpoint->makeCall(config, &call), Status::Success);
        ASSERT_TRUE(caller.events.waitReached(call, CallState::Disconnected));
        EXPECT_EQ(caller.events.info(call).lastStatusCode, code);
        EXPECT_EQ(callee.events.incomingCount(), 0);
    }

    // Null means direct calls. The helpers branch on this pointer, and a test that wants the proxy
    // fills it through startKamailio().
    std::unique_ptr<Kamailio> kamailio;
};

// One codec goes through Kamailio: the INVITE is challenged and routed by name there.
struct CodecCase {
    // Serves as the codec to look up, as the name expected in the call's info and as part of the
    // test's name, so it must be a known codec written in letters and digits.
    const char* codec;
    bool throughKamailio;
};

class StackCallCodec : public StackCall, public testing::WithParamInterface<CodecCase> {};

TEST_P(StackCallCodec, CallCarriesBothTones)
{
    const QString codec = QString::fromLatin1(GetParam().codec);
    if (GetParam().throughKamailio)
        startKamailio();
    auto alice = phone("alice", "secret", 440, codec);
    auto bob = phone("bob", "bobpass", 1000, codec);
    auto [a, b] = connect(*alice, *bob);
    // Two seconds of audio feed the bounds below: more than 1000 ms connected, more than 40
    // packets received (with 20 ms packets, two seconds would make 100) and more than the 8000
    // samples, half a second, that expectBothTones asks of each side. The gap between the run and
    // the bounds leaves room for a slow start.
    runFor(2000, {});
    CallInfo ai, bi;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(ai.lastStatusCode, 200);
    EXPECT_EQ(ai.codec, codec);
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    EXPECT_GT(ai.connectDurationMs, 1000);
    // The total also counts the time before the answer, so it can't be shorter than the connected
    // time.
    EXPECT_GE(ai.totalDurationMs, ai.connectDurationMs);
    EXPECT_TRUE(ai.remoteUri.contains("bob")) << ai.remoteUri.toStdString();
    EXPECT_TRUE(bi.remoteUri.contains("alice")) << bi.remoteUri.toStdString();
    EXPECT_TRUE(bi.remoteOffer.contains("m=audio")) << bi.remoteOffer.toStdString();
    // Both ends of a SIP dialog share its Call-ID, through a proxy too.
    EXPECT_EQ(ai.callId, bi.callId);
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 40u);
    const QString dump = alice->endpoint->callDump(a);
    // The space before and the slash after tie the match to a codec entry such as " PCMU/", so the
    // same letters inside another word don't count.
    EXPECT_TRUE(dump.contains("CONFIRMED") && dump.contains(ai.callId) && dump.contains(" " + codec + "/"))
        << dump.toStdString();
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    // hangupCall returns before the BYE has run its course, so both ends are awaited before their
    // call lists are expected to be empty.
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected)
                && alice->events.waitReached(a, CallState::Disconnected));
    EXPECT_TRUE(alice->endpoint->calls().empty());
    EXPECT_TRUE(bob->endpoint->calls().empty());

    // Left until the call is over, as the helper needs; it looks for 1000 Hz in what alice heard
    // and 440 Hz in what bob heard.
    expectBothTones(*alice, *bob);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StackCallCodec,
                         testing::Values(CodecCase{"PCMU", true}, CodecCase{"opus", false}, CodecCase{"G722", false}),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                             // Gives names such as PCMUThroughKamailio and opusDirect.
                             return std::string(info.param.codec)
                                 + (info.param.throughKamailio ? "ThroughKamailio" : "Direct");
                         });

TEST_F(StackCall, CancelBeforeAnswerGives487)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    const int a = ring(*alice, *bob);
    const int b = bob->events.firstIncoming();
    ASSERT_GE(b, 0);
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), Status::Success);
    // SIP allows a CANCEL just once a provisional answer has come, so the hang-up waits until the
    // 180 has made the call Early.
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Early));
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)
                && bob->events.waitReached(b, CallState::Disconnected));
    // 487 is the final answer to the INVITE itself, not the 200 that answers the CANCEL, and both
    // sides report it as the call's last status.
    EXPECT_EQ(alice->events.info(a).lastStatusCode, 487);
    EXPECT_EQ(bob->events.info(b).lastStatusCode, 487);
    EXPECT_FALSE(bob->events.reached(b, CallState::Confirmed));
    const auto invites = bob->events.snapshot().invites;
    ASSERT_EQ(invites.size(), 1u);
    // Compared by their beginning, since a From header goes on with a tag after the address.
    EXPECT_TRUE(invites[0].from.startsWith(QStringLiteral("<sip:alice@127.0.0.1>"))) << invites[0].from.toStdString();
    EXPECT_TRUE(invites[0].to.startsWith(QStringLiteral("sip:bob@127.0.0.1"))) << invites[0].to.toStdString();
    EXPECT_EQ(invites[0].account, bob->index);
}

TEST_F(StackCall, HoldAndResumeChangeBothSidesMediaState)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob);
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    // The wait looks at the call's latest info, not at its history. Later, LocalHold stays the
    // latest until the resume has gone through, so the wait for Active can't be met by the state
    // before the hold.
    ASSERT_TRUE(alice->events.waitFor(
        [&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::LocalHold; }, kWait));
    ASSERT_TRUE(bob->events.waitFor([&](const CallSeen& s) { return s.info(b).mediaStatus == MediaStatus::RemoteHold; },
                                    kWait));
    // The two sides mirror each other: the holder still sends, the held one just receives.
    EXPECT_EQ(alice->events.info(a).mediaDirection, MediaDirection::SendOnly);
    EXPECT_EQ(bob->events.info(b).mediaDirection, MediaDirection::RecvOnly);
    // The remote offer is that of the re-INVITE, replaced with each new one: sendonly for the hold
    // here, sendrecv after the resume.
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains("a=sendonly"));
    ASSERT_EQ(alice->endpoint->resumeCall(a), Status::Success);
    ASSERT_TRUE(
        alice->events.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::Active; }, kWait));
    ASSERT_TRUE(
        bob->events.waitFor([&](const CallSeen& s) { return s.info(b).mediaStatus == MediaStatus::Active; }, kWait));
    EXPECT_EQ(bob->events.info(b).mediaDirection, MediaDirection::SendRecv);
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains("a=sendrecv"));
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));

    // The engine follows its hold through our re-INVITE's transaction: Calling, then its end with
    // the answer's code; the resume is no hold request.
    std::vector<std::pair<TransactionState, int>> hold, resume;
    int initial = 0;
    for (const TransactionEvent& e : alice->events.snapshot().transactions) {
        // Leaves out the BYE and other methods, and transactions the peer began, so what remains
        // are alice's own INVITEs.
        if (e.method != "INVITE" || !e.client)
            continue;
        // Must be tested before the call state: the hold's re-INVITE is sent in a Confirmed call
        // too and would otherwise be counted as the resume.
        if (e.holdRequest)
            hold.push_back({e.state, e.statusCode});
        else if (e.callState == CallState::Confirmed)
            resume.push_back({e.state, e.statusCode});
        else
            ++initial;
    }
    // More than one report is expected from the first INVITE while the call wasn't Confirmed yet.
    EXPECT_GT(initial, 1);
    ASSERT_FALSE(hold.empty());
    // Status 0 because no answer has come when the transaction starts.
    EXPECT_EQ(hold.front(), std::make_pair(TransactionState::Calling, 0));
    EXPECT_EQ(hold.back(), std::make_pair(TransactionState::Terminated, 200));
    ASSERT_FALSE(resume.empty());
    // Just the last entry is checked. A report of the first INVITE that comes when the call is
    // already Confirmed lands in this list as well, so its beginning isn't certain.
    EXPECT_EQ(resume.back(), std::make_pair(TransactionState::Terminated, 200));
    // Bob's side saw the peer's re-INVITEs as server transactions.
    const auto bobEvents = bob->events.snapshot().transactions;
    EXPECT_TRUE(std::any_of(bobEvents.begin(), bobEvents.end(), [](const TransactionEvent& e) {
        return !e.client && e.method == "INVITE" && e.callState == CallState::Confirmed && e.statusCode == 200;
    }));
    // holdRequest marks a hold of our own. Bob was held by his peer, so none of his events may
    // carry it.
    EXPECT_TRUE(
        std::none_of(bobEvents.begin(), bobEvents.end(), [](const TransactionEvent& e) { return e.holdRequest; }));
}

TEST_F(StackCall, EmptiedCodecListDuringTheCallKeepsItsCodecForHoldAndResume)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob);
    CallInfo before;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &before));
    // Emptied after the call was set up, so the codec is already agreed; a re-INVITE built from
    // the endpoint's list alone would now have nothing to offer.
    alice->endpoint->setAudioCodecs({});
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    ASSERT_TRUE(bob->events.waitFor([&](const CallSeen& s) { return s.info(b).mediaStatus == MediaStatus::RemoteHold; },
                                    kWait));
    const QByteArray offer = bob->events.info(b).remoteOffer;
    // An rtpmap line names a codec, so its presence shows that the hold's offer still carries one.
    EXPECT_TRUE(offer.contains("a=rtpmap:")) << offer.toStdString();
    ASSERT_EQ(alice->endpoint->resumeCall(a), Status::Success);
    ASSERT_TRUE(
        alice->events.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::Active; }, kWait));
    CallInfo after;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &after));
    // Compared with the info taken before the list was emptied: the resume must come back to the
    // same codec.
    EXPECT_EQ(after.codec, before.codec);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

TEST_F(StackCall, SdesSrtpCallCarriesBothTonesEncrypted)
{
    // Plain UDP through Kamailio: neither account requires secure signalling for its keys.
    const auto mandatory = [](AccountConfig& cfg) { cfg.useSrtp = stack::SrtpPolicy::Mandatory; };
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), mandatory);
    auto bob = phone("bob", "bobpass", 1000, QStringLiteral("PCMU"), mandatory);
    auto [a, b] = connect(*alice, *bob);
    runFor(2000, {});
    const QByteArray offer = bob->events.info(b).remoteOffer;
    // SDES sends the keys inside the SDP: the secure profile in the media line and a crypto line
    // with the key, both needed for the peer to decrypt.
    EXPECT_TRUE(offer.contains("RTP/SAVP")) << offer.toStdString();
    EXPECT_TRUE(offer.contains("a=crypto:")) << offer.toStdString();
    // Taken while the call is up, as its statistics belong to the call id.
    const CallStatistics as = alice->endpoint->callStatistics(a);
    const CallStatistics bs = bob->endpoint->callStatistics(b);
    EXPECT_TRUE(as.srtp);
    EXPECT_TRUE(bs.srtp);
    EXPECT_FALSE(as.srtpSuite.isEmpty());
    EXPECT_GT(as.rxPackets, 40u);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
    // The flags above say that SRTP is on; hearing the other's tone shows that the keys agree,
    // since audio decrypted with a wrong key would hold no clear tone.
    EXPECT_GT(peakToneAmplitude(alice->heard(), kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bob->heard(), kRate, 440, 500), 1500.0);
}

TEST_F(StackCall, SdesKeysStayOutOfPlainSignallingWhereTheAccountRequiresTls)
{
    // Builds the tune step for a policy. The inner function keeps the policy by value, because it
    // outlives the call that made it.
    const auto srtp = [](SrtpPolicy policy) {
        return [policy](AccountConfig& cfg) {
            cfg.useSrtp = policy;
            cfg.srtpSecureSignaling = stack::SecureSignalling::TlsHop;
        };
    };
    // Optional: the call goes on without keys on the wire.
    {
        // The inner block ends these two phones before others with the same user names are made
        // below.
        auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), srtp(SrtpPolicy::Optional));
        auto bob = phone("bob", "bobpass", 1000, QStringLiteral("PCMU"), srtp(SrtpPolicy::Optional));
        auto [a, b] = connect(*alice, *bob);
        const QByteArray offer = bob->events.info(b).remoteOffer;
        EXPECT_FALSE(offer.contains("a=crypto")) << offer.toStdString();
        // "RTP/SAVP" doesn't contain "RTP/AVP", so this match can't come from the secure profile.
        EXPECT_TRUE(offer.contains("RTP/AVP")) << offer.toStdString();
        EXPECT_FALSE(alice->endpoint->callStatistics(a).srtp);
        EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
        ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
    }
    // Mandatory: neither side goes plain instead; the caller is refused at once, the callee
    // answers 488.
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"), srtp(SrtpPolicy::Mandatory));
    auto carol = phone("carol", "carolpass", 1500, QStringLiteral("PCMU"), srtp(SrtpPolicy::Mandatory));
    CallConfig config;
    config.to = carol->uri();
    int call = -1;
    // Refused in makeCall itself, so there is no disconnect to wait for and no call may be left in
    // the list.
    EXPECT_EQ(alice->endpoint->makeCall(config, &call), Status::NotSupported);
    EXPECT_TRUE(alice->endpoint->calls().empty());
    // This bob has no SRTP policy set, so his INVITE does leave and it is carol's side that has to
    // refuse it. The config still points at carol.
    auto bob = phone("bob", "bobpass", 1000);
    expectRefusedUnseen(*bob, config, 488, *carol);
}

// The REFER's 202 is no outcome: the transfer is reported only from the transferee's NOTIFYs,
// so the call stays while the target rings, and its final answer (taken or refused) ends the
// report.
TEST_F(StackCall, BlindTransferReportsOnlyTheTargetsAnswer)
{
    const struct {
        // What carol answers, and the state which bob's new call to her must then reach: 200 leads
        // to Confirmed, 486 to Disconnected.
        int answer;
        CallState transferCall;
    } cases[] = {{200, CallState::Confirmed}, {486, CallState::Disconnected}};
    // A call the endpoint no longer knows counts as Disconnected, so the checks for Confirmed
    // below fail if the stack dropped the call on its own.
    const auto stateOf = [](auto& phone, int call) {
        stack::CallInfo info;
        return phone.endpoint->callInfo(call, &info) ? info.state : CallState::Disconnected;
    };
    // Each round makes its phones anew: connect() expects the caller's first id, and the progress
    // and incoming lists must start empty.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.answer);
        auto alice = phone("alice", "secret", 440);
        auto bob = phone("bob", "bobpass", 1000);
        auto carol = phone("carol", "carolpass", 1500);
        auto [a, b] = connect(*alice, *bob);
        ASSERT_EQ(alice->endpoint->transferCall(a, carol->uri()), Status::Success);
        ASSERT_TRUE(carol->events.waitIncoming());
        const int incoming = carol->events.firstIncoming();
        ASSERT_EQ(carol->endpoint->answerCall(incoming, 180), Status::Success);
        // Searches all reports, as a 100 comes ahead of the 180.
        ASSERT_TRUE(alice->events.waitFor(
            [](const CallSeen& s) {
                return std::any_of(s.progress.begin(), s.progress.end(), [](auto& p) { return p.statusCode == 180; });
            },
            kWait));
        for (const auto& p : alice->events.snapshot().progress) {
            // Carol has sent nothing but the 180 so far, so a code of 200 or more here could not
            // be her answer; the REFER's own 202 would be caught this way.
            EXPECT_LT(p.statusCode, 200) << "reported before the target answered";
            EXPECT_FALSE(p.final);
        }
        EXPECT_EQ(stateOf(*alice, a), CallState::Confirmed);

        ASSERT_EQ(carol->endpoint->answerCall(incoming, t.answer), Status::Success);
        ASSERT_TRUE(alice->events.waitTransferEnded());
        const auto progress = alice->events.snapshot().progress;
        // The reports start with 100 and end with the target's own code, 200 or 486, as the final
        // one.
        EXPECT_EQ(progress.front().statusCode, 100);
        EXPECT_EQ(progress.back().statusCode, t.answer);
        ASSERT_EQ(bob->events.snapshot().transferCalls.size(), 1u);
        // The id on bob's side of the call he made for the transfer, which is separate from his
        // call with alice.
        const int toCarol = bob->events.snapshot().transferCalls.front();
        EXPECT_TRUE(bob->events.waitReached(toCarol, t.transferCall));
        EXPECT_TRUE(bob->events.info(toCarol).remoteUri.contains("carol"));
        // The stack leaves the call to its owner: ended on success, kept after a refusal.
        EXPECT_EQ(stateOf(*alice, a), CallState::Confirmed);
        EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
        EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
        // With the 200, carol and bob are still connected after alice has left, so that call is
        // ended too; with the 486 there is nothing left to hang up.
        if (t.answer == 200) {
            EXPECT_EQ(carol->endpoint->hangupCall(incoming), Status::Success);
        }
    }
}

TEST_F(StackCall, TransferFromACallThatDeclinesItIsRefused)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    // Set before the REFER is sent, and atomic because the listener reads it when the question
    // comes in.
    bob->events.acceptTransfers = false;
    auto [a, b] = connect(*alice, *bob);
    // transferCall succeeds because the request was sent; bob's refusal comes later, as a progress
    // report. The target is never dialled, so nobody needs to be there.
    ASSERT_EQ(alice->endpoint->transferCall(a, QStringLiteral("sip:carol@127.0.0.1:9")), Status::Success);
    ASSERT_TRUE(alice->events.waitFor([](const CallSeen& s) { return !s.progress.empty(); }, kWait));
    // The first report is also the final one: a refused REFER has no target whose ringing could be
    // reported.
    EXPECT_EQ(alice->events.snapshot().progress.front().statusCode, 603);
    EXPECT_TRUE(alice->events.snapshot().progress.front().final);
    EXPECT_TRUE(bob->events.snapshot().transferCalls.empty());
    (void)b;
}

// The thread of each media report and of each transfer question, in the order they came.
class ThreadNotes : public CallEvents {
public:
    void onCallMediaState(int call, const CallInfo& info) override
    {
        // Noted before the base class records the event. A test that waits for the record, as the
        // one below does, then finds the note already there.
        note("media");
        CallEvents::onCallMediaState(call, info);
    }
    bool onTransferRequest(int call, const QString& target) override
    {
        note("transfer");
        return CallEvents::onTransferRequest(call, target);
    }
    void note(const char* what)
    {
        // A lock of its own for the notes, apart from the one that guards the recorder's data.
        std::lock_guard guard(lock);
        notes.push_back({what, std::this_thread::get_id()});
    }
    std::vector<std::pair<std::string, std::thread::id>> taken()
    {
        std::lock_guard guard(lock);
        return notes;
    }

private:
    std::mutex lock;
    std::vector<std::pair<std::string, std::thread::id>> notes;
};

TEST_F(StackCall, ATransferQuestionIsAskedOnTheThreadOfTheReportsInTheirOrder)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob);
    ThreadNotes notes;
    notes.acceptTransfers = false;
    // Swapped in after the call is up, so notes doesn't see the incoming call; a() and b() are
    // known from bob's own listener by then.
    bob->endpoint->setListener(&notes);
    // The hold gives bob's side a media report, which puts something before the transfer question
    // to compare its thread with.
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    ASSERT_TRUE(notes.waitFor([](const CallSeen& s) { return !s.media.empty(); }, kWait));
    ASSERT_EQ(alice->endpoint->transferCall(a, QStringLiteral("sip:carol@127.0.0.1:9")), Status::Success);
    ASSERT_TRUE(alice->events.waitFor([](const CallSeen& s) { return !s.progress.empty(); }, kWait));
    EXPECT_EQ(alice->events.snapshot().progress.front().statusCode, 603);
    const auto taken = notes.taken();
    const auto transfer = std::find_if(taken.begin(), taken.end(), [](const auto& n) { return n.first == "transfer"; });
    ASSERT_NE(transfer, taken.end());
    // On the thread that runs the reports one at a time in their order, so behind those before it.
    for (const auto& n : taken)
        EXPECT_EQ(n.second, taken.front().second) << n.first << ": not the reports' thread";
    // notes is destroyed before bob, whose endpoint could still report to it while it shuts down,
    // so the phone's own listener goes back first.
    bob->endpoint->setListener(&bob->events);
    (void)b;
}

// A refused call, and one whose 2xx answer we cannot take: that one is acknowledged, then ended
// with a BYE giving the reason (the scenario checks both).
TEST_F(StackCall, SippCallsThatFailReportCodeAndReason)
{
    // In the first case the code comes from the peer's refusal. In the second the peer says 200
    // and the 488 is our own verdict on its answer, yet both are reported in the same way.
    const struct {
        const char* scenario;
        int code;
        const char* reason;
    } cases[] = {
        {"invite_486.xml", 486, "Busy Here"},
        {"invite_answer_no_codec.xml", 488, "Not Acceptable Here"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.scenario);
        Sipp uas(QString::fromLatin1(t.scenario));
        QString error;
        ASSERT_TRUE(uas.start(&error)) << error.toStdString();
        // Made after the SIPp peer, so the phone is gone before the peer at the end of each round.
        auto alice = phone("alice", "secret", 440);
        CallConfig config;
        config.to = uas.uri(QStringLiteral("bob"));
        int a = -1;
        ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
        ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)) << uas.output().toStdString();
        // Matters for the second case: the peer did answer with a 2xx, but a call whose answer
        // can't be used must not be reported as Confirmed.
        EXPECT_FALSE(alice->events.reached(a, CallState::Confirmed));
        EXPECT_EQ(alice->events.info(a).lastStatusCode, t.code);
        EXPECT_EQ(alice->events.info(a).lastReason, QString::fromLatin1(t.reason));
        // An exit code of 0 means that the scenario ran to its end with the messages it expects
        // from us.
        EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
    }
}

TEST_F(StackCall, AttendedTransferReplacesTheConsultationCall)
{
    // Carol takes a Replaces only from the replaced dialog's peer or her proxy: bob's comes by the
    // proxy.
    startKamailio();
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    auto [toBob, fromAlice] = connect(*alice, *bob);
    // Ringing rather than connect(), since this is alice's second call and connect() expects id 0.
    const int toCarol = ring(*alice, *carol);
    ASSERT_GE(carol->events.firstIncoming(), 0);
    const int carolFromAlice = carol->events.firstIncoming();
    ASSERT_EQ(carol->endpoint->answerCall(carolFromAlice, 200), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(toCarol, CallState::Confirmed));

    // Tells bob to call carol with a Replaces header that names alice's dialog with her; toCarol
    // must therefore be Confirmed, which was awaited above.
    ASSERT_EQ(alice->endpoint->transferCallReplaces(toBob, toCarol), Status::Success);
    ASSERT_TRUE(alice->events.waitTransferEnded());
    EXPECT_EQ(alice->events.snapshot().progress.back().statusCode, 200);
    // Carol's call from bob took the place of the one from alice, which ended.
    ASSERT_EQ(carol->events.incomingCount(), 2);
    const int carolFromBob = carol->events.incomingAt(1);
    // replacedCall names carol's own id of the call that the new one takes over, which lets its
    // owner tie the two together.
    EXPECT_EQ(carol->events.info(carolFromBob).replacedCall, carolFromAlice);
    EXPECT_TRUE(carol->events.waitReached(carolFromBob, CallState::Confirmed));
    // Alice hangs up neither call here: the end of the consultation call comes from the
    // replacement alone.
    EXPECT_TRUE(carol->events.waitReached(carolFromAlice, CallState::Disconnected));
    EXPECT_TRUE(alice->events.waitReached(toCarol, CallState::Disconnected));
    ASSERT_EQ(bob->events.snapshot().transferCalls.size(), 1u);
    EXPECT_TRUE(bob->events.waitReached(bob->events.snapshot().transferCalls.front(), CallState::Confirmed));
    (void)fromAlice;
}

TEST_F(StackCall, ReplacesOfNoDialogOfOursIsRefused403)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    CallConfig config;
    config.to = carol->uri();
    // Well formed, with a Call-ID and both tags, so it is refused for what it names and not for
    // its syntax.
    config.headers = {{QStringLiteral("Replaces"), QStringLiteral("nosuchcall;to-tag=a;from-tag=b")}};
    expectRefusedUnseen(*bob, config, 403, *carol);
}

TEST_F(StackCall, DtmfBySipInfoReachesThePeer)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob);
    // "x" is no DTMF digit, so the whole string is refused up front. Had it been sent all the
    // same, the exact match below would fail.
    EXPECT_EQ(alice->endpoint->sendDtmfInfo(a, QStringLiteral("x")), Status::InvalidArgument);
    ASSERT_EQ(alice->endpoint->sendDtmfInfo(a, QStringLiteral("1#")), Status::Success);
    // Digits are appended one by one as they arrive, so the match also checks their order.
    EXPECT_TRUE(bob->events.waitFor([](const CallSeen& s) { return s.digits == QStringLiteral("1#"); }, kWait))
        << bob->events.snapshot().digits.toStdString();
    (void)b;
}

TEST_F(StackCall, HoldFromBothSidesAtOnceSettlesAfterGlare)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto [a, b] = connect(*alice, *bob);
    // The second thread lets the two re-INVITEs cross. SIP answers one that meets another still
    // pending with 491, and the sender has to try again after a pause.
    std::thread other([&] { EXPECT_EQ(bob->endpoint->holdCall(b), Status::Success); });
    EXPECT_EQ(alice->endpoint->holdCall(a), Status::Success);
    // Joined before the checks and before the phones go, as the thread works with bob's endpoint.
    other.join();
    // Whichever re-INVITE met a 491 went again; both end up holding.
    for (auto [p, call] : {std::pair{alice.get(), a}, std::pair{bob.get(), b}})
        EXPECT_TRUE(p->events.waitFor(
            [&](const CallSeen& s) { return s.info(call).mediaDirection == MediaDirection::Inactive; }, kWait));
    // With both holding, each side keeps its own hold as the status instead of RemoteHold, while
    // the direction drops to Inactive because neither wants to receive.
    EXPECT_EQ(alice->events.info(a).mediaStatus, MediaStatus::LocalHold);
    EXPECT_EQ(bob->events.info(b).mediaStatus, MediaStatus::LocalHold);
}

TEST_F(StackCall, HangingUpAllEndsEveryCall)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 1500);
    auto [toBob, fromAlice] = connect(*alice, *bob);
    // Made second, so alice has one Confirmed call and one still pending when all are hung up,
    // which takes both ways of ending a call.
    const int toCarol = ring(*alice, *carol);
    ASSERT_GE(carol->events.firstIncoming(), 0);
    // Carol's stays unanswered: it is cancelled, bob's confirmed one gets a BYE.
    alice->endpoint->hangupAllCalls();
    // Each side has ids of its own: fromAlice is bob's number for the call that alice knows as
    // toBob.
    EXPECT_TRUE(bob->events.waitReached(fromAlice, CallState::Disconnected));
    EXPECT_TRUE(carol->events.waitReached(carol->events.firstIncoming(), CallState::Disconnected));
    EXPECT_TRUE(alice->events.waitReached(toBob, CallState::Disconnected));
    EXPECT_TRUE(alice->events.waitReached(toCarol, CallState::Disconnected));
    EXPECT_TRUE(alice->endpoint->calls().empty());
    // 487 shows that carol's call was cancelled and not ended as an answered one.
    EXPECT_EQ(carol->events.info(carol->events.firstIncoming()).lastStatusCode, 487);
}

TEST_F(StackCall, CallIdsAreTakenUpToTheMaximum)
{
    EndpointConfig config;
    // With room for a single call, the first one fills the endpoint even while it is unanswered.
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
    // Refused without touching the output, so second keeps its -1.
    EXPECT_EQ(endpoint->makeCall(call, &second), Status::TooMany);
    EXPECT_EQ(second, -1);
    call.to = QStringLiteral("not a uri");
    // No exact status is asked for: the call limit and the bad address are both reasons to refuse.
    EXPECT_NE(endpoint->makeCall(call, &second), Status::Success);
    // The bridge was declared after the endpoint and is destroyed before it, so the endpoint is
    // shut down by hand while the bridge still exists.
    endpoint->destroy(stack::DestroyMode::Offline);
}

// The telephone events in RTP packets arriving at the socket, one digit per event.
QString readTelephoneEvents(QUdpSocket& socket, int payloadType, int expected, int timeoutMs)
{
    // Indexed by the event code of the telephone-event payload: 0 to 9 are the digits, 10 is *, 11
    // is #, and 12 to 15 are A to D. "19#" thus arrives as 1, 9 and 11.
    static const char names[] = "0123456789*#ABCD";
    QString digits;
    quint32 lastTimestamp = 0;
    // Tells whether an event was seen at all. lastTimestamp starts at 0, which is also a valid RTP
    // timestamp, so comparing alone could swallow the first digit.
    bool any = false;
    QElapsedTimer timer;
    timer.start();
    while (digits.size() < expected && timer.elapsed() < timeoutMs) {
        // Waits in short steps so that the overall timeout is looked at even when nothing arrives.
        if (!socket.waitForReadyRead(50))
            continue;
        while (socket.hasPendingDatagrams()) {
            QByteArray packet(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(packet.data(), packet.size());
            // Twelve bytes of RTP header and four of event payload make 16, the least an event
            // packet can have. The mask drops the marker bit that shares the byte with the payload
            // type: 0xE5 & 0x7f gives 101.
            if (packet.size() < 16 || (quint8(packet[1]) & 0x7f) != payloadType)
                continue;
            // Bytes 4 to 7, most significant first. The casts to quint8 keep bytes of 0x80 and
            // above from being sign-extended into the others.
            const quint32 timestamp = (quint32(quint8(packet[4])) << 24) | (quint32(quint8(packet[5])) << 16)
                | (quint32(quint8(packet[6])) << 8) | quint32(quint8(packet[7]));
            const int event = quint8(packet[12]);
            // An event is spread over several packets with the same timestamp, its repeated end
            // packets included, so a timestamp counts once. The same digit pressed twice has two
            // timestamps and is read twice. Codes above 15 have no entry in names.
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
    // Bound before SIPp starts, because the scenario is given this port as the place where it
    // wants its audio.
    ASSERT_TRUE(rtp.bind(QHostAddress::LocalHost, 0));
    Sipp uas(QStringLiteral("invite_answer_rtp.xml"),
             {QStringLiteral("-key"), QStringLiteral("rtp_port"), QString::number(rtp.localPort())});
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    auto alice = phone("alice", "secret", 440);
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed)) << uas.output().toStdString();
    // The voice codec is checked too, as digits travel beside the voice in the same RTP stream
    // under a payload type of their own.
    EXPECT_EQ(alice->events.info(a).codec, QStringLiteral("PCMU"));
    ASSERT_EQ(alice->endpoint->sendDtmf(a, QStringLiteral("19#"), DtmfMode::Rfc2833), Status::Success);
    // Reads the socket directly and picks out payload type 101, so voice packets on the same port
    // are passed over.
    EXPECT_EQ(readTelephoneEvents(rtp, 101, 3, kWait), QStringLiteral("19#"));
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(alice->events.waitReached(a, CallState::Disconnected));
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(StackCall, ReliableRingingIsAcknowledgedWithPrack)
{
    Sipp uas(QStringLiteral("invite_100rel.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"),
                       [](AccountConfig& cfg) { cfg.prack = stack::PrackUse::Supported; });
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed)) << uas.output().toStdString();
    // SIPp answers only after a PRACK naming its 180.
    EXPECT_TRUE(alice->events.reached(a, CallState::Early));
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(StackCall, InviteRequiringAnUnsupportedExtensionGets420)
{
    auto bob = phone("bob", "bobpass", 1000);
    // Unlike Supported, this puts the demand into the INVITE. Bob's account keeps its default, so
    // his side refuses with 420 before bob is told of a call.
    auto alice = phone("alice", "secret", 440, QStringLiteral("PCMU"),
                       [](AccountConfig& cfg) { cfg.prack = stack::PrackUse::Require; });
    CallConfig config;
    config.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(bob->port);
    expectRefusedUnseen(*alice, config, 420, *bob);
}

TEST_F(StackCall, SecondForkOfAnAnsweredInviteIsAcknowledgedAndEnded)
{
    Sipp uas(QStringLiteral("invite_forked.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    auto alice = phone("alice", "secret", 440);
    CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    // SIPp ends its scenario once the second fork got its ACK and BYE, which may be before the
    // first fork's confirmed state has reached the test.
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
    EXPECT_TRUE(alice->events.waitReached(a, CallState::Confirmed));
    // Ending the second fork's dialog must not end the call, which lives on with the first.
    EXPECT_FALSE(alice->events.reached(a, CallState::Disconnected));
    EXPECT_TRUE(alice->events.info(a).remoteContact.contains("bob"))
        << alice->events.info(a).remoteContact.toStdString();
}

// The caller's data is in its offer report (state Null, before any state) and in every state
// report; data the callee attaches after the INVITE reaches its later reports; a 100 answer keeps
// the caller waiting, and the call can still be answered.
TEST_F(StackCall, UserDataRidesWithEveryReportAnd100KeepsTheCallerWaiting)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    // The checks below compare pointers, not the numbers 1 and 2: the very same object has to come
    // back.
    auto mine = std::make_shared<int>(1);
    CallConfig config;
    config.to = target(*bob);
    config.userData = mine;
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    auto theirs = std::make_shared<int>(2);
    ASSERT_EQ(bob->endpoint->setCallUserData(b, theirs), Status::Success);
    EXPECT_EQ(bob->endpoint->callUserData(b), theirs);
    // Bob has one call and no id 7, so attaching data to it must fail instead of being ignored.
    EXPECT_EQ(bob->endpoint->setCallUserData(7, theirs), Status::NotFound);
    ASSERT_EQ(bob->endpoint->answerCall(b, 100, QStringLiteral("Trying, wait")), Status::Success);
    // An event that must not come can't be waited for, so a wrong Early gets 300 ms to show up
    // before its absence is checked.
    QThread::msleep(300);
    EXPECT_FALSE(alice->events.reached(a, CallState::Early));
    EXPECT_EQ(bob->events.info(b).state, CallState::Incoming);
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed));
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)
                && bob->events.waitReached(b, CallState::Disconnected));
    const CallSeen seenA = alice->events.snapshot();
    // One offer was made in this call, the one in the INVITE, so there is one report of it.
    ASSERT_EQ(seenA.sdpCreated.size(), 1u);
    EXPECT_EQ(seenA.sdpCreated[0].state, CallState::Null);
    EXPECT_EQ(seenA.sdpCreated[0].role, CallRole::Caller);
    EXPECT_EQ(seenA.sdpCreated[0].data(), mine);
    for (const auto& [state, data] : seenA.stateData)
        EXPECT_EQ(data, mine) << callStateName(state).toStdString();
    // Just bob's last report is looked at, since one made before the data was attached wouldn't
    // carry it.
    EXPECT_EQ(bob->events.snapshot().stateData.back().second, theirs);
}

// A real user changes the headset during a call: the playback card is switched and the call
// goes on, its audio now on the new card only.
TEST_F(StackCall, PlaybackCardSwitchedDuringACallKeepsTheCallAndItsAudio)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    const auto mic = TestSoundCard::add(engine->factory(), "call mic", {});
    const auto earpiece = TestSoundCard::add(engine->factory(), "call earpiece", {});
    const auto headset = TestSoundCard::add(engine->factory(), "call headset", {});
    // Set before the call, so the stream starts on the earpiece and the later change is a switch
    // during the call.
    ASSERT_TRUE(alice->audio.bridge.setSoundDevice(SoundDevice::soundCards(mic->id(), earpiece->id())));
    const auto [a, b] = connect(*alice, *bob);
    const auto hearsBob = [](const std::shared_ptr<TestSoundCard>& card) {
        // Each round judges what the card played since the round before, as takePlayed also
        // empties its record. Silence from before the tone thus doesn't weaken later rounds.
        return waitUntil([&] { return toneAmplitude(card->takePlayed(), kRate, 1000) > 1000; }, kWait);
    };
    EXPECT_TRUE(hearsBob(earpiece));
    ASSERT_TRUE(alice->audio.bridge.setSoundDevice(SoundDevice::soundCards(mic->id(), headset->id())));
    EXPECT_TRUE(hearsBob(headset));
    // Throws away what the earpiece played up to now, so the 300 ms that follow show whether
    // anything still reaches it after the switch.
    earpiece->takePlayed();
    runFor(300, [] {});
    EXPECT_TRUE(earpiece->takePlayed().empty());
    EXPECT_EQ(alice->events.info(a).state, CallState::Confirmed);
    EXPECT_FALSE(alice->events.reached(a, CallState::Disconnected));
    // Hung up from bob's side, so alice's call must still take a request from the far end after
    // the change.
    EXPECT_EQ(bob->endpoint->hangupCall(b), Status::Success);
    EXPECT_TRUE(alice->events.waitReached(a, CallState::Disconnected));
}

// With a sound card and no echo canceller a call's stream runs on the card's playback ticker, so
// one wake-up a tick serves both: the far end's tone plays at its pitch without a gap, the card's
// capture reaches the far end, and the ticker goes once the call and the card are gone.
TEST_F(StackCall, ACallOnACardRunsOnItsPlaybackTickerAndLetsItGoAtTheEnd)
{
    auto alice = phone("alice", "secret", 440);
    auto bob = phone("bob", "bobpass", 1000);
    TestSoundCard::Options options;
    // Set apart from bob's 1000 Hz and from the 440 Hz of alice's usual sound device, so hearing
    // it at bob's end proves that it came from this card.
    options.tone = 700;
    const auto card = TestSoundCard::add(engine->factory(), "shared ticker", options);
    ASSERT_TRUE(alice->audio.bridge.setSoundDevice(SoundDevice::soundCard(card->id())));
    const auto [a, b] = connect(*alice, *bob);
    // Held weakly, since a shared pointer here would itself keep the ticker alive and the check at
    // the end could not succeed.
    std::weak_ptr<MSTicker> shared = alice->audio.bridge.streamTicker();
    ASSERT_FALSE(shared.expired());
    // The card's playback and the stream's two sources (its microphone and its RTP).
    EXPECT_EQ(bctbx_list_size(shared.lock()->execution_list), size_t(3));
    // Drops what was played while the call was being set up, so the two seconds that follow are
    // measured on their own.
    card->takePlayed();
    runFor(2000, [] {});
    const auto played = card->takePlayed();
    // Two seconds should give about 32000 samples. More than 16000 are needed because the next
    // step takes the last full second.
    ASSERT_GT(played.size(), size_t(kRate));
    // The tone sets in within the stream's first ticks and then holds in every 20 ms.
    const std::vector<int16_t> last(played.end() - kRate, played.end());
    EXPECT_GT(toneAmplitude(last, kRate, 1000), 1000.0);
    // Steps through that second in 50 blocks of 320 samples, each holding 20 whole periods of the
    // 1000 Hz tone. A short gap would hardly lower the level over the whole second, but it drops a
    // single block below 500. The position is printed in milliseconds: sample 640 is 40 ms.
    for (size_t at = 0; at + kRate / 50 <= last.size(); at += kRate / 50) {
        const std::vector<int16_t> block(last.begin() + long(at), last.begin() + long(at + kRate / 50));
        ASSERT_GT(toneAmplitude(block, kRate, 1000), 500.0) << "a gap at " << at * 1000 / kRate << " ms";
    }
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)
                && bob->events.waitReached(b, CallState::Disconnected));
    // Polled because the ticker may be let go a little after the Disconnected report; alice's
    // bridge still exists, so it is the end of the call that must release it.
    EXPECT_TRUE(waitUntil([&] { return shared.expired(); }, kWait));
    // The other direction: the card's 700 Hz capture went out on the shared ticker and was
    // recorded at bob's end.
    EXPECT_GT(peakToneAmplitude(bob->heard(), kRate, 700, 500), 1500.0);
}

} // namespace

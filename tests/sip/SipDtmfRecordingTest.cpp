// DTMF in its three ways, call recording into Documents and the call statistics, each on an
// engine call to a stack phone.
#include "EngineCalls.h"
#include "platform/Paths.h"

#include <QDir>
#include <QRegularExpression>

namespace sip_test {
namespace {

// A phone's listener that also keeps the INFO bodies of its calls.
class InfoEvents : public stack_test::CallEvents {
public:
    // Type and body go into one entry, joined by a bar, so that a single comparison covers both,
    // CR LF included.
    void onCallInfo(int, const QString& contentType, const QByteArray& body) override
    {
        bodies.push(contentType + QLatin1Char('|') + QString::fromLatin1(body));
    }
    testing_support::EventLog<QString> bodies;
};

class SipDtmfRecording : public EngineCalls {
protected:
    // Bare names, without the folder. Whatever matches is listed, so a recording left by another
    // test would be counted too; the recording test therefore deletes its files at the end.
    static QStringList recordings()
    {
        return QDir(platform::Paths::documents()).entryList({QStringLiteral("recording_*.wav")}, QDir::Files);
    }
};

// One row of the test below: the account's settings and the ways that should then carry the digit.
// With both flags false, playing a digit has to report false.
struct DtmfCase {
    const char* name;
    QVariantMap settings;
    bool telephoneEvent;
    bool info;
};

TEST_F(SipDtmfRecording, EachSwitchedOnWaySendsTheDigit)
{
    const DtmfCase cases[] = {
        {"rfc", {{"dtmfRfc", true}}, true, false},
        {"info", {{"dtmfInfo", true}}, false, true},
        {"none", {}, false, false},
    };
    for (const DtmfCase& c : cases) {
        SCOPED_TRACE(c.name);
        startWithAccount(c.settings);
        auto& bob = phone("bob", 1000);
        InfoEvents seen;
        bob.endpoint->setListener(&seen);
        auto call = sip::SipCall::create(&engine());
        stack::CallConfig cfg;
        cfg.to = bob.uri();
        // The stack gets the call object together with the request, since the id is known only
        // when makeCall returns; setCallId then ties the two together.
        cfg.userData = call;
        int id = -1;
        ASSERT_EQ(engine().endpoint()->makeCall(cfg, &id), stack::Status::Success);
        call->setCallId(id);
        call->setAccId(-1); // the default account's settings
        ASSERT_TRUE(seen.waitIncoming());
        ASSERT_EQ(bob.endpoint->answerCall(seen.firstIncoming(), 200), stack::Status::Success);
        ASSERT_TRUE(waitMedia(id, stack::MediaStatus::Active));

        // Both start as the opposite of what the first two rows expect, so a lambda that did not
        // run would show. The comma in the lambdas hands onCore a plain true and leaves the
        // engine's answer in sent.
        bool sent[2] = {true, false};
        onCore([&] { return sent[0] = engine().sip_call_play_digit(id, 'x'), true; });
        onCore([&] { return sent[1] = engine().sip_call_play_digit(id, '5'), true; });
        EXPECT_FALSE(sent[0]) << "not a key-pad digit";
        EXPECT_EQ(sent[1], c.telephoneEvent || c.info) << "true when a way took the digit";
        if (c.info) {
            ASSERT_TRUE(seen.bodies.waitForCount(1, kWaitMs));
            EXPECT_EQ(seen.bodies.snapshot().front(),
                      QStringLiteral("application/dtmf-relay|Signal=5\r\nDuration=160"));
        }
        // Equality with "5" also proves that the refused 'x' left no trace at the phone. In the
        // row without a way, a stray digit gets a fixed time to turn up.
        if (c.telephoneEvent || c.info)
            EXPECT_TRUE(seen.waitFor([](const stack_test::CallSeen& s) { return s.digits == "5"; }, kWaitMs));
        else
            EXPECT_FALSE(seen.waitFor([](const stack_test::CallSeen& s) { return !s.digits.isEmpty(); }, 1000));
        EXPECT_EQ(seen.bodies.size(), c.info ? 1u : 0u);
        (void)engine().endpoint()->hangupCall(id);
        // The order matters from here: the phone must have seen the end of the call before it gets
        // its own listener back, and must have that back before seen goes out of scope. Then phone
        // and engine go, so the next row starts with its own settings.
        EXPECT_TRUE(seen.waitReached(seen.firstIncoming(), stack::CallState::Disconnected));
        bob.endpoint->setListener(&bob.events);
        phones.clear();
        boot.reset();
    }
}

// The INFO as a SIPp peer reads it: the DTMF-relay type and the exact body.
TEST_F(SipDtmfRecording, InfoDigitReachesSippWithTheRelayBody)
{
    startWithAccount({{"dtmfInfo", true}});
    testing_support::Sipp uas(QStringLiteral("invite_answer_info.xml"));
    QString error;
    ASSERT_TRUE(uas.start(&error)) << error.toStdString();
    auto call = sip::SipCall::create(&engine());
    stack::CallConfig config;
    config.to = uas.uri(QStringLiteral("bob"));
    config.userData = call;
    int id = -1;
    ASSERT_EQ(engine().endpoint()->makeCall(config, &id), stack::Status::Success);
    call->setCallId(id);
    call->setAccId(0);
    ASSERT_TRUE(waitMedia(id, stack::MediaStatus::Active)) << uas.output().toStdString();
    onCore([&] { return engine().sip_call_play_digit(id, '5'), true; });
    // The scenario takes the INFO before the BYE: the call ends once the INFO is answered.
    ASSERT_TRUE(stack_test::waitUntil(
        [&] { return logged(QStringLiteral("status(txt=OK code=200) tsx state=4 type INFO")) > 0; }, kWaitMs))
        << uas.output().toStdString();
    EXPECT_EQ(engine().endpoint()->hangupCall(id), stack::Status::Success);
    // SIPp exits with 0 when its calls ran through the scenario, so a step it could not match
    // shows up here, together with its output.
    EXPECT_EQ(uas.waitFinished(kWaitMs), 0) << uas.output().toStdString();
}

TEST_F(SipDtmfRecording, InbandDigitsReachOnlyTheRemoteParty)
{
    startWithAccount({{"dtmfInband", true}, {"dtmfRfc", true}});
    auto& bob = phone("bob", 1000);
    const int id = callAnswered(bob);
    stack_test::runFor(600, {});
    // Four presses give the phone more tone to measure. By the time of the check it may have
    // reported "5" or up to "5555", hence contains and not equality.
    for (int i = 0; i < 4; ++i) {
        onCore([&] { return engine().sip_call_play_digit(id, '5'), true; });
        stack_test::runFor(250, {});
    }
    EXPECT_TRUE(bob.events.waitFor([](const stack_test::CallSeen& s) { return s.digits.contains('5'); }, kWaitMs));
    EXPECT_NE(callObject(id)->tonegenCallData(), nullptr);
    // The digit 5: 770 Hz and 1336 Hz.
    EXPECT_GT(stack_test::peakToneAmplitude(bob.heard(), stack_test::Phone::kRate, 1336, 60), 1500.0);
    int rate = 0;
    // The same 1336 Hz part that has to be above 1500 at the phone must stay below 300 here.
    const auto local = engineHeard(&rate);
    EXPECT_LT(stack_test::peakToneAmplitude(local, rate, 1336, 60), 300.0);
    // The tone generator stays with the call after the last digit, until this removes it.
    engine().sip_call_deinit_tonegen(id);
    EXPECT_EQ(callObject(id)->tonegenCallData(), nullptr);
}

TEST_F(SipDtmfRecording, RecordingHoldsBothSidesInANamedWav)
{
    const auto [bob, carol, id, other] = startWithTwoCalls();
    const auto call = callObject(id);
    onCore([&] { return engine().startRecording(call), true; });
    ASSERT_TRUE(call->recording());
    // One recording at a time: the second call is refused, the first goes on.
    onCore([&] { return engine().startRecording(callObject(other)), true; });
    EXPECT_FALSE(callObject(other)->recording());
    EXPECT_FALSE(onCore([&] { return engine().stopRecording(callObject(other)); }));
    EXPECT_TRUE(call->recording());
    // Long enough for the length check below: 1500 ms give about one and a half times rate
    // samples, and more than rate is asked for.
    stack_test::runFor(1500, {});
    EXPECT_TRUE(onCore([&] { return engine().stopRecording(call); }));
    EXPECT_FALSE(call->recording());
    EXPECT_FALSE(onCore([&] { return engine().stopRecording(call); }));

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^recording_\\d{4}(-\\d\\d){5}\\.wav$")).match(files.front()).hasMatch())
        << files.front().toStdString();
    int rate = 0;
    const auto samples = stack_test::readWav(QDir(platform::Paths::documents()).filePath(files.front()), &rate);
    ASSERT_GT(samples.size(), size_t(rate));
    // The engine's tone and the 1000 Hz one must both be in the file, one for each side of the
    // call. 1800 Hz must stay weak, so noise spread over the whole band could not pass.
    EXPECT_GT(stack_test::peakToneAmplitude(samples, rate, kEngineTone, 300), 1500.0);
    EXPECT_GT(stack_test::peakToneAmplitude(samples, rate, 1000, 300), 1500.0);
    EXPECT_LT(stack_test::peakToneAmplitude(samples, rate, 1800, 300), 300.0);
    const auto made = states->tagged(QStringLiteral("recorder"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().value("recording").toString(), files.front());
    EXPECT_EQ(made.front().value("sipCall").value<sip::SipCallRef>(), call);
    // Every attempt, refused ones too, shows the call's real state.
    EXPECT_GE(states->tagged(QStringLiteral("mediaState")).size(), 5u);

    // A second recording right after, likely in the same second, gets a file of its own; without
    // the announcement sound it records all the same.
    qputenv("SOFTPHONE_RESOURCES", dir.path().toUtf8());
    // The variable belongs to the whole process, so it is taken back as soon as the start has
    // returned, before anything else looks for its sounds.
    onCore([&] { return engine().startRecording(call), true; });
    qunsetenv("SOFTPHONE_RESOURCES");
    EXPECT_TRUE(call->recording());
    EXPECT_GT(logged(QStringLiteral("no \"startRecord\" sound")), 0);
    EXPECT_TRUE(onCore([&] { return engine().stopRecording(call); }));
    EXPECT_EQ(recordings().size(), 2);
    engine().destroyRecorder(id);
    for (const QString& file : recordings())
        QFile::remove(QDir(platform::Paths::documents()).filePath(file));
}

// Counts the deliveries besides keeping the last one, since an empty map alone would look the same
// as no delivery.
class StatsReceiver : public sip::SipCallInfoProtocol {
public:
    void onInfoReady(const sip::CallStatsMap& stats) override
    {
        ++calls;
        last = stats;
    }
    int calls = 0;
    sip::CallStatsMap last;
};

TEST_F(SipDtmfRecording, StatisticsDescribeTheLiveAudioLine)
{
    startWithAccount();
    auto& bob = phone("bob", 1000);
    const int id = callAnswered(bob);
    // Time for packets to flow: at the usual 20 ms each, 800 ms make about 40 in each direction,
    // well above the 10 asked for below.
    stack_test::runFor(800, {});
    StatsReceiver receiver;
    const auto stats = callObject(id)->grabInfoCallStats(&receiver);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(receiver.calls, 1);
    ASSERT_TRUE(stats->contains(0));
    const QVariantMap audio = stats->value(0);
    EXPECT_EQ(audio.value("media_type_str").toString(), "audio");
    EXPECT_EQ(audio.value("deactivated").toString(), "NO");
    EXPECT_EQ(audio.value("dir_str").toString(), "sendrecv");
    EXPECT_EQ(audio.value("codec").toString(), "PCMU");
    // Payload type 0 is the static RTP number of PCMU. The counters further down are read as text
    // too, hence toString before toInt.
    EXPECT_EQ(audio.value("tx_pt").toString(), "0");
    EXPECT_EQ(audio.value("rx_pt").toString(), "0");
    EXPECT_EQ(audio.value("clock_rate").toString(), "8 kHz");
    EXPECT_GT(audio.value("rx_pkt").toString().toInt(), 10);
    EXPECT_GT(audio.value("tx_pkt").toString().toInt(), 10);
    EXPECT_EQ(audio.value("srtp_active").toString(), "");
    EXPECT_EQ(audio.value("ice_state").toString(), "");

    // A call the stack does not know: an empty answer, still handed to the receiver.
    auto unknown = sip::SipCall::create(&engine());
    unknown->setCallId(1);
    const auto none = unknown->grabInfoCallStats(&receiver);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(receiver.calls, 2);
    EXPECT_TRUE(receiver.last.isEmpty());
    // No call at all gives no value, unlike the unknown call above, whose value is there but
    // empty.
    EXPECT_FALSE(sip::SipCall::grabInfoCallStatsThread(nullptr, &receiver).has_value());
}

} // namespace
} // namespace sip_test

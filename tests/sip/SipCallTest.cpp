// Calls through the engine's call object: the engine (account alice, a WAV pair as its sound
// device) and stack phones (bob, carol) registered at Kamailio, which challenges every request;
// SIPp for the parking number. What the delegates, the call counter and the peers see.
#include "EngineOnLoopback.h"
#include "LogLines.h"
#include "common/AudioProbe.h"
#include "media/CallEvents.h"

#include "core/Askable.h"
#include "core/Value.h"
#include "platform/AudioSession.h"
#include "platform/CallCenter.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/DefaultSipLocalNotification.h"
#include "sip/Keys.h"
#include "sip/SIPUIConnectorProtocol.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"
#include "sip/SipLocalNotificationProtocol.h"
#include "sip/SipStateDelegateProtocol.h"
#include "sip/SipUrlTransformer.h"
#include "stack/MediaEngine.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

using namespace sip;
using stack_test::Phone;
using testing_support::Kamailio;
using testing_support::Sipp;

namespace {

constexpr int kWait = 10000;
constexpr int kRate = 16000;

struct Seen {
    int callId = -1;
    int state = -1;
    QString tag;
    int lastStatus = 0;
    SipCallRef call;
};

// The engine's call-state delegate: every notification in order.
class Delegate : public SipStateDelegateProtocol, public testing_support::EventLog<Seen> {
public:
    void handleSIPEvent(const QVariantMap& info, int type) override
    {
        EXPECT_EQ(type, 2);
        push({info.value("CallID").toInt(), info.value("State").toInt(), info.value("sourceTag").toString(),
              info.value("LastStatus").toInt(), info.value("SipCall").value<SipCallRef>()});
    }
    // The invite states of the call's "callState" notifications, repeats folded.
    static std::vector<int> statesIn(const std::vector<Seen>& all, const SipCall* call)
    {
        std::vector<int> out;
        for (const Seen& s : all)
            if (s.call.get() == call && s.tag == "callState" && (out.empty() || out.back() != s.state))
                out.push_back(s.state);
        return out;
    }
    std::vector<int> states(const SipCall* call) const
    {
        return read([&](const std::vector<Seen>& all) { return statesIn(all, call); });
    }
    [[nodiscard]] bool waitReached(const SipCall* call, int state, int timeoutMs = kWait) const
    {
        return waitFor(
            [&](const std::vector<Seen>& all) {
                const auto seen = statesIn(all, call);
                return std::find(seen.begin(), seen.end(), state) != seen.end();
            },
            timeoutMs);
    }
    bool reached(const SipCall* call, int state) const
    {
        const auto all = states(call);
        return std::find(all.begin(), all.end(), state) != all.end();
    }
    // The first call the engine announced in this state.
    SipCallRef firstIn(int state) const
    {
        return read([&](const std::vector<Seen>& all) {
            for (const Seen& s : all)
                if (s.state == state && s.call)
                    return s.call;
            return SipCallRef();
        });
    }
};

struct Notified {
    QString uri, callId;
    int type = -1;
    QVariantMap extra;
};

// The engine's local-notification handler while the application is in the background.
class Notifications : public QObject, public SipLocalNotificationProtocol, public testing_support::EventLog<Notified> {
public:
    void notifyBySipURI(const QString& uri, const QString& callId, int type, const QVariantMap& extra) override
    {
        push({uri, callId, type, extra});
    }
    void cancelNotification(const QString&, const QString&) override {}
};

// Spins the main loop (the call object continues there after waiting for holds).
bool waitMain(const std::function<bool()>& done, int timeoutMs = kWait)
{
    return stack_test::waitUntil(done, timeoutMs, [] { QCoreApplication::processEvents(); });
}

class SipCallFlow : public sip_test::EngineOnLoopback {
protected:
    static void SetUpTestSuite() { media = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        kamailio = std::make_unique<Kamailio>(
            QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}, {"carol", "carolpass"}});
        prepare(*kamailio);
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        startEngine();
        SipUrlTransformer::registerAsTransformer();
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec("PCMU", &pcmu));
        engine().endpoint()->setAudioCodecs({pcmu});
        mic = dir.path() + "/alice-mic.wav";
        speaker = dir.path() + "/alice-speaker.wav";
        ASSERT_TRUE(stack_test::writeToneWav(mic, 8000, 440, 2.0));
        engine().setCallSoundDevice(stack::SoundDevice::wavPair(mic, speaker));
        engine().addDelegate(delegate);

        stack::AccountConfig cfg = stack_test::account("alice", "secret", kamailio->uri());
        cfg.proxies = {kamailio->uri() + ";lr"};
        const QVariantMap sets{{"server", "127.0.0.1"}, {"port", kamailio->port()}, {"transportType", "udp"}};
        auto entry = std::make_shared<SipAccount>(7, 0, sets);
        entry->setConfig(cfg);
        engine().accountTable()->add(entry);
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(index, 0);
        ASSERT_EQ(engine().endpoint()->setRegistration(index, stack::RegistrationAction::Renew),
                  stack::Status::Success);
        ASSERT_TRUE(stack_test::waitUntil([&] { return engine().accountInfo(0).statusCode == 200; }, kWait));
    }
    void TearDown() override
    {
        engine().removeDelegate(delegate);
        platform::CallCenter::setProvider({});
        EngineOnLoopback::TearDown();
    }

    virtual void prepare(Kamailio&) {}
    std::unique_ptr<Phone> phone(const QString& user, const QString& password, int frequency)
    {
        stack::AccountConfig cfg = stack_test::account(user, password, kamailio->uri());
        cfg.proxies = {kamailio->uri() + ";lr"};
        return std::make_unique<Phone>(*media, dir.path(), frequency, stack_test::makeEndpoint(), cfg);
    }
    BackgroundServiceAndAudioHelper& counter() { return *engine().bsh(); }
    // What the engine's sound device heard, once the device is closed, at kRate.
    std::vector<int16_t> aliceHeard()
    {
        engine().disableSndDev();
        int rate = 0;
        auto samples = stack_test::readWav(speaker, &rate);
        std::vector<int16_t> out;
        // The engine's bridge runs at its own rate: every (rate / kRate)th sample.
        const size_t step = rate >= kRate ? size_t(rate / kRate) : 1;
        for (size_t i = size_t(rate / 2); i < samples.size(); i += step)
            out.push_back(samples[i]);
        return out;
    }
    // Calls alice from the phone; the engine's call object once it rang.
    SipCallRef ringAlice(Phone& from, int* stackCall = nullptr)
    {
        stack::CallConfig config;
        config.to = kamailio->uri("alice");
        int id = -1;
        EXPECT_EQ(from.endpoint->makeCall(config, &id), stack::Status::Success);
        if (stackCall)
            *stackCall = id;
        EXPECT_TRUE(from.events.waitReached(id, stack::CallState::Early));
        return delegate->firstIn(2);
    }

    // bob's call to alice, answered and up (no call when it did not come up), and carol to
    // transfer it to.
    struct TransferParties {
        std::unique_ptr<Phone> bob, carol;
        int b = -1;
        SipCallRef call;
    };
    TransferParties transferParties()
    {
        TransferParties t{phone("bob", "bobpass", 1000), phone("carol", "carolpass", 700), -1, nullptr};
        t.call = ringAlice(*t.bob, &t.b);
        if (t.call) {
            t.call->accept(false);
            if (!delegate->waitReached(t.call.get(), 5))
                t.call = nullptr;
        }
        return t;
    }

    static inline stack::MediaEngine* media = nullptr;
    std::unique_ptr<Kamailio> kamailio;
    QTemporaryDir dir;
    QString mic, speaker;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

// Dialling through the call object: Dialing, Connecting, Confirmed and Disconnected reach the
// delegates in order, audio flows both ways, and muting silences what bob hears.
TEST_F(SipCallFlow, OutgoingCallGoesThroughItsStatesWithAudioBothWaysAndMuteSilencesIt)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto call = SipCall::create(&engine());
    call->setRemoteSipUri(kamailio->uri("bob"));
    call->makeCall(nullptr);
    EXPECT_EQ(counter().activeCallCounter(), 1u);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 3));
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 5));
    EXPECT_EQ(call->callId(), 0);
    EXPECT_EQ(call->connectionState(), 5);
    EXPECT_FALSE(call->incomingCall());
    EXPECT_EQ(call->mySipUri(), "sip:alice@127.0.0.1");
    // The sound device opened for the call: the audio session is the call's.
    EXPECT_EQ(platform::AudioSession::shared().category(), platform::AudioCategory::PlayAndRecord);
    stack_test::runFor(2000, [] {});
    call->turnMute(true);
    ASSERT_TRUE(stack_test::waitUntil([&] { return engine().isMicMuted() && call->mute(); }, kWait));
    stack_test::runFor(1500, [] {});
    call->hangup();
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));

    EXPECT_EQ(delegate->states(call.get()), (std::vector<int>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(counter().activeCallCounter(), 0u);
    EXPECT_EQ(counter().lastState(kInfoCenterCategoryCallStates), "CallDisconnected");
    EXPECT_FALSE(engine().isMicMuted()) << "the last call's end unmutes";
    // Hanging up the last call closed the sound device.
    EXPECT_TRUE(stack_test::waitUntil(
        [] { return platform::AudioSession::shared().category() == platform::AudioCategory::Ambient; }, kWait));

    const auto bobHeard = bob->heard();
    const auto aliceHeard = this->aliceHeard();
    ASSERT_GT(bobHeard.size(), size_t(3 * kRate));
    // Half a second in: on a loaded machine the first packets of the recording can still be silence.
    EXPECT_GT(stack_test::toneAmplitude(bobHeard, kRate, 440, kRate / 2, kRate), 1000) << "alice's tone reaches bob";
    EXPECT_GT(stack_test::toneAmplitude(aliceHeard, kRate, 1000, kRate / 2, kRate), 1000) << "bob's tone reaches alice";
    // The last second bob heard was sent while muted.
    EXPECT_LT(stack_test::toneAmplitude(bobHeard, kRate, 440, bobHeard.size() - kRate, kRate), 100);
}

// An incoming call is announced, counted, rings (180) and is answered by the call object; audio
// flows both ways until the caller hangs up.
TEST_F(SipCallFlow, IncomingCallRingsAndIsAnsweredWithAudioBothWays)
{
    auto bob = phone("bob", "bobpass", 1000);
    int b = -1;
    const SipCallRef call = ringAlice(*bob, &b);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->incomingCall());
    EXPECT_EQ(counter().activeIncomingCallCounter(), 1u);
    EXPECT_EQ(counter().nextIncomingSipCall(), call);
    EXPECT_TRUE(call->callIdFromSip().has_value());
    EXPECT_TRUE(call->remoteSipUri().contains("bob")) << call->remoteSipUri().toStdString();
    EXPECT_EQ(bob->events.info(b).lastStatusCode, 180);
    call->accept(false);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Confirmed));
    ASSERT_TRUE(delegate->waitReached(call.get(), 5));
    EXPECT_EQ(counter().activeIncomingCallCounter(), 0u);
    EXPECT_EQ(counter().activeCallCounter(), 1u);
    stack_test::runFor(2000, [] {});
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    EXPECT_EQ(counter().activeCallCounter(), 0u);
    EXPECT_GT(stack_test::toneAmplitude(bob->heard(), kRate, 440, 0, kRate), 1000);
    EXPECT_GT(stack_test::toneAmplitude(aliceHeard(), kRate, 1000, 0, kRate), 1000);
}

// The busy rule: a second call while the first still rings, or any call while the phone has a
// cellular call, is refused 486 without a 180; the delegates hear of it only when it ended.
TEST_F(SipCallFlow, BusyRuleRefusesWith486)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 700);
    int b = -1;
    const SipCallRef first = ringAlice(*bob, &b);
    ASSERT_TRUE(first);
    stack::CallConfig config;
    config.to = kamailio->uri("alice");
    int c = -1;
    ASSERT_EQ(carol->endpoint->makeCall(config, &c), stack::Status::Success);
    ASSERT_TRUE(carol->events.waitReached(c, stack::CallState::Disconnected));
    EXPECT_EQ(carol->events.info(c).lastStatusCode, 486);
    EXPECT_FALSE(carol->events.reached(c, stack::CallState::Early));
    ASSERT_TRUE(stack_test::waitUntil([&] { return counter().activeSipCalls().size() == 1; }, kWait));
    EXPECT_EQ(counter().activeSipCalls().first(), first);
    const auto seen = delegate->snapshot();
    for (const Seen& s : seen) {
        if (s.call != first) {
            EXPECT_EQ(s.state, 6) << "the refused call is only reported ended";
        }
    }
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(first.get(), 6));

    platform::CallCenter::setProvider([] {
        return QList<platform::CellularCall>{{"gsm", platform::CellularCallState::Connected}};
    });
    ASSERT_EQ(carol->endpoint->makeCall(config, &c), stack::Status::Success);
    ASSERT_TRUE(carol->events.waitFor(
        [&](const stack_test::CallSeen& s) {
            return std::count(s.states.begin(), s.states.end(), std::pair{c, stack::CallState::Disconnected}) == 2;
        },
        kWait));
    EXPECT_EQ(carol->events.info(c).lastStatusCode, 486);
}

// Calls that cannot be placed are reported: the failure sound's notifications (states 0 and 6,
// 503 "Call failed") and "CallFailed" with the status, and no INVITE goes out.
TEST_F(SipCallFlow, DialFailuresAreReported)
{
    const QString overlong = kamailio->uri("bob") + ";x-tag=" + QString(300, QLatin1Char('a'));
    struct Case {
        const char* name;
        std::function<void(SipCall&)> prepare;
        int status;
    };
    const std::vector<Case> cases = {
        {"no such account", [](SipCall& c) { c.setAccId(5); }, 70001},
        {"no destination", [](SipCall& c) { c.setRemoteSipUri({}); }, 70001},
        {"not a SIP address", [](SipCall& c) { c.setRemoteSipUri("bob at home"); }, 70001},
        {"hung up before the dial", [](SipCall& c) { c.setHangupByUser(true); }, 70014},
        {"a Replaces value that is no plain Call-ID",
         [](SipCall& c) { c.setReplacesHeader(QString("abc\r\nX-Injected: 1")); }, 70004},
        {"Replaces with parameters", [](SipCall& c) { c.setReplacesHeader(QString("abc;to-tag=1")); }, 70004},
        // Cut at 255 bytes it would still be bob's address, with another parameter value.
        {"a destination longer than a call takes", [&](SipCall& c) { c.setRemoteSipUri(overlong); }, 70001},
    };
    auto bob = phone("bob", "bobpass", 1000);
    testing_support::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = SipCall::create(&engine());
        call->setRemoteSipUri(kamailio->uri("bob"));
        c.prepare(*call);
        delegate->record([](std::vector<Seen>& all) { all.clear(); });
        EXPECT_EQ(engine().sip_dial_with_uri(call), c.status);
        EXPECT_EQ(delegate->states(call.get()), (std::vector<int>{0, 6}));
        EXPECT_EQ(delegate->snapshot().back().lastStatus, 503);
        EXPECT_EQ(counter().lastState(kInfoCenterCategoryCallStates), "CallFailed");
    }
    stack_test::runFor(300, [] {});
    EXPECT_EQ(bob->events.incomingCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Destination of %1 bytes is longer than the 255 a call takes, not dialled")
                                 .arg(overlong.size())));
}

// An address too long for a call is refused before the call screen shows it, and the screens are
// told what the user must hear; nothing is dialled.
TEST_F(SipCallFlow, AnOverlongDestinationIsRefusedWithAMessageBeforeTheCallScreen)
{
    struct Connector : QObject, SIPUIConnectorProtocol {
        int shown = 0;
        QStringList refused;
        void callOut(const SipCallRef&, QObject*) override { ++shown; }
        void callRefused(const SipCallRef&, const QString& title, const QString& message) override
        {
            refused << title << message;
        }
    };
    auto connector = std::make_shared<Connector>();
    core::Askable::registerConstValue(connector, sip::kSipUIConnectorInstance.text());
    auto bob = phone("bob", "bobpass", 1000);
    testing_support::LogCapture log;
    auto call = SipCall::create(&engine());
    core::Askable::unregisterKey(sip::kSipUIConnectorInstance);
    call->setRemoteSipUri(kamailio->uri("bob") + ";x-tag=" + QString(300, QLatin1Char('a')));
    call->makeCall(nullptr);
    ASSERT_TRUE(waitMain([&] { return delegate->reached(call.get(), 6); }));
    EXPECT_EQ(connector->shown, 0);
    ASSERT_EQ(connector->refused.size(), 2);
    EXPECT_EQ(connector->refused[0], "Number too long");
    EXPECT_EQ(counter().lastState(kInfoCenterCategoryCallStates), "CallFailed");
    stack_test::runFor(300, [] {});
    EXPECT_EQ(bob->events.incomingCount(), 0);
    const QStringList lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.endsWith(QLatin1String("is longer than the 255 a call takes, not dialled"));
    }));
}

// With two calls counted (both confirmed and held), a third makeCall shows the call and reports
// "CallFailed" instead of dialling.
TEST_F(SipCallFlow, ThirdCallIsNotPlaced)
{
    for (int i = 0; i < 2; ++i) {
        auto held = SipCall::create(&engine());
        held->updateState({{"State", 5}, {"MediaStatus", 2}, {"ConfSlot", -1}});
        held->setHoldStatusCode(200);
        counter().addCall(held);
    }
    auto bob = phone("bob", "bobpass", 1000);
    auto call = SipCall::create(&engine());
    call->setRemoteSipUri(kamailio->uri("bob"));
    call->makeCall(nullptr);
    ASSERT_TRUE(waitMain([&] { return delegate->reached(call.get(), 6); }));
    EXPECT_EQ(delegate->states(call.get()), (std::vector<int>{0, 6}));
    EXPECT_EQ(counter().lastState(kInfoCenterCategoryCallStates), "CallFailed");
    EXPECT_EQ(counter().activeSipCalls().size(), 2);
    EXPECT_EQ(bob->events.incomingCount(), 0);
    for (const auto& held : counter().activeSipCalls())
        counter().remCall(held);
}

// Picking up a parked call: an INVITE to the parking number naming the parked call in
// Replaces; the busy answer ends it like any outgoing call.
TEST_F(SipCallFlow, ParkedCallPickUpCarriesReplacesAndEndsOnTheBusyAnswer)
{
    Sipp parking("invite_replaces_486.xml");
    QString error;
    ASSERT_TRUE(parking.start(&error)) << error.toStdString();
    auto call = SipCallParking::create(&engine());
    call->setRemoteSipUri(parking.uri("9999"));
    call->setReplacesHeader(QString("parked-1@10.0.0.1"));
    call->setAccId(0);
    call->makeCall2();
    ASSERT_TRUE(waitMain([&] { return delegate->reached(call.get(), 6); }));
    EXPECT_EQ(parking.waitFinished(kWait), 0) << parking.output().toStdString();
    EXPECT_EQ(call->lastStatus().toInt(), 486);
    EXPECT_EQ(delegate->states(call.get()).front(), 0);
    EXPECT_EQ(counter().activeSipCalls().size(), 0) << "a pick-up without the call screen is not counted";
}

// Hanging up all calls ends every call and marks them hung up by the user.
TEST_F(SipCallFlow, HangupAllEndsEveryCall)
{
    auto bob = phone("bob", "bobpass", 1000);
    int b = -1;
    const SipCallRef call = ringAlice(*bob, &b);
    ASSERT_TRUE(call);
    call->accept(false);
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Confirmed));
    call->hangupall();
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    EXPECT_TRUE(call->hangupByUser());
}

// The call object's own rules, without a stack call.
TEST_F(SipCallFlow, CallObjectReactsOncePerStateAndCarriesWishes)
{
    auto muted = SipCall::create(&engine());
    muted->setMute(true);
    muted->setLoudspeaker(true);
    muted->setRemoteSipUri("sip:bob@127.0.0.1");
    muted->setAccId(0);
    auto again = SipCall::initWithSipCall(muted);
    EXPECT_EQ(again->remoteSipUri(), "sip:bob@127.0.0.1");
    EXPECT_TRUE(again->wantMute());
    EXPECT_TRUE(again->wantLoudspeaker());
    EXPECT_EQ(again->hangupStatus(), 0);
    EXPECT_EQ(again->holdStatusCode(), 488);

    again->updateState({{"State", 0}, {"Role", 0}, {"mute", false}, {"loudspeaker", false}, {"ConfSlot", -1}});
    EXPECT_FALSE(again->wantMute()) << "the wishes are used once";
    EXPECT_FALSE(again->wantLoudspeaker());
    ASSERT_TRUE(stack_test::waitUntil([&] { return engine().isMicMuted(); }, kWait));
    // The same state again refreshes the mirror only.
    again->updateState({{"State", 0}, {"Role", 0}, {"mute", true}, {"loudspeaker", false}, {"ConfSlot", 4}});
    EXPECT_TRUE(again->mute());
    EXPECT_EQ(again->confSlot(), 4);
    EXPECT_EQ(again->connectionState(), 0);

    // A hold is refused before the call is confirmed and while one is outstanding.
    again->turnHold(true);
    EXPECT_FALSE(again->sentHold());
    again->updateState({{"State", 5}, {"MediaStatus", 1}, {"ConfSlot", -1}});
    again->turnHold(true);
    EXPECT_TRUE(again->sentHold());
    again->setHold(false);
    again->turnHold(false);
    EXPECT_FALSE(again->hold()) << "the second request changed nothing";
    (void)engine().turnMute(false);
}

// Blind transfer: the peer takes the REFER and calls the target; the transfer's success ends
// our call with 410. A REFER from the peer is taken only towards the account's own domain.
TEST_F(SipCallFlow, BlindTransferEndsTheCallAndForeignReferTargetsAreRefused)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto carol = phone("carol", "carolpass", 700);
    int b = -1;
    SipCallRef call = ringAlice(*bob, &b);
    ASSERT_TRUE(call);
    call->accept(false);
    ASSERT_TRUE(delegate->waitReached(call.get(), 5));
    // bob asks us to call someone elsewhere: refused.
    ASSERT_EQ(bob->endpoint->transferCall(b, "sip:mallory@192.0.2.7"), stack::Status::Success);
    ASSERT_TRUE(bob->events.waitTransferEnded());
    EXPECT_EQ(bob->events.snapshot().progress.back().statusCode, 603);
    EXPECT_EQ(engine().enumCalls().size(), 1u);

    // We hand bob over to carol; while she rings the call stays: bob's ringing NOTIFY is
    // answered, and no BYE came before it.
    call->transferCall(kamailio->uri("carol"));
    ASSERT_TRUE(carol->events.waitIncoming());
    const int c = carol->events.firstIncoming();
    ASSERT_EQ(carol->endpoint->answerCall(c, 180), stack::Status::Success);
    const auto notifies = [&](const stack_test::CallSeen& s) {
        return std::count_if(s.transactions.begin(), s.transactions.end(), [](const stack::TransactionEvent& e) {
            return e.client && e.method == QLatin1String("NOTIFY") && e.statusCode == 200
                && e.state == stack::TransactionState::Completed;
        });
    };
    ASSERT_TRUE(bob->events.waitFor([&](const stack_test::CallSeen& s) { return notifies(s) >= 2; }, kWait));
    EXPECT_FALSE(bob->events.reached(b, stack::CallState::Disconnected));
    EXPECT_FALSE(delegate->reached(call.get(), 6));
    ASSERT_EQ(carol->endpoint->answerCall(c, 200), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    EXPECT_TRUE(call->hangupByUser());
    EXPECT_EQ(call->hangupStatus(), 410);
    ASSERT_EQ(carol->endpoint->hangupCall(c), stack::Status::Success);
}

// The transfer's NOTIFYs in the order the target goes through them: 100 and 180 keep the call
// while the target rings; a refusal (603) keeps it too, for the user to go on or try again; only
// the target's answer (200) ends it, with 410, and never before that NOTIFY.
TEST_F(SipCallFlow, ATransferEndsTheCallOnlyWhenItsNotifyReportsTheTargetsAnswer)
{
    auto [bob, carol, b, call] = transferParties();
    ASSERT_TRUE(call);
    testing_support::LogCapture log;
    const auto reported
        = [&](int code) { return sip_test::linesWith(log, QStringLiteral("transfer status=%1 ").arg(code)); };
    const struct {
        int answer;
        bool ends;
    } cases[] = {{603, false}, {200, true}};
    size_t rung = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.answer);
        log.clear();
        call->transferCall(kamailio->uri("carol"));
        ASSERT_TRUE(carol->events.waitIncoming(++rung));
        const int c = carol->events.incomingAt(rung - 1);
        ASSERT_EQ(carol->endpoint->answerCall(c, 180), stack::Status::Success);
        ASSERT_TRUE(waitMain([&] { return reported(100) == 1 && reported(180) == 1; }));
        EXPECT_FALSE(delegate->reached(call.get(), 6)) << "ended while the target rang";
        EXPECT_FALSE(bob->events.reached(b, stack::CallState::Disconnected));

        ASSERT_EQ(carol->endpoint->answerCall(c, t.answer), stack::Status::Success);
        ASSERT_TRUE(waitMain([&] { return reported(t.answer) == 1; }));
        if (t.ends) {
            ASSERT_TRUE(delegate->waitReached(call.get(), 6));
            EXPECT_EQ(call->hangupStatus(), 410);
            ASSERT_EQ(carol->endpoint->hangupCall(c), stack::Status::Success);
        } else {
            // (the BYE would follow the NOTIFY at once: a moment after it the call is still up)
            stack_test::runFor(500, [] { QCoreApplication::processEvents(); });
            EXPECT_FALSE(delegate->reached(call.get(), 6)) << "ended by a refused transfer";
            EXPECT_FALSE(bob->events.reached(b, stack::CallState::Disconnected));
        }
    }
}

class SipCallFlowSlowReferAnswer : public SipCallFlow {
protected:
    void prepare(Kamailio& server) override { server.slowReferAnswers(); }
};

// The transferee's first NOTIFY comes before its 202 to our REFER: it is answered 200, not 491
// (which a transferee takes for the transfer's failure, and hangs up), and the call stays until
// the NOTIFY of the target's answer.
TEST_F(SipCallFlowSlowReferAnswer, ANotifyBeforeTheReferIsAnsweredIsTaken)
{
    auto [bob, carol, b, call] = transferParties();
    ASSERT_TRUE(call);
    testing_support::LogCapture log;
    call->transferCall(kamailio->uri("carol"));
    ASSERT_TRUE(carol->events.waitIncoming());
    const int c = carol->events.firstIncoming();
    const auto notifyAnswers = [&](int code) {
        const auto seen = bob->events.snapshot().transactions;
        return std::count_if(seen.begin(), seen.end(), [code](const stack::TransactionEvent& e) {
            return e.client && e.method == QLatin1String("NOTIFY") && e.statusCode == code
                && e.state == stack::TransactionState::Completed;
        });
    };
    ASSERT_TRUE(waitMain([&] { return sip_test::linesWith(log, QStringLiteral("transfer status=100 ")) == 1; }));
    ASSERT_TRUE(waitMain([&] { return sip_test::linesWith(log, QStringLiteral("REFER answered 202")) == 1; }));
    const QStringList lines = log.messages();
    const auto at = [&](const QString& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); })
            - lines.begin();
    };
    EXPECT_LT(at(QStringLiteral("transfer progress 100")), at(QStringLiteral("REFER answered 202")))
        << "the NOTIFY did not overtake the 202: nothing was tried";
    EXPECT_EQ(notifyAnswers(491), 0) << "the first NOTIFY was refused";
    EXPECT_FALSE(bob->events.reached(b, stack::CallState::Disconnected));
    ASSERT_EQ(carol->endpoint->answerCall(c, 200), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    EXPECT_EQ(call->hangupStatus(), 410);
    EXPECT_EQ(notifyAnswers(491), 0);
    ASSERT_EQ(carol->endpoint->hangupCall(c), stack::Status::Success);
}

// In the background with multitasking on, an incoming call is announced by a local notification
// and, ended unanswered, by a missed-call notification.
TEST_F(SipCallFlow, BackgroundCallIsNotifiedAndItsEndTooAsMissed)
{
    ASSERT_NE(platform::PlatformApplication::instance().state(), platform::ApplicationState::Active);
    platform::UserDefaults::standard().setObject("useMultitasking", 1);
    auto notifications = std::make_shared<Notifications>();
    engine().setLocalNotifHandler(core::ref(notifications));
    auto bob = phone("bob", "bobpass", 1000);
    int b = -1;
    const SipCallRef call = ringAlice(*bob, &b);
    ASSERT_TRUE(call);
    ASSERT_TRUE(notifications->waitForCount(1, kWait));
    ASSERT_EQ(bob->endpoint->hangupCall(b), stack::Status::Success);
    ASSERT_TRUE(notifications->waitForCount(2, kWait));
    const auto seen = notifications->snapshot();
    EXPECT_EQ(seen[0].type, 0);
    EXPECT_EQ(seen[0].callId, call->callIdFromSip().value_or(""));
    EXPECT_EQ(seen[1].type, 1);
    EXPECT_EQ(seen[1].callId, seen[0].callId);
    EXPECT_TRUE(seen[1].extra.value("missde").toBool());
    platform::UserDefaults::standard().removeObject("useMultitasking");
    engine().setLocalNotifHandler({});
}

// Hanging up while the callee rings cancels the INVITE: the call ends with 487 at both ends and
// the counter forgets it.
TEST_F(SipCallFlow, HangingUpWhileRingingCancels)
{
    auto bob = phone("bob", "bobpass", 1000);
    auto call = SipCall::create(&engine());
    call->setRemoteSipUri(kamailio->uri("bob"));
    call->makeCall(nullptr);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), stack::Status::Success);
    ASSERT_TRUE(delegate->waitReached(call.get(), 3));
    call->hangup();
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));
    EXPECT_EQ(bob->events.info(b).lastStatusCode, 487);
    ASSERT_TRUE(delegate->waitReached(call.get(), 6));
    EXPECT_EQ(call->lastStatus().toInt(), 487);
    EXPECT_EQ(delegate->states(call.get()), (std::vector<int>{0, 1, 3, 6}));
    EXPECT_TRUE(counter().activeSipCalls().isEmpty());
}

// The default handler shows an incoming call a second later while it still waits, and replaces
// it by the missed call's notification (without sound) when the call ends unanswered.
TEST_F(SipCallFlow, DefaultNotificationsShowTheIncomingCallThenReplaceItByTheMissedOne)
{
    auto& platformApp = platform::PlatformApplication::instance();
    platformApp.cancelAllLocalNotifications();
    DefaultSipLocalNotification handler(&engine());
    EXPECT_EQ(handler.requestKeyForUri("sip:bob@h", "c1"), "c1");
    handler.setKeyBuildingMode(2);
    EXPECT_EQ(handler.requestKeyForUri("sip:bob@h", "c1"), "sip:bob@hc1");
    handler.setKeyBuildingMode(0);

    auto waiting = SipCall::create(&engine());
    waiting->setIncomingCall(true);
    counter().addCall(waiting);
    handler.notifyBySipURI("sip:bob@127.0.0.1", "c1", 7, {});
    handler.notifyBySipURI("sip:bob@127.0.0.1", "c1", 0, {{"call-id", "c1"}});
    ASSERT_TRUE(waitMain([&] { return platformApp.presentedNotifications().size() == 1; }));
    const auto incoming = platformApp.presentedNotifications().first();
    EXPECT_EQ(incoming.alertBody, "Incoming Call\nbob");
    EXPECT_EQ(incoming.soundName, "Marimba.wav");
    EXPECT_EQ(incoming.launchImage, "background");
    EXPECT_EQ(incoming.userInfo.value("call-id"), "c1");

    counter().remCall(waiting);
    handler.notifyBySipURI("sip:bob@127.0.0.1", "c1", 1, {{"call-id", "c1"}, {"missde", true}});
    ASSERT_TRUE(waitMain([&] {
        const auto shown = platformApp.presentedNotifications();
        return shown.size() == 1 && shown.first().alertBody.startsWith("Missed Call");
    }));
    EXPECT_TRUE(platformApp.presentedNotifications().first().soundName.isEmpty());

    // Too late: the incoming call no longer waits when its notification is due.
    handler.notifyBySipURI("sip:carol@127.0.0.1", "c2", 0, {});
    stack_test::runFor(DefaultSipLocalNotification::kIncomingDelayMs + 300, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(platformApp.presentedNotifications().size(), 1);
    platformApp.cancelAllLocalNotifications();
}

TEST_F(SipCallFlow, TransferUrlOfABareNumberComesFromTheAccount)
{
    EXPECT_EQ(engine().generateUrlForTransfer("123", 0),
              QString("<sip:123@127.0.0.1:%1%2>").arg(kamailio->port()).arg(engine().getOptionStringByAccIndex(0)));
}

} // namespace

// The user's sound settings take hold when a call's audio starts: the loudspeaker ("always on",
// or "on for video" only in a video call), mute at start, and the speaker and microphone boosts.
TEST_F(SipCallFlow, AudioStartAppliesTheUsersSoundSettings)
{
    struct Case {
        QVariantMap settings;
        bool loudspeaker, muted;
        float outputLevel, inputLevel;
        // The call's media reports once its audio started: one per setting switched on, then
        // the media state itself.
        size_t mediaReports;
    } cases[] = {
        {{{"enableSpeaker", "on for video"}, {"txVolumeBoost", 2}}, false, false, 1.0f, 2.0f, 1},
        {{{"enableSpeaker", "always on"}, {"enableMute", true}, {"rxVolumeBoost", 3}}, true, true, 3.0f, 0.0f, 3},
    };
    auto bob = phone("bob", "bobpass", 1000);
    for (const Case& c : cases) {
        auto& defaults = platform::UserDefaults::standard();
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
            defaults.setObject(it.key(), it.value());
        const auto forget = qScopeGuard([&] {
            for (const QString& key : c.settings.keys())
                defaults.removeObject(key);
        });
        SCOPED_TRACE(c.settings.value("enableSpeaker").toString().toStdString());
        const size_t earlier = size_t(bob->events.incomingCount());
        auto call = SipCall::create(&engine());
        call->setRemoteSipUri(kamailio->uri("bob"));
        call->makeCall(nullptr);
        ASSERT_TRUE(bob->events.waitIncoming(earlier + 1));
        const int b = bob->events.incomingAt(earlier);
        ASSERT_EQ(bob->endpoint->answerCall(b, 200), stack::Status::Success);
        ASSERT_TRUE(delegate->waitFor(
            [&](const std::vector<Seen>& all) {
                return size_t(std::count_if(all.begin(), all.end(),
                                            [&](const Seen& s) { return s.call == call && s.tag == "mediaState"; }))
                    >= c.mediaReports;
            },
            kWait));
        const stack::AudioBridge* bridge = engine().audioBridge();
        EXPECT_EQ(engine().isLoudSpeakerON(), c.loudspeaker);
        EXPECT_EQ(engine().isMicMuted(), c.muted);
        EXPECT_EQ(bridge->outputLevel(stack::AudioBridge::SoundPort), c.outputLevel);
        EXPECT_EQ(bridge->inputLevel(stack::AudioBridge::SoundPort), c.inputLevel);
        call->hangup();
        ASSERT_TRUE(delegate->waitReached(call.get(), 6));
        ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));
    }
}

// The dial pad and the in-call screen over the real engine: a number typed on the pad goes
// through the call maker to the engine (account alice, a WAV pair as its sound device), through
// Kamailio to a stack phone; the screen shows the call ringing, active, held and ended, its keys
// reach the peer as DTMF, and audio flows both ways. An incoming call is answered on the screen.
#include "sip/EngineOnLoopback.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallTones.h"
#include "calling/SIPUIConnector.h"
#include "calling/WifiGate.h"
#include "calling/ui/CallView.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/DialpadViewController.h"
#include "calling/ui/SquareDialpadButton.h"
#include "calling/ui/StatsViewController.h"
#include "common/AudioProbe.h"
#include "core/Askable.h"
#include "core/RunLoopingThread.h"
#include "media/CallEvents.h"
#include "sip/Keys.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"
#include "sip/SipUrlTransformer.h"
#include "stack/MediaEngine.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using calling::CallViewState;
using stack_test::Phone;
using testing_support::Kamailio;

namespace {

// An upper bound in milliseconds, not a pause: a wait ends as soon as its condition holds.
constexpr int kWait = 15000;
// Samples per second in the recordings under test, so kRate samples are one second and 3 * kRate
// are three.
constexpr int kRate = 16000;

// The engine works on a thread of its own, while the screen changes through events on this one.
// Processing them between polls is what lets panels appear and change state. Blocking here without
// it would wait for something that can't happen.
bool waitMain(const std::function<bool()>& done, int timeoutMs = kWait)
{
    return stack_test::waitUntil(done, timeoutMs, [] { QCoreApplication::processEvents(); });
}

// Notes the names instead of playing them. Ringtones and short sounds share one list, and stopping
// removes nothing, so a test can still see afterwards what had rung.
class SilentTones : public calling::CallTones {
public:
    void playRingtone(const QString& name, bool) override { played << name; }
    void playShortSound(const QString& name) override { played << name; }
    void stopPlayingRingtone() override {}
    QStringList played;
};

} // namespace

// Runs alice as the real engine with the screen attached, and bob as a separate stack phone, with
// a server between them. The media engine is shared by the whole suite because phones are built on
// it, while the server, the accounts, the screen and the phones are new for each test.
class DialFromThePad : public sip_test::EngineOnLoopback {
protected:
    static void SetUpTestSuite() { media = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        widgets::Environment::setAnimationsEnabled(false);
        // The three users are alice for the engine, 1002 for bob, and 1003 for the second phone of
        // the conference test. It has to run before any account is set up, as their addresses are
        // taken from its uri().
        kamailio = std::make_unique<Kamailio>(
            QList<Kamailio::User>{{"alice", "secret"}, {"1002", "bobpass"}, {"1003", "carolpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        startEngine();
        sip::SipUrlTransformer::registerAsTransformer();
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec("PCMU", &pcmu));
        // With PCMU as the engine's only codec the outcome of the negotiation is known, which the
        // statistics test relies on when it looks for that name.
        engine().endpoint()->setAudioCodecs({pcmu});
        mic = dir.path() + "/alice-mic.wav";
        speaker = dir.path() + "/alice-speaker.wav";
        // Alice sends 440 Hz, while bob is created below with 1000 Hz. As the tones differ,
        // finding one in a recording tells which side it came from.
        ASSERT_TRUE(stack_test::writeToneWav(mic, 8000, 440, 2.0));
        engine().setCallSoundDevice(stack::SoundDevice::wavPair(mic, speaker));

        stack::AccountConfig cfg = stack_test::account("alice", "secret", kamailio->uri());
        // The lr parameter asks for loose routing: the proxy goes into the Route header and the
        // request keeps the called address as its target.
        cfg.proxies = {kamailio->uri() + ";lr"};
        const QVariantMap sets{
            {"server", "127.0.0.1"}, {"port", kamailio->port()}, {"transportType", "udp"}, {"dtmfRfc", true}};
        // The 7 is the id the Member below is created with too, so both records stand for the same
        // account.
        auto entry = std::make_shared<sip::SipAccount>(7, 0, sets);
        entry->setConfig(cfg);
        engine().accountTable()->add(entry);
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(engine().endpoint()->setRegistration(index, stack::RegistrationAction::Renew),
                  stack::Status::Success);
        // The server can only pass calls on to alice once it knows her contact. Set-up therefore
        // waits for the 200 to her registration, without which an incoming call would fail for
        // reasons that have nothing to do with the screen.
        ASSERT_TRUE(stack_test::waitUntil([&] { return engine().accountInfo(0).statusCode == 200; }, kWait));

        account = accounts::Member::create(7, "alice", "secret", "127.0.0.1");
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
        calling::CallThroughCallMaker::registerToAskable();
        // Where the call maker's gate finds the engine.
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        // The gate in force is handed to the WifiGate that takes its place. TearDown clears the
        // current gate again so that the next test doesn't wrap this one's.
        calling::SipGate::setCurrent(std::make_shared<WifiGate>(calling::SipGate::current()));
        screenRef = std::make_shared<calling_ui::CallViewManager>();
        bridge = calling::SIPUIConnector::create(screenRef);
        bridge->attach();
        bridge->setTones(tones);
        bob = std::make_unique<Phone>(*media, dir.path(), 1000, stack_test::makeEndpoint(), phoneConfig());
    }
    void TearDown() override
    {
        // Calls still up are ended and their transactions finished before the stack goes.
        const auto onCore = [&](const std::function<bool()>& work) {
            bool result = false;
            // Runs the work on the engine's own thread and blocks until it is done, which is why a
            // local result can be captured by reference. Called from that same thread it would
            // deadlock.
            QMetaObject::invokeMethod(
                engine().sipCoreThread()->context(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
            return result;
        };
        // The comma operator discards what hangupall gives back and returns true, since the helper
        // expects a bool.
        onCore([&] { return engine().hangupall(), true; });
        // Hanging up only starts the end of a call. The peers still have to answer, so the list is
        // polled until it is empty, with main-thread events running so that the bridge can follow.
        EXPECT_TRUE(waitMain([&] { return onCore([&] { return engine().enumCalls().empty(); }); }));
        stack_test::runFor(100, [] { QCoreApplication::processEvents(); });
        bob.reset();
        // The bridge is detached while both the engine and the screen are still there, then the
        // screen is released, and the engine is stopped last by the base class.
        bridge->detach();
        bridge.reset();
        screenRef.reset();
        calling::SipGate::setCurrent(nullptr);
        calling::CallThroughCallMaker::unregisterFromAskable();
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        EngineOnLoopback::TearDown();
        // Undoes the animation switch made at the start of SetUp.
        widgets::Environment::reset();
    }

    // The defaults are bob's. Another user must be one of those given to the server in SetUp, or
    // the phone can't register.
    stack::AccountConfig phoneConfig(const QString& user = QStringLiteral("1002"),
                                     const QString& password = QStringLiteral("bobpass"))
    {
        stack::AccountConfig cfg = stack_test::account(user, password, kamailio->uri());
        cfg.proxies = {kamailio->uri() + ";lr"};
        return cfg;
    }
    calling_ui::CallView* panel(int id) { return screenRef->callForId(id); }
    bool panelIn(int id, CallViewState state)
    {
        // The panel is looked up again on each poll and may be null: it appears only once the
        // event for the call has been processed, and it can go away while waiting.
        return waitMain([&] { return panel(id) && panel(id)->callState() == state; });
    }
    // What alice's sound device heard, once it is closed, at kRate.
    std::vector<int16_t> aliceHeard()
    {
        // Closing the device ends the recording, so the file is complete before it is read. No
        // more audio can be recorded after this, so it comes last in a test.
        engine().disableSndDev();
        int rate = 0;
        auto samples = stack_test::readWav(speaker, &rate);
        std::vector<int16_t> out;
        // Thins the recording out to kRate by keeping one sample in step: at 48000 the step is 3,
        // at 16000 it is 1.
        const size_t step = rate >= kRate ? size_t(rate / kRate) : 1;
        // Starts half a second in, at 48000 with sample 24000, so that the silence or noise of the
        // device starting up doesn't count.
        for (size_t i = size_t(rate / 2); i < samples.size(); i += step)
            out.push_back(samples[i]);
        return out;
    }

    static inline stack::MediaEngine* media = nullptr;
    std::unique_ptr<Kamailio> kamailio;
    QTemporaryDir dir;
    QString mic, speaker;
    std::shared_ptr<accounts::Member> account;
    std::shared_ptr<calling_ui::CallViewManager> screenRef;
    std::shared_ptr<calling::SIPUIConnector> bridge;
    std::shared_ptr<SilentTones> tones = std::make_shared<SilentTones>();
    std::unique_ptr<Phone> bob;
};

TEST_F(DialFromThePad, TypedNumberRingsIsAnsweredHeldSendsDigitsAndHangsUpWithAudioBothWays)
{
    calling_ui::DialpadViewController pad;
    // Each key is pressed and released, as a finger would do it, so the number is built by the pad
    // and not set from outside.
    for (QChar c : QStringLiteral("1002")) {
        pad.buttonPressed(pad.keyFor(c));
        pad.buttonReleased();
    }
    ASSERT_EQ(pad.number(), "1002");
    pad.callButton()->click();
    EXPECT_EQ(pad.number(), "") << "a placed call clears the field";
    EXPECT_EQ(pad.lastCalledNumber(), "1002");

    ASSERT_TRUE(panelIn(1, CallViewState::Calling));
    EXPECT_EQ(screenRef->fullMode(), 0);
    ASSERT_TRUE(waitMain([&] { return bob->events.incomingCount() > 0; }));
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), stack::Status::Success);
    // A state that must not change can't be waited for. The test gives the 180 time to arrive and
    // then checks that the panel still says Calling.
    stack_test::runFor(300, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(panel(1)->callState(), CallViewState::Calling) << "ringing at the peer";
    EXPECT_EQ(calling_ui::CallView::codeOf(panel(1)->cancelButton()), calling_ui::ButtonEnd);

    ASSERT_EQ(bob->endpoint->answerCall(b, 200), stack::Status::Success);
    ASSERT_TRUE(panelIn(1, CallViewState::Active));
    EXPECT_EQ(screenRef->fullMode(), 2);
    EXPECT_EQ(screenRef->frontCallView(), panel(1));
    EXPECT_TRUE(panel(1)->timerRunning());
    EXPECT_TRUE(waitMain([&] { return panel(1)->ticks() >= 8; }));
    // The prefix accepts 00:00 to 00:09, so the check doesn't depend on the exact second at which
    // it is made.
    EXPECT_TRUE(panel(1)->callTime()->text().startsWith("00:0")) << panel(1)->callTime()->text().toStdString();

    // Digits from the screen's key pad reach bob.
    screenRef->keyboardButtonPressed();
    ASSERT_TRUE(screenRef->keypadShown());
    for (QChar c : QStringLiteral("5#"))
        screenRef->keyPad()->buttonPressed(screenRef->keyPad()->keyFor(c));
    const auto digits = [&] { return bob->events.read([](const stack_test::CallSeen& s) { return s.digits; }); };
    // The count is awaited first and the text compared after, so a wrong or swapped digit shows up
    // as a difference and not as a timeout.
    ASSERT_TRUE(waitMain([&] { return digits().size() >= 2; }));
    EXPECT_EQ(digits(), "5#");
    EXPECT_TRUE(waitMain([&] { return screenRef->keyPad()->display()->text() == "5#"; }))
        << "the pad shows the keys that went out: " << screenRef->keyPad()->display()->text().toStdString();
    screenRef->keyPad()->hideButton()->click();

    // Hold from the panel, then resume.
    panel(1)->cancelButton()->click();
    ASSERT_TRUE(panelIn(1, CallViewState::Hold));
    panel(1)->cancelButton()->click();
    ASSERT_TRUE(panelIn(1, CallViewState::Active));
    // Lets the tone flow again after the hold, so that bob's recording is long enough for the
    // three seconds asked for below.
    stack_test::runFor(1500, [] { QCoreApplication::processEvents(); });

    // The microphone button mutes what bob hears.
    screenRef->microButtonTouched();
    ASSERT_TRUE(waitMain([&] { return engine().isMicMuted(); }));
    // Half a second longer than the last second checked below, which leaves room for audio that
    // was already on its way when the mute took hold.
    stack_test::runFor(1500, [] { QCoreApplication::processEvents(); });

    screenRef->endCallButtonPressed();
    ASSERT_TRUE(bob->events.waitReached(b, stack::CallState::Disconnected));
    ASSERT_TRUE(waitMain([&] { return bridge->panelCount() == 0; })) << "the ended panel goes and the screen closes";
    EXPECT_EQ(screenRef->fullMode(), 0);

    const auto bobHeard = bob->heard();
    const auto heard = aliceHeard();
    // Also guards the subtraction in the last check: the sizes are unsigned, so a recording
    // shorter than kRate would wrap round. Three seconds keep the first and the last window apart.
    ASSERT_GT(bobHeard.size(), size_t(3 * kRate));
    EXPECT_GT(stack_test::toneAmplitude(bobHeard, kRate, 440, 0, kRate), 1000) << "alice's tone reaches bob";
    EXPECT_GT(stack_test::toneAmplitude(heard, kRate, 1000, 0, kRate), 1000) << "bob's tone reaches alice";
    // The limit is a tenth of what counts as heard above, so a tone that was only turned down
    // would still fail.
    EXPECT_LT(stack_test::toneAmplitude(bobHeard, kRate, 440, bobHeard.size() - kRate, kRate), 100)
        << "the last second bob heard was sent while muted";
}

TEST_F(DialFromThePad, IncomingCallRingsOnTheScreenAndIsAnsweredThere)
{
    stack::CallConfig config;
    config.to = kamailio->uri("alice");
    int out = -1;
    ASSERT_EQ(bob->endpoint->makeCall(config, &out), stack::Status::Success);
    ASSERT_TRUE(panelIn(1, CallViewState::Incoming));
    EXPECT_EQ(screenRef->canAutomaticAnswerIncomingCall(), 1);
    EXPECT_TRUE(tones->played.contains("Marimba"));
    // The left button changes its meaning with the state: it accepts while the call rings and
    // offers a retry once the other side has ended it.
    EXPECT_EQ(calling_ui::CallView::codeOf(panel(1)->leftButton()), calling_ui::ButtonAcceptAudio);
    panel(1)->leftButton()->click();
    ASSERT_TRUE(bob->events.waitReached(out, stack::CallState::Confirmed));
    ASSERT_TRUE(panelIn(1, CallViewState::Active));
    EXPECT_EQ(screenRef->fullMode(), 2);
    // Long enough for the half second that aliceHeard skips and the full second that is measured
    // after it.
    stack_test::runFor(1500, [] { QCoreApplication::processEvents(); });
    ASSERT_EQ(bob->endpoint->hangupCall(out, 0), stack::Status::Success);
    // When the other side hangs up, the panel stays and shows it until the user closes it. After
    // ending a call from the screen it goes without another click.
    ASSERT_TRUE(panelIn(1, CallViewState::RemoteEnded));
    EXPECT_EQ(calling_ui::CallView::codeOf(panel(1)->leftButton()), calling_ui::ButtonRetry);
    panel(1)->cancelButton()->click();
    ASSERT_TRUE(waitMain([&] { return bridge->panelCount() == 0; }));
    const auto heard = aliceHeard();
    EXPECT_GT(stack_test::toneAmplitude(heard, kRate, 1000, 0, kRate), 1000) << "bob's tone reaches alice";
}

// Two calls placed from the pad merge into a conference with the screen's merge button; ending
// the front member parts the other one from it again.
TEST_F(DialFromThePad, TwoCallsMergeAndSplitWhenOneEnds)
{
    // Carol shares the media engine but has her own endpoint, user and tone. Being local to the
    // test, she goes before TearDown runs.
    auto carol = std::make_unique<Phone>(*media, dir.path(), 1800, stack_test::makeEndpoint(),
                                         phoneConfig(QStringLiteral("1003"), QStringLiteral("carolpass")));
    calling_ui::DialpadViewController pad;
    // Returns the phone's own id for the call, needed to wait for its end there. The checks inside
    // are EXPECT because ASSERT returns without a value and can't be used in a lambda that gives
    // one back.
    const auto dialAndAnswer = [&](const QString& number, Phone& at) {
        pad.setNumber(number);
        pad.callButton()->click();
        EXPECT_TRUE(waitMain([&] { return at.events.incomingCount() > 0; }));
        const int in = at.events.firstIncoming();
        EXPECT_EQ(at.endpoint->answerCall(in, 200), stack::Status::Success);
        return in;
    };
    dialAndAnswer(QStringLiteral("1002"), *bob);
    ASSERT_TRUE(panelIn(1, CallViewState::Active));
    const int c = dialAndAnswer(QStringLiteral("1003"), *carol);
    ASSERT_TRUE(panelIn(2, CallViewState::Active));
    // Nobody pressed hold: placing the second call is what put the first one there.
    ASSERT_TRUE(panelIn(1, CallViewState::Hold)) << "the first call waits on hold";
    EXPECT_EQ(screenRef->frontCallView(), panel(2));
    EXPECT_TRUE(screenRef->button("mergeButton")->isEnabled());

    screenRef->mergeButtonPressed();
    // The screen and the bridge count the members as soon as the button is pressed. The engine
    // joins the audio later, so inConference below has to be waited for.
    EXPECT_EQ(screenRef->conferenceIds(), (QList<int>{1, 2}));
    EXPECT_EQ(bridge->conferenceCallsCount(), 2);
    // Held on to directly, so the call can still be asked after its partner has gone and the
    // conference has been split.
    const auto first = bridge->sipCallForId(1);
    ASSERT_TRUE(waitMain([&] { return first->inConference(); }));
    // The held member is taken off hold for the conference: its media settle first.
    ASSERT_TRUE(waitMain([&] { return first->mediaStateCallView() == 1; }));
    EXPECT_TRUE(waitMain(
        [&] { return screenRef->button("mergeButton")->property("picture").toString() == "conference_A_small"; }));

    // Ends the front call, which is panel 2 and so carol's. Bob's call has to survive it, leave
    // the conference and come to the front.
    screenRef->endCallButtonPressed();
    ASSERT_TRUE(carol->events.waitReached(c, stack::CallState::Disconnected));
    EXPECT_TRUE(screenRef->conferenceIds().isEmpty()) << "a conference of one is split";
    EXPECT_EQ(bridge->conferenceCallsCount(), 0);
    ASSERT_TRUE(waitMain([&] { return !first->inConference(); }));
    ASSERT_TRUE(waitMain([&] { return bridge->panelCount() == 1; }));
    EXPECT_EQ(screenRef->frontCallView(), panel(1));
}

TEST_F(DialFromThePad, TheStatisticsOfARealCallShowItsAudioStreamAndCodec)
{
    calling_ui::DialpadViewController pad;
    for (QChar c : QStringLiteral("1002")) {
        pad.buttonPressed(pad.keyFor(c));
        pad.buttonReleased();
    }
    pad.callButton()->click();
    ASSERT_TRUE(waitMain([&] { return bob->events.incomingCount() > 0; }));
    ASSERT_EQ(bob->endpoint->answerCall(bob->events.firstIncoming(), 200), stack::Status::Success);
    ASSERT_TRUE(panelIn(1, CallViewState::Active));
    stack_test::runFor(1000, [] { QCoreApplication::processEvents(); });
    // Gathered from the call's start, before anyone asked to see them.
    QPointer<calling_ui::StatsViewController> gathered = screenRef->statsOf(1);
    ASSERT_TRUE(gathered);
    EXPECT_TRUE(gathered->timerRunning());
    // The pointer is tested on each poll, since the controller belongs to the call and would be
    // deleted along with it.
    ASSERT_TRUE(waitMain([&] { return gathered && !gathered->rows().isEmpty(); }));

    screenRef->statsButtonPressed();
    QPointer<calling_ui::StatsViewController> stats = screenRef->statsScreen();
    ASSERT_TRUE(stats);
    // The button shows the controller that was already gathering, not a new one, so the history
    // from before the click isn't lost.
    EXPECT_EQ(stats, gathered);
    ASSERT_TRUE(waitMain([&] { return stats && !stats->sectionLines(0).isEmpty(); }));
    EXPECT_EQ(stats->sectionTitle(0), "Audio (incoming)");
    EXPECT_TRUE(stats->sectionLines(0).contains("codec = PCMU")) << stats->sectionLines(0).join(", ").toStdString();
    EXPECT_TRUE(stats->sectionLines(0).first().startsWith("sip uri = "))
        << stats->sectionLines(0).first().toStdString();

    // The call ends: the screen asks no more.
    screenRef->endCallButtonPressed();
    ASSERT_TRUE(waitMain([&] { return bridge->panelCount() == 0; }));
    // While its screen is open the controller outlives the panel. Only its timer has stopped, so
    // the last figures stay readable until dismissStats.
    ASSERT_TRUE(stats);
    EXPECT_FALSE(stats->timerRunning());
    screenRef->dismissStats();
}

#pragma once
// The engine on loopback with a WAV pair as its sound device (a 440 Hz microphone) and stack
// phones to call: each phone plays a tone of its own and records what it hears.
#include "EngineOnLoopback.h"
#include "LogLines.h"
#include "media/CallEvents.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"
#include "sip/SipStateDelegateProtocol.h"
#include "stack/MediaEngine.h"

#include <QTemporaryDir>

namespace sip_test {

// The engine's call-state delegate: every user-info it was handed.
class CallStates : public sip::SipStateDelegateProtocol, public testing_support::EventLog<QVariantMap> {
public:
    void handleSIPEvent(const QVariantMap& callInfo, int) override { push(callInfo); }
    std::vector<QVariantMap> tagged(const QString& tag) const
    {
        std::vector<QVariantMap> found;
        for (const QVariantMap& info : snapshot())
            if (info.value(QStringLiteral("sourceTag")).toString() == tag)
                found.push_back(info);
        return found;
    }
};

class EngineCalls : public EngineOnLoopback {
protected:
    static constexpr int kEngineTone = 440;
    static constexpr int kWaitMs = 10000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        media = std::make_unique<stack::MediaEngine>();
    }
    void TearDown() override
    {
        phones.clear();
        EngineOnLoopback::TearDown();
        media.reset();
    }

    // The engine with account 0 (its settings given) and the WAV pair.
    void startWithAccount(const QVariantMap& settings = {})
    {
        startEngine();
        engine().addDelegate(states);
        engine().accountTable()->add(std::make_shared<sip::SipAccount>(7, 0, settings));
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:alice@127.0.0.1");
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(index, 0);
        // The codec settings of a real start are not in the test's defaults.
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
        engine().endpoint()->setAudioCodecs({pcmu});
        mic = dir.filePath(QStringLiteral("engine-mic.wav"));
        speaker = dir.filePath(QStringLiteral("engine-speaker.wav"));
        ASSERT_TRUE(stack_test::writeToneWav(mic, 16000, kEngineTone, 2.0));
        // Opened now, so a call's start finds it open and does not open it again.
        engine().setCallSoundDevice(stack::SoundDevice::wavPair(mic, speaker));
        engine().enableSndDev();
        ASSERT_TRUE(engine().audioBridge()->soundDeviceOpen());
    }
    // What the engine's speaker got, once its device is closed.
    std::vector<int16_t> engineHeard(int* rate)
    {
        (void)engine().audioBridge()->setSoundDevice(stack::SoundDevice::none());
        return stack_test::readWav(speaker, rate);
    }

    stack_test::Phone& phone(const QString& user, int frequency)
    {
        phones.push_back(std::make_unique<stack_test::Phone>(*media, dir.path(), frequency, stack_test::makeEndpoint(),
                                                             stack_test::account(user, {}, {})));
        return *phones.back();
    }

    // An engine call with its call object, answered by the phone; the engine's call id.
    int callAnswered(stack_test::Phone& to, int* remoteId = nullptr)
    {
        auto call = sip::SipCall::create(&engine());
        stack::CallConfig cfg;
        cfg.account = 0;
        cfg.to = to.uri();
        cfg.userData = call;
        int id = -1;
        // Counted before the INVITE leaves: the phone may hear it before makeCall returns.
        const size_t before = size_t(to.events.incomingCount());
        EXPECT_EQ(engine().endpoint()->makeCall(cfg, &id), stack::Status::Success);
        call->setCallId(id);
        call->setAccId(0);
        EXPECT_TRUE(to.events.waitIncoming(before + 1));
        const int in = to.events.incomingAt(before);
        EXPECT_EQ(to.endpoint->answerCall(in, 200), stack::Status::Success);
        EXPECT_TRUE(to.events.waitReached(in, stack::CallState::Confirmed));
        EXPECT_TRUE(waitMedia(id, stack::MediaStatus::Active));
        EXPECT_TRUE(waitMediaTold(id));
        if (remoteId)
            *remoteId = in;
        return id;
    }

    // The engine with calls to bob (1000 Hz) and carol (1800 Hz), both answered.
    struct TwoCalls {
        stack_test::Phone& bob;
        stack_test::Phone& carol;
        int b;
        int c;
    };
    TwoCalls startWithTwoCalls()
    {
        startWithAccount();
        auto& bob = phone("bob", 1000);
        auto& carol = phone("carol", 1800);
        const int b = callAnswered(bob);
        return {bob, carol, b, callAnswered(carol)};
    }
    std::shared_ptr<sip::SipCall> callObject(int id)
    {
        return std::static_pointer_cast<sip::SipCall>(engine().endpoint()->callUserData(id));
    }

    [[nodiscard]] bool waitMedia(int callId, stack::MediaStatus status)
    {
        return stack_test::waitUntil(
            [&] {
                stack::CallInfo info;
                return engine().endpoint()->callInfo(callId, &info) && info.mediaStatus == status;
            },
            kWaitMs);
    }
    // The engine handles the active media of a call (a conference member linked again, the video
    // views asked) on its own thread after the stack: done once it told its delegates. A test
    // that goes on before then meets that handling later, in the middle of its own steps.
    [[nodiscard]] bool waitMediaTold(int callId)
    {
        return stack_test::waitUntil(
            [&] {
                for (const QVariantMap& info : states->tagged(QStringLiteral("mediaState")))
                    if (info.value(QStringLiteral("CallID")).toInt() == callId
                        && info.value(QStringLiteral("MediaStatus")).toInt() == int(stack::MediaStatus::Active))
                        return true;
                return false;
            },
            kWaitMs);
    }
    static stack::MediaStatus remoteMedia(stack_test::Phone& phone, int callId)
    {
        stack::CallInfo info;
        return phone.endpoint->callInfo(callId, &info) ? info.mediaStatus : stack::MediaStatus::None;
    }
    // Log lines that hold the text.
    int logged(const QString& text) const { return linesWith(log, text); }
    // Runs the work on "SipCoreThread" and waits for it.
    template <typename Work> auto onCore(Work work)
    {
        decltype(work()) result{};
        QMetaObject::invokeMethod(
            engine().sipCoreThread()->context(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }

    QTemporaryDir dir;
    std::shared_ptr<CallStates> states = std::make_shared<CallStates>();
    std::unique_ptr<stack::MediaEngine> media;
    std::vector<std::unique_ptr<stack_test::Phone>> phones;
    QString mic, speaker;
};

} // namespace sip_test

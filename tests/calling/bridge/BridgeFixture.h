#pragma once
// The call-screen bridge over the engine on loopback (account alice, a WAV pair as its sound
// device) with stack phones as peers, a screen that writes down what it is told and tones that
// write down what would play.
#include "sip/EngineCalls.h"

#include "calling/CallTones.h"
#include "calling/InCallMessaging.h"
#include "calling/SIPUIConnector.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SipUrlTransformer.h"

#include "core/Value.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <QImage>
#include <QStringList>

namespace calling_test {

using calling::CallViewState;

// Each operation as one line: "add 1 4", "state 1 0 200", "set 1 5", "video 1 3", ...
class ScriptScreen : public calling::CallViewUIProtocol {
public:
    void addCall(int id, CallViewState s, const QString&, const QVariant& picture, bool) override
    {
        addedPictures[id] = picture;
        put(QStringLiteral("add %1 %2").arg(id).arg(int(s)));
    }
    void removeCall(int id) override { put(QStringLiteral("remove %1").arg(id)); }
    void callStateChanged(int id, CallViewState s) override { put(QStringLiteral("set %1 %2").arg(id).arg(int(s))); }
    void callStateChanged(int id, CallViewState s, qint64 last) override
    {
        put(QStringLiteral("state %1 %2 %3").arg(id).arg(int(s)).arg(last));
    }
    void callStateChangedWithVideo(int id, CallViewState s, bool) override
    {
        put(QStringLiteral("video %1 %2").arg(id).arg(int(s)));
    }
    void makeConferenceFromCallID(int id) override { put(QStringLiteral("conference %1").arg(id)); }
    void addCallToConference(int id) override { put(QStringLiteral("join %1").arg(id)); }
    void endConference() override { put(QStringLiteral("endConference")); }
    void startRecordingOnCall(int id) override { put(QStringLiteral("record %1").arg(id)); }
    void stopRecordingOnCall(int id) override { put(QStringLiteral("unrecord %1").arg(id)); }
    void setAudio(bool, bool) override { put(QStringLiteral("audio")); }
    void allCallsEnded() override { put(QStringLiteral("allCallsEnded")); }
    void addVideoView(const QVariant&, int id) override { put(QStringLiteral("addVideo %1").arg(id)); }
    void removeVideoViewOnCall(int id) override { put(QStringLiteral("removeVideo %1").arg(id)); }
    void present(QObject*) override { put(QStringLiteral("present")); }
    void dismiss() override { put(QStringLiteral("dismiss")); }
    std::optional<int> canAutomaticAnswerIncomingCall() override { return autoAnswer; }
    void makeCallFront(int id) override { put(QStringLiteral("front %1").arg(id)); }
    void setMessagesPosibility(calling::MessagesPossibility m, int id) override
    {
        put(QStringLiteral("messages %1 %2").arg(id).arg(int(m)));
    }
    void newMessage(const QVariant& m, int id) override
    {
        received << m;
        put(QStringLiteral("in %1 %2").arg(id).arg(text(m)));
    }
    void setMessaging(const std::shared_ptr<calling::InCallMessaging>& store) override { messaging = store; }
    void newOutgoingMessage(const QVariant& m, int id) override
    {
        put(QStringLiteral("out %1 %2").arg(id).arg(text(m)));
    }
    void replacePersonImage(const QVariant& picture, int id) override
    {
        put(QStringLiteral("picture %1 %2").arg(id).arg(picture.value<QImage>().pixelColor(0, 0).name()));
    }
    // A stored message by its text, anything else as itself.
    static QString text(const QVariant& m)
    {
        if (const auto object = core::objectOf(m))
            return object->property("text").toString();
        return m.toString();
    }
    void presentStats(int id, const std::shared_ptr<sip::SipCall>&) override
    {
        put(QStringLiteral("stats %1").arg(id));
    }

    void put(const QString& line) { lines << line; }
    // The lines that start with the prefix.
    QStringList with(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    bool has(const QString& line) const { return lines.contains(line); }

    QStringList lines;
    QVariantList received;
    std::shared_ptr<calling::InCallMessaging> messaging;
    std::map<int, QVariant> addedPictures;
    std::optional<int> autoAnswer;
};

class ScriptTones : public calling::CallTones {
public:
    void playRingtone(const QString& name, bool) override { played << "ring " + name; }
    void playShortSound(const QString& name) override { played << "short " + name; }
    void stopPlayingRingtone() override { played << "stop"; }
    QStringList played;
};

class BridgeFixture : public sip_test::EngineCalls {
protected:
    void SetUp() override
    {
        EngineCalls::SetUp();
        startWithAccount({{"server", "127.0.0.1"}, {"transportType", "udp"}});
        sip::SipUrlTransformer::registerAsTransformer();
        bridge = calling::SIPUIConnector::create(screenRef);
        bridge->attach();
        bridge->setTones(tonesRef);
    }
    void TearDown() override
    {
        // Calls still up are ended and their transactions finished before the stack goes.
        onCore([&] { return engine().hangupall(), true; });
        EXPECT_TRUE(waitMain([&] { return onCore([&] { return engine().enumCalls().empty(); }); }));
        settle();
        bridge->detach();
        bridge.reset();
        EngineCalls::TearDown();
    }

    // Spins the main loop, where the bridge handles the engine's events.
    [[nodiscard]] bool waitMain(const std::function<bool()>& done, int timeoutMs = kWaitMs)
    {
        return stack_test::waitUntil(done, timeoutMs, [] { QCoreApplication::processEvents(); });
    }
    [[nodiscard]] bool waitLine(const QString& line)
    {
        return waitMain([&] { return screen.has(line); });
    }
    void settle()
    {
        stack_test::runFor(100, [] { QCoreApplication::processEvents(); });
    }

    // A call object the stack does not know, driven by hand-made events.
    std::shared_ptr<sip::SipCall> handCall(const QString& uri, bool incoming = true)
    {
        auto call = sip::SipCall::create(&engine());
        call->setRemoteSipUri(uri);
        call->setIncomingCall(incoming);
        call->setCallId(40 + int(handCalls.size()));
        handCalls.push_back(call);
        return call;
    }
    // The engine's path for an event: the call object first, then the bridge.
    void deliver(const std::shared_ptr<sip::SipCall>& call, int state, int media = 0, int lastStatus = 0,
                 const QString& tag = QStringLiteral("callState"))
    {
        QVariantMap info{{"State", state}, {"MediaStatus", media}, {"LastStatus", lastStatus}, {"sourceTag", tag}};
        call->updateState(info);
        info.insert(QStringLiteral("SipCall"), QVariant::fromValue(call));
        bridge->handleSIPEvent(info, 2);
        EXPECT_TRUE(testing_support::drainEvents());
    }
    // An outgoing call from alice through the call object, as the dial pad places it.
    std::shared_ptr<sip::SipCall> dial(stack_test::Phone& to)
    {
        auto call = sip::SipCall::create(&engine());
        call->setRemoteSipUri(to.uri());
        call->makeCall(nullptr);
        return call;
    }
    // The phone's next incoming call, answered with the code.
    int answerNext(stack_test::Phone& at, int code, size_t before)
    {
        // The main loop spins: a dial that waited for holds continues there.
        EXPECT_TRUE(waitMain([&] { return size_t(at.events.incomingCount()) > before; }));
        const int in = at.events.incomingAt(before);
        EXPECT_EQ(at.endpoint->answerCall(in, code), stack::Status::Success);
        return in;
    }
    // The phone calls alice; its stack call id.
    int ring(stack_test::Phone& from)
    {
        stack::CallConfig config;
        config.to = QStringLiteral("sip:alice@127.0.0.1:%1").arg(port);
        int id = -1;
        EXPECT_EQ(from.endpoint->makeCall(config, &id), stack::Status::Success);
        return id;
    }

    std::shared_ptr<ScriptScreen> screenRef = std::make_shared<ScriptScreen>();
    std::shared_ptr<ScriptTones> tonesRef = std::make_shared<ScriptTones>();
    ScriptScreen& screen = *screenRef;
    ScriptTones& tones = *tonesRef;
    std::shared_ptr<calling::SIPUIConnector> bridge;
    std::vector<std::shared_ptr<sip::SipCall>> handCalls;
};

} // namespace calling_test

#pragma once
// The call screen as the call-screen bridge drives it, and the bridge as the screen reports user
// actions to it. Main thread only, both ways. A panel is named by its call id (from 1, given by
// the bridge), never by the engine's call id.
#include "calling/CallViewState.h"
#include "calling/InCallMessaging.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace sip {
class SipCall;
}

namespace calling {

class CallViewUIDelegateProtocol {
public:
    virtual ~CallViewUIDelegateProtocol() = default;
    virtual void uiWantToBeRemoved() = 0;
    virtual void speakerStateChangedTo(bool loudspeakerOn) = 0;
    virtual void microphoneStateChangedTo(bool microphoneOn) = 0;
    virtual void conferenceStartFromCall(int callId) = 0;
    virtual void conferenceEndFromCall(int callId) = 0;
    virtual void addCallToConference(int callId) = 0;
    virtual void endOnCall(int callId) = 0;
    virtual void cancelOnCall(int callId) = 0;
    virtual void receiveOnCall(int callId, bool video) = 0;
    virtual void retryOnCall(int callId) = 0;
    virtual void resumeOnCall(int callId) = 0;
    virtual void holdOnCall(int callId) = 0;
    // `sent` learns, on the main thread, whether the key went out (never called when the call
    // is gone).
    virtual void key(char key, int callId, std::function<void(bool sent)> sent) = 0;
    virtual void endedCallWasRemoved(int callId) = 0;
    virtual void startRecordingOnCall(int callId) = 0;
    virtual void stopRecordindOnCall(int callId) = 0;
    // The contact and its callable item as the contacts subsystem hands them over.
    virtual void addNewCallForContact(const QVariant& contact, const QVariant& item) = 0;
    virtual void videoChangedOnCall(int callId, bool sendVideo) = 0;
    virtual void transferCall(int callId, const QVariant& contact, const QVariant& item) = 0;
    virtual void transferCall(int callId, const QString& destNumber) = 0;
    virtual void sendMessage(const QString& text, int callId) = 0;
    // The platform picker's result dictionary.
    virtual void attachmentPickedToSend(const QVariantMap& picked, int callId, QObject* picker) = 0;
    virtual void showStatsForCall(int callId) = 0;
};

// The screen side. Required operations are pure; optional ones have bodies that do nothing, so a
// screen overrides what it offers.
class CallViewUIProtocol {
public:
    virtual ~CallViewUIProtocol() = default;

    virtual void addCall(int callId, CallViewState state, const QString& personLabel, const QVariant& personImage,
                         bool video)
        = 0;
    virtual void removeCall(int callId) = 0;
    virtual void callStateChanged(int callId, CallViewState state) = 0;
    virtual void callStateChanged(int callId, CallViewState state, qint64 lastStatus) = 0;
    virtual void makeConferenceFromCallID(int callId) = 0;
    virtual void addCallToConference(int callId) = 0;
    virtual void endConference() = 0;
    virtual void startRecordingOnCall(int callId) = 0;
    virtual void stopRecordingOnCall(int callId) = 0;
    virtual void setAudio(bool loudspeakerOn, bool microphoneOn) = 0;
    virtual void allCallsEnded() = 0;
    virtual void addVideoView(const QVariant& view, int callId) = 0;
    virtual void removeVideoViewOnCall(int callId) = 0;

    // Shown over the parent (may be null) through the navigation shell, and taken away again.
    virtual void present(QObject* parent) = 0;
    virtual void dismiss() = 0;

    // The call to answer when the phone is held to the ear: a call id, negative for none; no
    // answer means the screen never answers by proximity.
    virtual std::optional<int> canAutomaticAnswerIncomingCall() { return std::nullopt; }
    virtual void makeCallFront(int) {}
    virtual void setMessagesPosibility(MessagesPossibility, int) {}
    virtual void newMessage(const QVariant&, int) {}
    virtual void newOutgoingMessage(const QVariant&, int) {}
    virtual void messagesUpdated() {}
    // A screen without its own form shows the new state plainly.
    virtual void callStateChangedWithVideo(int callId, CallViewState state, bool) { callStateChanged(callId, state); }
    virtual void callWantVideoEnabled(int) {}
    virtual void replacePersonImage(const QVariant&, int) {}
    virtual void callWantVideoDisabled(int) {}
    virtual void addVideoPreviewView(const QVariant&, int) {}
    // A new call on this panel: its statistics are gathered from now on, until the panel goes.
    virtual void watchStats(int, const std::shared_ptr<sip::SipCall>&) {}
    // The statistics of the call on this panel, replacing any shown ones; and their removal.
    virtual void presentStats(int, const std::shared_ptr<sip::SipCall>&) {}
    virtual void dismissStats() {}
    // The message store the chat reads its messages through; may be null.
    virtual void setMessaging(const std::shared_ptr<InCallMessaging>&) {}

    CallViewUIDelegateProtocol* delegate() const { return mDelegate; }
    void setDelegate(CallViewUIDelegateProtocol* delegate) { mDelegate = delegate; }

private:
    CallViewUIDelegateProtocol* mDelegate = nullptr;
};

// The in-call screen object the bridge owns. Until the widgets exist it shows nothing: every
// operation is accepted and dropped, so calls work without a screen.
class CallViewManager : public CallViewUIProtocol {
public:
    void addCall(int, CallViewState, const QString&, const QVariant&, bool) override {}
    void removeCall(int) override {}
    void callStateChanged(int, CallViewState) override {}
    void callStateChanged(int, CallViewState, qint64) override {}
    void makeConferenceFromCallID(int) override {}
    void addCallToConference(int) override {}
    void endConference() override {}
    void startRecordingOnCall(int) override {}
    void stopRecordingOnCall(int) override {}
    void setAudio(bool, bool) override {}
    void allCallsEnded() override {}
    void addVideoView(const QVariant&, int) override {}
    void removeVideoViewOnCall(int) override {}
    void present(QObject*) override {}
    void dismiss() override {}
};

} // namespace calling

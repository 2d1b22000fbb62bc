#pragma once
// The call-screen bridge ("sipUIConnector.instance"): the engine's call events become panel
// states on the call screen, and what the user does on a panel becomes an operation of the call.
// Panels carry call ids of the bridge's own (from 1, only growing), kept apart from the engine's
// call ids. All of its state lives on the main thread; engine events are moved there.
#include "calling/CallViewManager.h"
#include "calling/InCallMessaging.h"
#include "calling/StatsViewProtocol.h"
#include "sip/SIPUIConnectorProtocol.h"
#include "sip/SipStateDelegateProtocol.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>

namespace sip {
class SipCall;
}

namespace calling {

class CallTones;
class PersonPictures;

class SIPUIConnector : public QObject,
                       public sip::SIPUIConnectorProtocol,
                       public sip::SipStateDelegateProtocol,
                       public CallViewUIDelegateProtocol,
                       public InCallMessageListener,
                       public StatsViewProtocol,
                       public std::enable_shared_from_this<SIPUIConnector> {
    Q_OBJECT
public:
    // The process-wide bridge with the default screen, built and attached on first use.
    static std::shared_ptr<SIPUIConnector> getInstance();

    // A bridge of its own over the screen (null: the default one that shows nothing).
    static std::shared_ptr<SIPUIConnector> create(std::shared_ptr<CallViewUIProtocol> screen = {});
    ~SIPUIConnector() override;

    // Under "sipUIConnector.instance", as a delegate of the engine when it exists, and with the
    // avatar service when registered; detach undoes the registry entry and the delegate.
    void attach();
    void detach();

    void setTones(std::shared_ptr<CallTones> tones) { mTones = std::move(tones); }
    // The message store the panels' texts go through; listened to from the first panel on.
    void setMessaging(std::shared_ptr<InCallMessaging> messaging);
    // The panels' pictures and their changes.
    void setPictures(std::shared_ptr<PersonPictures> pictures);
    CallViewUIProtocol& screen() const { return *callsUI; }
    // The screen the panels are shown on from now (null: the one that shows nothing).
    void setScreen(std::shared_ptr<CallViewUIProtocol> screen);

    // From the engine, any thread.
    void handleSIPEvent(const QVariantMap& callInfo, int type) override;
    void callOut(const std::shared_ptr<sip::SipCall>& call, QObject* parentViewController) override;
    // An alert with the reason, on the main thread.
    void callRefused(const std::shared_ptr<sip::SipCall>& call, const QString& title, const QString& message) override;
    void presentCallingScreen(const std::shared_ptr<sip::SipCall>& call, QObject* parentViewController);
    Q_INVOKABLE void tryToShowCallViewOnParent(QObject* parent);

    // A message of the messaging store, any thread: handed to the panel of the call whose peer
    // has exactly this address (sender or recipient).
    void onNewSipSimpleSms(const QVariant& message, const QString& sender, const QString& recipient) override;
    // A contact picture changed: every panel gets its picture again.
    void avatarChanged(const QVariant& picture, const QString& uid);
    // The proximity sensor's state (non-zero: something is near).
    void proximityChanged(quint64 state);
    // The statistics of the next / previous panel (in panel-id order) after the one of the call.
    void pressentStatsForNextCall(const std::shared_ptr<sip::SipCall>& shown) override;
    void pressentStatsForPreviousCall(const std::shared_ptr<sip::SipCall>& shown) override;

    // What a panel shows for the call as it is now.
    static CallViewState sipCallStateToUIState(const sip::SipCall& call);
    static MessagesPossibility messagesPossibilityFor(const sip::SipCall& call);

    // Lookups, for tests and the screens: none when no panel holds it.
    std::optional<int> callIdForSipCall(const sip::SipCall* call) const;
    std::shared_ptr<sip::SipCall> sipCallForId(int callId) const;
    std::optional<CallViewState> stateOf(int callId) const;
    int conferenceCallsCount() const { return mConferenceCallsCount; }
    int panelCount() const { return int(callsDict.size()); }

    // The screen's reports (CallViewUIDelegateProtocol); a call id without a panel is logged and
    // dropped.
    void uiWantToBeRemoved() override;
    void speakerStateChangedTo(bool loudspeakerOn) override;
    void microphoneStateChangedTo(bool microphoneOn) override;
    void conferenceStartFromCall(int callId) override;
    void conferenceEndFromCall(int callId) override;
    void addCallToConference(int callId) override;
    void endOnCall(int callId) override;
    void cancelOnCall(int callId) override;
    void receiveOnCall(int callId, bool video) override;
    void retryOnCall(int callId) override;
    void resumeOnCall(int callId) override;
    void holdOnCall(int callId) override;
    void key(char key, int callId, std::function<void(bool sent)> sent) override;
    void endedCallWasRemoved(int callId) override;
    void startRecordingOnCall(int callId) override;
    void stopRecordindOnCall(int callId) override;
    void addNewCallForContact(const QVariant& contact, const QVariant& item) override;
    void videoChangedOnCall(int callId, bool sendVideo) override;
    void transferCall(int callId, const QVariant& contact, const QVariant& item) override;
    void transferCall(int callId, const QString& destNumber) override;
    void sendMessage(const QString& text, int callId) override;
    void attachmentPickedToSend(const QVariantMap& picked, int callId, QObject* picker) override;
    void showStatsForCall(int callId) override;

private:
    struct Record {
        std::shared_ptr<sip::SipCall> call;
        CallViewState callState = CallViewState::Calling;
        bool videoShown = false; // its video view is on the screen
    };
    // Puts the call's video on the screen or takes it off, as its video line runs or not.
    void followVideo(int id, const QVariantMap& callInfo);

    explicit SIPUIConnector(std::shared_ptr<CallViewUIProtocol> screen);

    void handleCallState(const QVariantMap& callInfo);
    // The record of the id, or null with "<operation>" logged.
    Record* recordFor(int callId, const char* operation);
    std::optional<int> callIdForDstNumber(const QString& number) const;
    std::optional<int> endedCallIdForDstNumber(const QString& number) const;
    std::optional<int> callIdForMessage(const QString& sender, const QString& recipient) const;
    QString displayNameForSipCall(const sip::SipCall& call) const;
    QVariant avatarForRemoteSipUri(const QString& uri) const;
    QVariant defaultPicture() const;
    void addVideoForCallID(int callId);
    void removeVideoForCallID(int callId);
    void playSoundOnNewIncomingCall();
    void playSoundOnEnd();
    void playSoundOnBusy();
    void stopSound();
    void stopSoundIfShould();
    void proximityTimerMethod();
    void refreshView();
    void listenToMessages(bool on);
    void presentStatsNextTo(const std::shared_ptr<sip::SipCall>& shown, int step);
    bool anyRecordIn(std::initializer_list<CallViewState> states) const;
    int countRecordsIn(std::initializer_list<CallViewState> states) const;
    // Runs the work on the main thread: at once when already there, else queued.
    void onMain(std::function<void()> work, bool alwaysQueued);

    int nextFreeID = 1;
    // Ordered by call id: "the first record" is the oldest panel.
    std::map<int, Record> callsDict;
    std::shared_ptr<CallViewUIProtocol> callsUI;
    std::shared_ptr<CallTones> mTones;
    std::shared_ptr<InCallMessaging> mMessaging;
    std::shared_ptr<PersonPictures> mPictures;
    bool listening = false;
    QTimer proximityTimer;
    QMetaObject::Connection proximityWatch;
    QPointer<QObject> onParent;
    int mConferenceCallsCount = 0;
    bool attached = false;
};

} // namespace calling

#pragma once
// The in-call screen: every call of the moment as a panel, in stacked mode until a call is
// answered, then in full mode with one front call large above the bottom bar and the others in a
// strip; the controls act on the front call. The call-screen bridge drives it and hears the
// user's actions from it; it hands each to the part that owns it (the panels' layout, the
// controls, the video scene, the chat and the statistics), which share the calls through
// CallScreenParts. Main thread only.
#include "calling/CallViewManager.h"
#include "calling/ContactsPicking.h"
#include "calling/ui/CallChatOverlay.h"
#include "calling/ui/CallControls.h"
#include "calling/ui/CallPanelsLayout.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallStatistics.h"
#include "calling/ui/CallVideoScene.h"
#include "calling/ui/CallView.h"
#include "calling/ui/StatsViewController.h"

#include <QObject>
#include <memory>
#include <optional>

class QPushButton;

namespace widgets {
class ConversationTableView;
class MessageBar;
} // namespace widgets

namespace calling_ui {

class CallQualityMeter;

class CallViewManager : public QObject,
                        public calling::CallViewUIProtocol,
                        public CallViewCallBackProtocol,
                        public CallViewImagesSourceProtocol,
                        public calling::ContactsPickerDelegate {
    Q_OBJECT
public:
    CallViewManager();
    ~CallViewManager() override;

    // The screen's root view, made on first use, sized like the key window.
    QWidget* view();

    // The panel button table; nothing for a pair no panel offers.
    static std::optional<PanelAction> panelAction(CallViewState state, int code)
    {
        return CallControls::panelAction(state, code);
    }
    // The picture code table of the panels' and the screen's buttons.
    QImage imageOfType(int code) override;

    void addCall(int callId, CallViewState state, const QString& personLabel, const QVariant& personImage,
                 bool video) override;
    void removeCall(int callId) override;
    void callStateChanged(int callId, CallViewState state) override;
    void callStateChanged(int callId, CallViewState state, qint64 lastStatus) override;
    void callStateChangedWithVideo(int callId, CallViewState state, bool video) override;
    void makeConferenceFromCallID(int callId) override;
    void addCallToConference(int callId) override;
    void endConference() override;
    void startRecordingOnCall(int callId) override;
    void stopRecordingOnCall(int callId) override;
    void setAudio(bool loudspeakerOn, bool microphoneOn) override { controls.setAudio(loudspeakerOn, microphoneOn); }
    void allCallsEnded() override;
    void addVideoView(const QVariant& view, int callId) override { video.addVideoView(view, callId); }
    void addVideoPreviewView(const QVariant& view, int callId) override { video.addVideoPreviewView(view, callId); }
    void removeVideoViewOnCall(int callId) override { video.removeVideoViewOnCall(callId); }
    void callWantVideoEnabled(int callId) override { video.callWantVideoEnabled(callId); }
    void callWantVideoDisabled(int callId) override { video.callWantVideoDisabled(callId); }
    void present(QObject* parent) override;
    void dismiss() override;
    // Esc on the screen: the Options menu, then the key pad, then back to the pages.
    void escapePressed();
    std::optional<int> canAutomaticAnswerIncomingCall() override;
    void makeCallFront(int callId) override;
    void setMessagesPosibility(calling::MessagesPossibility possibility, int callId) override;
    void newMessage(const QVariant& message, int callId) override { chat.newMessage(message, callId); }
    void newOutgoingMessage(const QVariant& message, int callId) override { chat.newOutgoingMessage(message, callId); }
    void messagesUpdated() override { chat.messagesUpdated(); }
    void setMessaging(const std::shared_ptr<calling::InCallMessaging>& store) override { chat.setMessaging(store); }
    void watchStats(int callId, const std::shared_ptr<sip::SipCall>& call) override;
    void presentStats(int callId, const std::shared_ptr<sip::SipCall>& call) override;
    void dismissStats() override;

    // The chat of the front call over the screen: shown, hidden, sent from; and the attachment
    // menu with its gallery (a file dialog stands in for the platform's picker).
    void showMessagesIfNeed() { chat.showMessagesIfNeed(); }
    void hideMessagesIfNeed() { chat.hideMessagesIfNeed(); }
    bool messagesShown() const { return chat.messagesShown(); }
    void sendButtonPressed() { chat.sendButtonPressed(); }
    void messagesButtonPressed() { chat.messagesButtonPressed(); }
    void attachmentsButtonPressed() { chat.attachmentsButtonPressed(); }
    void createAttachmentMenu() { chat.createAttachmentMenu(); }
    void showGallery() { chat.showGallery(); }
    void imagePickerControllerDidFinishPickingMediaWithInfo(const QVariantMap& info)
    {
        chat.imagePickerControllerDidFinishPickingMediaWithInfo(info);
    }
    CallViewMessageManager& messagesManager() { return chat.messagesManager(); }
    widgets::MessageBar* composer() const { return chat.composer(); }
    widgets::ConversationTableView* messagesView() const { return chat.messagesView(); }
    widgets::AnimatedSideMenu* attachmentMenu() const { return chat.attachmentMenu(); }
    QWidget* galleryPicker() const { return chat.galleryPicker(); }
    int unreadOf(int callId) const { return chat.unreadOf(callId); }
    int videoAttachedCount() const { return video.videoAttachedCount(); }
    CallTransferViewController* transferChooser() const { return controls.transferChooser(); }
    StatsViewController* statsScreen() const { return statistics.statsScreen(); }
    // The statistics screen of the call on a panel, gathering since the call began; none when
    // the panel has none.
    StatsViewController* statsOf(int callId) const { return statistics.statsOf(callId); }
    // Whether a statistics screen's quality level is the indicator's: the front call's screen's,
    // or any screen's while no call has one of its own (a screen made on its own).
    bool showsQualityOf(const StatsViewController* screen) const { return statistics.showsQualityOf(screen); }
    void replacePersonImage(const QVariant& picture, int callId) override;

    // The panels' reports.
    void callViewButtonPressed(int callId, int code, CallViewState state, QWidget* sender, bool justInfo) override
    {
        controls.callViewButtonPressed(callId, code, state, sender, justInfo);
    }
    void callViewTouched(int callId, CallViewState state) override;
    // The contacts picker's, while "Add call" has it open: the picked number is called.
    bool contactPicked(const QVariant& contact, const QVariant& defaultCallItem) override
    {
        return controls.contactPicked(contact, defaultCallItem);
    }
    bool numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem) override
    {
        return controls.numberPicked(contact, number, callItem);
    }
    void pickerCancelled() override { controls.pickerCancelled(); }

    // A statistics answer's quality level (0-3) while the indicator mode is not 0.
    void setChartButtonAppearance(int level) { statistics.setChartButtonAppearance(level); }
    int qualityIndicatorMode() const { return statistics.qualityIndicatorMode(); }
    int callQualityValue() const { return statistics.callQualityValue(); }
    // The quality pop-tip's text for a level.
    static QString qualityWords(int level) { return CallStatistics::qualityWords(level); }

    // What tests and pictures look at.
    int fullMode() const { return parts.mode; }
    CallView* callForId(int callId) const;
    CallView* frontCallView() const;
    QList<int> nonConferenceIds() const;
    QList<int> conferenceIds() const;
    bool keypadShown() const { return controls.keypadShown(); }
    KeyPad* keyPad() const { return controls.keyPad(); }
    QString infoPopTipText() const { return controls.infoPopTipText(); }
    QString qualityPopTipText() const { return statistics.qualityPopTipText(); }
    bool moreMenuOpen() const { return controls.moreMenuOpen(); }
    QWidget* videoScene() const { return video.videoScene(); }
    QWidget* bottomBar() const { return controls.bottomBar(); }
    // Over the controls while they are faded out on a video call; null or hidden otherwise.
    QWidget* videoTouchCatcher() const { return video.videoTouchCatcher(); }
    QPushButton* button(const QString& name) const { return controls.button(name); }
    CallQualityMeter* qualityMeter() const { return statistics.qualityMeter(); }
    bool videoSceneShown() const { return video.videoSceneShown(); }

    // The bottom bar's buttons, as their touch-up actions.
    void audioButtonTouched() { controls.audioButtonTouched(); }
    void microButtonTouched() { controls.microButtonTouched(); }
    void endCallButtonPressed() { controls.endCallButtonPressed(); }
    void videoButtonPressed() { controls.videoButtonPressed(); }
    void optionsButtonPressed() { controls.optionsButtonPressed(); }
    void keyboardButtonPressed() { controls.keyboardButtonPressed(); }
    void mergeButtonPressed() { controls.mergeButtonPressed(); }
    void leftButtonPressed() { controls.leftButtonPressed(); }
    void rightButtonPressed() { controls.rightButtonPressed(); }
    void statsButtonPressed() { statistics.statsButtonPressed(); }
    void addButtonPressed() { controls.addButtonPressed(); }
    void transferButtonPressed() { controls.transferButtonPressed(); }

    // A drag over the screen (root-view points): the top strip in full mode when it began above
    // it, the stacked panels when it began left of the loudspeaker button; never while the key
    // pad is shown.
    void dragBegan(const QPoint& at) { layout.dragBegan(at); }
    void dragMoved(const QPoint& to) { layout.dragMoved(to); }
    qreal dragOffsetX() const { return layout.dragOffsetX(); }
    qreal dragOffsetY() const { return layout.dragOffsetY(); }

    // Animation lengths of the screen in milliseconds; 0 when animations are off.
    static int duration(int ms);

private:
    void buildView();
    bool ringsOverFront(const CallItemRef& item) const;
    void playSound();
    // An incoming call on a minimised, hidden or covered window brings the window to the user.
    void bringIncomingCallToFront();
    void setFront(const CallItemRef& item);
    void chooseFrontAfterRemoval();

    CallScreenParts parts;
    CallStatistics statistics;
    CallChatOverlay chat;
    CallVideoScene video;
    CallControls controls;
    CallPanelsLayout layout;
};

} // namespace calling_ui

#pragma once
// The controls of the call screen: the bottom bar and its "more" menu, the loudspeaker and
// microphone buttons, which buttons show and are enabled in the front call's state, their
// touch-down pop-tips, the in-call key pad, and what each button does to the front call.
#include "calling/ui/CallTransferViewController.h"
#include "calling/ui/CallView.h"
#include "calling/ui/KeyPad.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QPushButton;
class QRect;
class QWidget;

namespace calling_ui {

class PopTip;
struct CallScreenParts;

// What a panel button does in a panel state, and the hint its touch-down shows.
struct PanelAction {
    enum Operation { Hold, Resume, StartRecording, StopRecording, End, AcceptAudio, AcceptVideo, Cancel, Retry };
    Operation operation;
    const char* hint;
};

class CallControls : public QObject, public KeyPadProtocol {
    Q_OBJECT
public:
    explicit CallControls(CallScreenParts& parts);

    // The bar, the menu and the loudspeaker and microphone buttons on the root view, out of sight.
    void buildControls(const QRect& bounds);
    // A button of the screen's kind, found by its name: touch-up action and touch-down hint (none
    // when empty).
    QPushButton* makeButton(QWidget* parent, const QString& name, const QString& image, const QString& label,
                            std::function<void()> up, std::function<QString()> hint);

    // The panel button table; nothing for a pair no panel offers.
    static std::optional<PanelAction> panelAction(CallViewState state, int code);
    void callViewButtonPressed(int callId, int code, CallViewState state, QWidget* sender, bool justInfo);
    void setAudio(bool loudspeakerOn, bool microphoneOn);

    // The key pad's.
    bool keyPressed(const QString& key) override;
    void hideButtonPressed() override;

    // The contacts picker's, while "Add call" has it open: the picked number is called.
    bool contactPicked(const QVariant& contact, const QVariant& defaultCallItem);
    bool numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem);
    void pickerCancelled();

    void setButtonsVisibilityAnimated(bool animated);
    void setButtonsVisibilityNotAnimated();
    void calculateButtons();
    void animateHideMore();
    void animateHideKeyPad();
    // The key pad's layer over the call, and the bottom bar over the layer.
    void raiseKeyPad();
    void dismissInfoPopTip();

    QPushButton* button(const QString& name) const;
    QWidget* bottomBar() const { return bar; }
    QWidget* moreMenu() const { return more; }
    QPushButton* loudspeakerButton() const { return audioButton; }
    QPushButton* microphoneButton() const { return microButton; }
    bool keypadShown() const { return keypadLayer != nullptr; }
    KeyPad* keyPad() const { return keypad; }
    QString infoPopTipText() const;
    bool moreMenuOpen() const;
    CallTransferViewController* transferChooser() const { return transferView; }

    // The bottom bar's buttons, as their touch-up actions.
    void audioButtonTouched();
    void microButtonTouched();
    void endCallButtonPressed();
    void videoButtonPressed();
    void optionsButtonPressed();
    void keyboardButtonPressed();
    void mergeButtonPressed();
    void leftButtonPressed();
    void rightButtonPressed();
    void addButtonPressed();
    void transferButtonPressed();

private:
    void messagesButtonPressed();
    void attachmentsButtonPressed();
    void showInfoPopTip(const QString& key, QWidget* sender);
    void animateShowMore();
    void animateShowKeyPad();
    void actOnFront(int code);

    CallScreenParts& parts;
    QWidget* bar = nullptr;
    QWidget* more = nullptr;
    QHash<QString, QPushButton*> buttons;
    QPushButton* audioButton = nullptr;
    QPushButton* microButton = nullptr;
    QWidget* keypadLayer = nullptr;
    KeyPad* keypad = nullptr;
    QPointer<PopTip> infoPopTip;
    bool isAudio = true;
    bool isMicro = true;
    bool lastAdd = false;
    QPointer<CallTransferViewController> transferView;
};

} // namespace calling_ui

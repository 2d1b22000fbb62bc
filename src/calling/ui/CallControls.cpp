/*
 * Builds the call screen's bottom bar, the small menu above it and the loudspeaker and microphone
 * buttons, and turns presses into requests to the delegate held by the shared CallScreenParts. The
 * answer and end buttons go through callViewButtonPressed, where panelAction decides what a button
 * code means in the call's present state; hold, resume, recording and retry codes are understood
 * there too. Buttons are found by name in one map that buildControls fills, so it has to run
 * before the methods that look them up. setButtonsVisibilityNotAnimated swaps the ringing and
 * ordinary layouts, then calculateButtons sets what is enabled from the front call. The keypad and
 * the hint bubbles are made on demand and replaced when asked for again.
 */
#include "calling/ui/CallControls.h"

#include "calling/CallViewManager.h"
#include "calling/ContactsPicking.h"
#include "calling/ui/CallChatOverlay.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallTransferViewController.h"
#include "calling/ui/CallVideoScene.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/PopTip.h"
#include "core/Log.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/OffWindowAccessible.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"

#include <QPushButton>
#include <vector>

namespace calling_ui {

namespace {

using S = CallViewState;
using A = PanelAction;

// The buttons of a call under way (active or held).
std::optional<PanelAction> runningCallAction(CallViewState state, int code)
{
    // Hold is accepted for an active call alone and Resume for both held states, so ButtonHold on
    // a call in S::Hold matches nothing below and ends as nullopt.
    if (code == ButtonHold && state == S::Active)
        return A{A::Hold, "Hold"};
    if (code == ButtonResume && state != S::Active)
        return A{A::Resume, "Resume"};
    if (code == ButtonRecordOn)
        return A{A::StartRecording, "Record On"};
    if (code == ButtonRecordOff)
        return A{A::StopRecording, "Record Off"};
    if (code == ButtonEnd)
        return A{A::End, "End call"};
    return std::nullopt;
}

// A ringing call knows just these three codes; another one, ButtonHold for instance, yields
// nullopt, which callViewButtonPressed logs and drops.
std::optional<PanelAction> ringingCallAction(int code)
{
    if (code == ButtonEnd)
        return A{A::End, "End call"};
    if (code == ButtonAcceptAudio)
        return A{A::AcceptAudio, "Call Accepted"};
    if (code == ButtonAcceptVideo)
        return A{A::AcceptVideo, "Video Accepted"};
    return std::nullopt;
}

// The buttons of a call that is over: ended by the user, or ended, failed or not answered at the
// far end.
std::optional<PanelAction> overCallAction(CallViewState state, int code)
{
    // A call in S::Ended can only be closed. The other finished states also offer a retry, so
    // ButtonRetry gives nullopt here but Retry further down.
    if (state == S::Ended)
        return code == ButtonClose ? std::optional<PanelAction>(A{A::Cancel, "End call"}) : std::nullopt;
    if (code == ButtonRetry)
        return A{A::Retry, "Resume"};
    if (code == ButtonClose)
        return A{A::Cancel, "End call"};
    return std::nullopt;
}

} // namespace

CallControls::CallControls(CallScreenParts& screenParts)
    : parts(screenParts)
{
}

// Makes one 40 by 40 icon button and files it under its name for later lookup. The hint is a
// function, not a string, because it is asked at each press: pressed fires before clicked, so the
// bubble is worded from the state before the action changes it.
QPushButton* CallControls::makeButton(QWidget* parent, const QString& name, const QString& image, const QString& label,
                                      std::function<void()> up, std::function<QString()> hint)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(40, 40));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    b->setIcon(QPixmap::fromImage(CallImages::named(image)));
    b->setAccessibleName(label);
    b->setToolTip(label);
    // Tab can reach the button, but a mouse click does not move the focus to it.
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &QPushButton::clicked, this, [up = std::move(up)] { up(); });
    if (hint)
        connect(b, &QPushButton::pressed, this, [this, b, hint = std::move(hint)] { showInfoPopTip(hint(), b); });
    // The lookups elsewhere use these same names as string literals. QMap-style value() gives a
    // null pointer for an unknown name and most callers dereference it at once, so a rename has to
    // be made in both places.
    buttons.insert(name, b);
    return b;
}

void CallControls::buildControls(const QRect& bounds)
{
    bar = new QWidget(parts.root);
    bar->setObjectName(QStringLiteral("bottomBar"));
    // The bar's top is set at bounds.height(), so it starts just below the given area instead of
    // inside it.
    bar->setGeometry(0, bounds.height(), bounds.width(), 60);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(30, 30, 45));
    bar->setPalette(barPalette);
    struct Entry {
        const char* name;
        const char* image;
        const char* label;
        void (CallControls::*up)();
        std::function<QString()> hint;
    };
    const std::vector<Entry> barButtons{
        {"leftButton", "phone_icon_yellow", "Answer", &CallControls::leftButtonPressed, {}},
        {"keypadButton", "keypad_button", "Dialpad", &CallControls::keyboardButtonPressed,
         [] { return QStringLiteral("Dialpad"); }},
        {"mergeButton", "conference_B_small", "Conference", &CallControls::mergeButtonPressed,
         [] { return QStringLiteral("Conference"); }},
        {"endCallButton", "phone_off_icon_red", "End call", &CallControls::endCallButtonPressed,
         [] { return QStringLiteral("End call"); }},
        {"videoButton", "video_small", "Video", &CallControls::videoButtonPressed,
         [this] {
             // The wording names what the press will do, not the present state: with wantVideoByMe
             // set it reads Video Off. Without a front call it falls back to Video On.
             return parts.frontCall && parts.frontCall->wantVideoByMe ? QStringLiteral("Video Off")
                                                                      : QStringLiteral("Video On");
         }},
        {"optionsButton", "options_button", "Options", &CallControls::optionsButtonPressed,
         [] { return QStringLiteral("Options"); }},
        {"rightButton", "video_small", "Answer with video", &CallControls::rightButtonPressed, {}},
    };
    // Each button is centred in an equal share of the width. With a width of 320 and seven
    // buttons, step is 320 / 7 = 45 and the inset (45 - 40) / 2 = 2, so they stand at x = 2, 47,
    // 92 and so on up to 272.
    const int step = bounds.width() / int(barButtons.size());
    for (size_t i = 0; i < barButtons.size(); ++i) {
        const Entry& e = barButtons[i];
        auto* b = makeButton(
            bar, QString::fromLatin1(e.name), QString::fromLatin1(e.image), QString::fromLatin1(e.label),
            [this, up = e.up] { (this->*up)(); }, e.hint);
        b->move(int(i) * step + (step - 40) / 2, 10);
    }
    // The answer buttons start disabled as well as hidden, because setButtonsVisibilityNotAnimated
    // reads the left button's enabled state to learn which layout is up. Left enabled here, the
    // first ringing call would find nothing to switch.
    buttons.value(QStringLiteral("leftButton"))->setEnabled(false);
    buttons.value(QStringLiteral("leftButton"))->hide();
    buttons.value(QStringLiteral("rightButton"))->setEnabled(false);
    buttons.value(QStringLiteral("rightButton"))->hide();

    more = new QWidget(parts.root);
    more->setObjectName(QStringLiteral("bottomMoreMenu"));
    // Four rows of 48 plus 8 make a height of 200. In bounds 480 high the top is 480 - 60 - 192 -
    // 10 = 218 and the bottom 418, two pixels above the last 60 that the bar's height takes up. A
    // fifth entry needs both factors of 4 changed.
    more->setGeometry(bounds.width() - 60, bounds.height() - 60 - 4 * 48 - 10, 52, 4 * 48 + 8);
    more->setStyleSheet(QStringLiteral("background: rgba(40,40,60,230); border-radius: 7px;"));
    const std::vector<Entry> moreButtons{
        {"addButton", "add_call_button", "Add call", &CallControls::addButtonPressed,
         [] { return QStringLiteral("Add call"); }},
        {"transferButton", "transfer_button", "Transfer call", &CallControls::transferButtonPressed,
         [] { return QStringLiteral("Transfer call"); }},
        {"messagesButton", "messages_button", "Messages", &CallControls::messagesButtonPressed,
         [] { return QStringLiteral("Show Messages"); }},
        {"attachmentsButton", "attachments_button", "Attachments", &CallControls::attachmentsButtonPressed,
         [] { return QStringLiteral("Show Attachments"); }},
    };
    for (size_t i = 0; i < moreButtons.size(); ++i) {
        const Entry& e = moreButtons[i];
        std::function<void()> up = std::function<void()>([this, up = e.up] { (this->*up)(); });
        auto* b = makeButton(more, QString::fromLatin1(e.name), QString::fromLatin1(e.image),
                             QString::fromLatin1(e.label), up, e.hint);
        b->move(6, 6 + int(i) * 48);
    }
    // The menu is closed by its alpha and not by hide(); the alpha is also the only record of
    // whether it is open, read by moreMenuOpen and optionsButtonPressed.
    setAlpha(more, 0);

    audioButton = makeButton(
        parts.root, QStringLiteral("audioButton"), QStringLiteral("sound_on_small"), QStringLiteral("Loudspeaker"),
        [this] { audioButtonTouched(); },
        [this] { return isAudio ? QStringLiteral("Loudspeaker Off") : QStringLiteral("Loudspeaker On"); });
    microButton = makeButton(
        parts.root, QStringLiteral("microButton"), QStringLiteral("microphone_on_icon"), QStringLiteral("Microphone"),
        [this] { microButtonTouched(); },
        [this] { return isMicro ? QStringLiteral("Microphone Off") : QStringLiteral("Microphone On"); });
    const bool tablet = widgets::Environment::isTablet();
    audioButton->move(tablet ? 690 : 283, tablet ? 740 : 313);
    microButton->move(tablet ? 690 : 283, tablet ? 660 : 265);
    setAlpha(audioButton, 0);
    setAlpha(microButton, 0);
}

QPushButton* CallControls::button(const QString& name) const { return buttons.value(name); }

// Stores both switches and redraws their icons and spoken names. It does not tell the delegate, so
// it can be used to show a state that was decided elsewhere.
void CallControls::setAudio(bool loudspeakerOn, bool microphoneOn)
{
    // The two buttons are used below without a null check, so buildControls must have run by the
    // time this call returns.
    parts.manager.view();
    isAudio = loudspeakerOn;
    isMicro = microphoneOn;
    QIcon audio(QPixmap::fromImage(parts.manager.imageOfType(loudspeakerOn ? 23 : 22)));
    audioButton->setIcon(audio);
    audioButton->setAccessibleName(loudspeakerOn ? QStringLiteral("Loudspeaker on")
                                                 : QStringLiteral("Loudspeaker off"));
    QIcon micro(QPixmap::fromImage(parts.manager.imageOfType(microphoneOn ? 25 : 24)));
    microButton->setIcon(micro);
    microButton->setAccessibleName(microphoneOn ? QStringLiteral("Microphone on") : QStringLiteral("Microphone off"));
}

// Maps a button code to an operation and its hint text by call state. A call being dialled can
// only be ended, and a state not listed by name is treated as a finished call, so a new live state
// needs its own case here.
std::optional<PanelAction> CallControls::panelAction(CallViewState state, int code)
{
    switch (state) {
    case S::Active:
    case S::Hold:
    case S::RemoteHold: return runningCallAction(state, code);
    case S::Incoming: return ringingCallAction(code);
    case S::Calling:
        if (code == ButtonEnd)
            return PanelAction{PanelAction::End, "End call"};
        break;
    default: return overCallAction(state, code);
    }
    return std::nullopt;
}

// Looks the code up first and acts second, so a code that does not fit the state never gets to the
// delegate. With justInfo set the action's hint is shown at the sender and nothing is done to the
// call; that path works without a delegate too.
void CallControls::callViewButtonPressed(int callId, int code, CallViewState state, QWidget* sender, bool justInfo)
{
    LOGI("Button pressed in call %d (callState:%d button %d", callId, int(state), code);
    animateHideMore();
    const auto action = panelAction(state, code);
    if (!action) {
        LOGE("Unrecognized situation in call %d (callState:%d button %d)", callId, int(state), code);
        return;
    }
    if (justInfo) {
        showInfoPopTip(QString::fromLatin1(action->hint), sender);
        return;
    }
    auto* bridge = parts.delegate();
    if (!bridge)
        return;
    switch (action->operation) {
    case PanelAction::Hold: bridge->holdOnCall(callId); break;
    case PanelAction::Resume: bridge->resumeOnCall(callId); break;
    case PanelAction::StartRecording: bridge->startRecordingOnCall(callId); break;
    case PanelAction::StopRecording: bridge->stopRecordindOnCall(callId); break;
    case PanelAction::End: bridge->endOnCall(callId); break;
    // The flag carries the choice between the two answers: false for audio alone, true for video.
    case PanelAction::AcceptAudio: bridge->receiveOnCall(callId, false); break;
    case PanelAction::AcceptVideo: bridge->receiveOnCall(callId, true); break;
    case PanelAction::Cancel: bridge->cancelOnCall(callId); break;
    case PanelAction::Retry: bridge->retryOnCall(callId); break;
    }
}

// Hands one typed key to the delegate for the front call. The result is false on every path, even
// when the key was handed over, since the pad is only updated from the callback.
bool CallControls::keyPressed(const QString& key)
{
    if (!parts.frontCall || !parts.delegate() || key.isEmpty())
        return false;
    // The pad shows a key once it went out in a way the call's account allows, not at the press.
    const QPointer<KeyPad> pad = keypad;
    // Only the first character is sent, as Latin-1, and one with no Latin-1 form becomes 0. The
    // callback may run after the keypad was closed, so it holds a guarded pointer that turns null
    // when the pad is deleted.
    parts.delegate()->key(key.at(0).toLatin1(), parts.frontCall->view->callId(), [pad, key](bool sent) {
        if (pad && sent)
            pad->addKey(key);
    });
    return false;
}

void CallControls::hideButtonPressed() { animateHideKeyPad(); }

// Presses a button code on the front call as if it came from its panel, with the state read at
// that moment. A code that no longer suits the state, such as an accept after the ringing stopped,
// is therefore refused by panelAction.
void CallControls::actOnFront(int code)
{
    if (!parts.frontCall)
        return;
    CallView* panel = parts.frontCall->view;
    callViewButtonPressed(panel->callId(), code, panel->callState(), buttons.value(QStringLiteral("endCallButton")),
                          false);
}

void CallControls::audioButtonTouched()
{
    animateHideMore();
    // The flag is flipped before the delegate hears of it, so the delegate gets the new state, and
    // setAudio then redraws from the same value. The flip and the redraw happen without a delegate
    // as well.
    isAudio = !isAudio;
    if (parts.delegate())
        parts.delegate()->speakerStateChangedTo(isAudio);
    setAudio(isAudio, isMicro);
}

void CallControls::microButtonTouched()
{
    animateHideMore();
    isMicro = !isMicro;
    if (parts.delegate())
        parts.delegate()->microphoneStateChangedTo(isMicro);
    setAudio(isAudio, isMicro);
}

void CallControls::endCallButtonPressed()
{
    animateHideMore();
    if (!parts.frontCall)
        return;
    // Leans on the order of CallViewState: the five live states that panelAction lets ButtonEnd
    // finish must not come after S::Calling, and the finished ones, which know ButtonClose
    // instead, must come after it. Reordering the enum would make the end button send a code that
    // panelAction rejects.
    actOnFront(int(parts.frontCall->view->callState()) <= int(S::Calling) ? ButtonEnd : ButtonClose);
}

void CallControls::videoButtonPressed()
{
    LOGV("********** videoButtonPressed");
    if (!parts.frontCall)
        return;
    // The wish is stored on the front call before the delegate is told, and calculateButtons
    // afterwards colours the button from it.
    parts.frontCall->wantVideoByMe = !parts.frontCall->wantVideoByMe;
    if (parts.delegate())
        parts.delegate()->videoChangedOnCall(parts.frontCall->view->callId(), parts.frontCall->wantVideoByMe);
    calculateButtons();
}

void CallControls::optionsButtonPressed()
{
    if (alphaOf(more) >= 0.01)
        animateHideMore();
    else
        animateShowMore();
}

void CallControls::addButtonPressed()
{
    animateHideMore();
    // Marks the coming pick as one for a new call. numberPicked adds a call only while this is
    // set, and the transfer button and a cancelled picker clear it.
    lastAdd = true;
    const auto picker = calling::ContactsPicker::installed();
    if (!picker) {
        LOGW("No contacts picker: no call can be added from the call screen");
        return;
    }
    picker->present(&parts.manager);
}

// Choosing a contact is accepted as it is; the call is added only when numberPicked follows.
bool CallControls::contactPicked(const QVariant&, const QVariant&) { return true; }

// Closes the picker whatever the pick was for, then adds a call if the add button started it. The
// contact and the call item are passed on, and the middle argument is unused.
bool CallControls::numberPicked(const QVariant& contact, const QVariant&, const QVariant& callItem)
{
    const auto picker = calling::ContactsPicker::installed();
    if (picker)
        picker->dismiss();
    if (!lastAdd)
        return true;
    // Cleared before the delegate is called, so a second pick reported during or after that call
    // does not add another one.
    lastAdd = false;
    if (auto* bridge = parts.delegate())
        bridge->addNewCallForContact(contact, callItem);
    return true;
}

void CallControls::pickerCancelled() { lastAdd = false; }

void CallControls::transferButtonPressed()
{
    animateHideMore();
    lastAdd = false;
    if (!parts.frontCall || !parts.delegate())
        return;
    auto* chooser = new CallTransferViewController();
    chooser->setDelegate(parts.delegate());
    // The chooser gets the id of the call in front at the press, so a later change of the front
    // call does not alter which call it was opened for.
    chooser->setCallId(parts.frontCall->view->callId());
    transferView = chooser;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(chooser);
    else
        LOGW("No navigation shell: the transfer chooser is not shown");
}

void CallControls::keyboardButtonPressed()
{
    animateHideMore();
    if (parts.frontCall && parts.frontCall->view->callState() == S::Active)
        animateShowKeyPad();
}

// Joins or leaves a conference, and the first matching branch wins. With two ordinary calls, the
// front one active and no conference, the first three tests fail and the count of 2 starts a
// conference. Once two calls are in it, a third active call in front is added to it, and pressing
// again on that call, now marked inConference, takes the conferenceEndFromCall branch.
void CallControls::mergeButtonPressed()
{
    animateHideMore();
    auto* bridge = parts.delegate();
    if (parts.frontCall && bridge) {
        const int id = parts.frontCall->view->callId();
        if (parts.frontCall->inConference)
            bridge->conferenceEndFromCall(id);
        else if (!CallScreenParts::callIsActiveOrHold(parts.frontCall->view))
            ;
        else if (parts.conferenceCalls.size() >= 2)
            bridge->addCallToConference(id);
        else if (parts.countOfNonConferenceActiveOrHold() >= 2)
            bridge->conferenceStartFromCall(id);
    }
    calculateButtons();
}

void CallControls::leftButtonPressed() { actOnFront(ButtonAcceptAudio); }

void CallControls::rightButtonPressed() { actOnFront(ButtonAcceptVideo); }

// The animation flag is ignored and the layout changes at once.
void CallControls::setButtonsVisibilityAnimated(bool) { setButtonsVisibilityNotAnimated(); }

// Puts up the ringing or the ordinary set of buttons. The left button's enabled state serves as
// the memory of which set is up, so the swap runs only on a change while calculateButtons runs
// every time.
void CallControls::setButtonsVisibilityNotAnimated()
{
    // The buttons are descendants of root and are destroyed with it, so without root the pointers
    // in the map must not be touched.
    if (!parts.root)
        return;
    QPushButton* left = buttons.value(QStringLiteral("leftButton"));
    QPushButton* right = buttons.value(QStringLiteral("rightButton"));
    const QStringList others{"messagesButton", "attachmentsButton", "videoButton", "optionsButton"};
    // Beside Answer the end button declines the ringing call, and says so.
    const bool ringing = parts.frontCall && parts.frontCall->view->callState() == S::Incoming;
    QPushButton* end = buttons.value(QStringLiteral("endCallButton"));
    end->setAccessibleName(ringing ? QStringLiteral("Decline") : QStringLiteral("End call"));
    end->setToolTip(end->accessibleName());
    if (ringing) {
        if (!left->isEnabled()) {
            left->setEnabled(true);
            left->show();
            // Answering with video is offered only if the call has it; this is read once, when the
            // ringing layout goes up.
            const bool video = parts.frontCall->view->videoAvaible();
            right->setEnabled(video);
            right->setVisible(video);
            for (const QString& name : others) {
                buttons.value(name)->setEnabled(false);
                buttons.value(name)->hide();
            }
        }
        calculateButtons();
    } else {
        if (left->isEnabled()) {
            left->setEnabled(false);
            left->hide();
            right->setEnabled(false);
            right->hide();
            for (const char* name : {"messagesButton", "attachmentsButton", "optionsButton"}) {
                buttons.value(QString::fromLatin1(name))->setEnabled(true);
                buttons.value(QString::fromLatin1(name))->show();
            }
            buttons.value(QStringLiteral("videoButton"))->show();
            buttons.value(QStringLiteral("videoButton"))->setEnabled(callScreenSetting("videoCall").toBool());
        }
        // Has the last word on the enabled states set just above: messages, attachments and video
        // may be switched off again here, for example video while the call is not active.
        calculateButtons();
    }
}

// Recomputes the buttons' state from the front call and the conference list, keeping nothing from
// the previous run. Call it after changing wantVideoByMe, conference membership or the call's
// state, or the bar keeps its old look.
void CallControls::calculateButtons()
{
    if (!parts.root)
        return;
    const bool active = parts.frontCall && parts.frontCall->view->callState() == S::Active;
    QPushButton* merge = buttons.value(QStringLiteral("mergeButton"));
    const bool inConference = parts.frontCall && parts.frontCall->inConference;
    merge->setIcon(QPixmap::fromImage(
        CallImages::named(inConference ? QStringLiteral("conference_A_small") : QStringLiteral("conference_B_small"))));
    merge->setProperty("picture",
                       inConference ? QStringLiteral("conference_A_small") : QStringLiteral("conference_B_small"));
    // A call in a conference can always use the button, to leave it. Otherwise it needs a
    // conference to join or two calls to start one: a single ordinary call with no conference
    // leaves it disabled.
    merge->setEnabled(inConference || !parts.conferenceCalls.empty() || parts.countOfNonConferenceActiveOrHold() >= 2);
    buttons.value(QStringLiteral("transferButton"))->setEnabled(active);
    buttons.value(QStringLiteral("keypadButton"))->setEnabled(active);
    // The value 1 allows messages, 2 attachments and 3 both, so with 2 the messages button is off
    // and the attachments button on. Without a front call the value is 0 and both are off.
    const int messages = parts.frontCall ? parts.frontCall->messagesPosibility : 0;
    buttons.value(QStringLiteral("messagesButton"))->setEnabled(messages == 1 || messages == 3);
    buttons.value(QStringLiteral("attachmentsButton"))->setEnabled(messages == 2 || messages == 3);
    QPushButton* video = buttons.value(QStringLiteral("videoButton"));
    QString look = QStringLiteral("transparent");
    if (!active) {
        video->setEnabled(false);
    } else {
        video->setEnabled(callScreenSetting("videoCall").toBool());
        // The order sets the priority. A visible video scene needs no colour, and wantVideo comes
        // before wantVideoByMe, so a call with both set and no scene shows red, not green. The
        // front call is known to exist here because active implies it.
        if (parts.video->videoSceneShown())
            look = QStringLiteral("transparent");
        else if (parts.frontCall->wantVideo)
            look = QStringLiteral("rgba(255,0,0,178)");
        else if (parts.frontCall->wantVideoByMe)
            look = QStringLiteral("rgba(0,128,0,128)");
    }
    video->setProperty("look", look);
    video->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 20px; background: %1; }").arg(look));
}

// Shows one hint at a time: an earlier one is dismissed first. The text is a key that is
// translated here, so callers pass the untranslated English words. The host is the sender's
// parent, or root if it has none.
void CallControls::showInfoPopTip(const QString& key, QWidget* sender)
{
    if (infoPopTip)
        infoPopTip->dismiss();
    QWidget* host = sender && sender->parentWidget() ? sender->parentWidget() : parts.root.data();
    infoPopTip = new PopTip(widgets::localized(key.toUtf8().constData()), host);
    infoPopTip->presentPointingAt(sender);
    infoPopTip->startTimer();
}

// Gives an empty string both when there is no hint and when the last one is already hidden.
QString CallControls::infoPopTipText() const
{
    return infoPopTip && !infoPopTip->isHidden() ? infoPopTip->text() : QString();
}

bool CallControls::moreMenuOpen() const { return more && alphaOf(more) >= 0.01; }

void CallControls::animateShowMore()
{
    setAlpha(more, 1);
    more->raise();
}

// Tolerates a menu that is not built yet, since callViewButtonPressed calls it before anything
// else is checked.
void CallControls::animateHideMore()
{
    if (more && alphaOf(more) > 0.001)
        setAlpha(more, 0);
}

void CallControls::animateShowKeyPad()
{
    // Deleting the old layer takes its pad along, so opening twice never stacks two pads; deleting
    // null is harmless on the first opening.
    delete keypadLayer;
    keypadLayer = new QWidget(parts.root);
    keypadLayer->setGeometry(parts.root->rect());
    keypadLayer->setStyleSheet(QStringLiteral("background: rgba(255,255,255,128);"));
    // The layer takes every click and key over the call: what it veils is out of a screen
    // reader's sight and of Tab's reach while it is up.
    widgets::setCoversSiblings(keypadLayer, true);
    const bool tablet = widgets::Environment::isTablet();
    // The pad stands on the bottom bar, which stays over the layer: End call is in sight and at
    // hand while the keys are typed.
    const int padHeight = tablet ? 660 : 350;
    // The pad's lower edge meets the bar's height. On a phone root 480 high with the 60 high bar
    // the top is 480 - 60 - 350 = 70, and the pad ends at 420.
    const QRect frame(tablet ? 60 : 10, parts.root->height() - bar->height() - padHeight, tablet ? 648 : 300,
                      padHeight);
    keypad = new KeyPad(frame, keypadLayer);
    keypad->setStyleSheet(QString());
    keypad->setBottomHideButton(true);
    // From here the pad's keys arrive at keyPressed and its hide button at hideButtonPressed.
    keypad->setDelagate(this);
    keypad->reloadAnimated();
    keypadLayer->show();
    raiseKeyPad();
}

void CallControls::raiseKeyPad()
{
    if (!keypadLayer)
        return;
    // The order matters: the layer goes over the whole call screen first and the bar over the
    // layer second. The other way round the layer would cover the end button. Anything else raised
    // later has to be followed by this call.
    keypadLayer->raise();
    bar->raise();
}

void CallControls::animateHideKeyPad()
{
    if (!keypadLayer)
        return;
    keypadLayer->hide();
    // Deletion waits for the event loop because the pad's own hide button leads here, and deleting
    // the pad inside its own handler would pull it away from running code. It is hidden first so
    // that it vanishes at once, and both pointers are cleared so that a second call does nothing.
    keypadLayer->deleteLater();
    keypadLayer = nullptr;
    keypad = nullptr;
}

void CallControls::messagesButtonPressed() { parts.chat->messagesButtonPressed(); }

void CallControls::attachmentsButtonPressed() { parts.chat->attachmentsButtonPressed(); }

void CallControls::dismissInfoPopTip()
{
    if (infoPopTip)
        infoPopTip->dismiss();
}

} // namespace calling_ui

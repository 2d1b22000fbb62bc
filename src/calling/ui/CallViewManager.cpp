#include "calling/ui/CallViewManager.h"

#include "calling/ui/CallImages.h"
#include "calling/ui/CallQualityMeter.h"
#include "calling/ui/CallTransferViewController.h"
#include "calling/ui/PopTip.h"
#include "calling/ui/StatsViewController.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "media/AppSounds.h"
#include "sip/SIP.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/ConversationTableView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/MessageBar.h"
#include "widgets/OffWindowAccessible.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"
#include "widgets/WindowFront.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <algorithm>

namespace calling_ui {

namespace {

using S = CallViewState;

int pictureSize() { return widgets::Environment::isTablet() ? 260 : 130; }

const QHash<int, QString>& imageNames()
{
    static const QHash<int, QString> names{
        {20, "phone_off_icon_red"},  {21, "phone_off_icon_red"}, {22, "sound_off_small"},    {23, "sound_on_small"},
        {24, "microphone_off_icon"}, {25, "microphone_on_icon"}, {26, "phone_icon_yellow"},  {27, "phone_icon_yellow"},
        {28, "video_small"},         {48, "video_active_small"}, {29, "pause_icon"},         {30, "pause_icon_active"},
        {31, "record_icon_active"},  {32, "record_icon_active"}, {33, "record_icon_active"}, {34, "record_icon_active"},
        {35, "record_icon"},
    };
    return names;
}

} // namespace

int CallViewManager::duration(int ms) { return widgets::Environment::animationDuration() > 0 ? ms : 0; }

CallViewManager::CallViewManager()
    : parts(*this)
    , statistics(parts)
    , chat(parts)
    , video(parts)
{
    parts.statistics = &statistics;
    parts.chat = &chat;
    parts.video = &video;
}

CallViewManager::~CallViewManager()
{
    video.stopTimer();
    statistics.releaseScreens();
    // A presenter that still shows the screen gives it back first.
    if (parts.root && !parts.root->parent())
        delete parts.root.data();
}

QImage CallViewManager::imageOfType(int code)
{
    const auto& names = imageNames();
    auto it = names.find(code);
    if (it == names.end() && code >= 40)
        it = names.find(code - 20);
    if (it == names.end())
        return {};
    return CallImages::named(it.value());
}

QWidget* CallViewManager::view()
{
    if (!parts.root)
        buildView();
    return parts.root;
}

void CallViewManager::buildView()
{
    LOGV("New viewDidLoad");
    const QRect bounds(QPoint(0, 0), widgets::Environment::keyWindowBounds().size());
    parts.root = new QWidget();
    // Its bars and menus wait outside the screen's edges until they slide in.
    widgets::reportOffWindowAsHidden(parts.root);
    parts.root->setObjectName(QStringLiteral("CallViewManager"));
    parts.root->setAccessibleName(QStringLiteral("Calls"));
    parts.root->resize(bounds.size());
    parts.root->setAutoFillBackground(true);
    QPalette palette = parts.root->palette();
    palette.setColor(QPalette::Window, QColor(10, 12, 20));
    parts.root->setPalette(palette);

    auto* picture = new QLabel(parts.root);
    picture->setPixmap(QPixmap::fromImage(CallImages::named(QStringLiteral("call_screen_background"))));
    picture->setScaledContents(true);
    picture->setGeometry(bounds);
    background = picture;
    setAlpha(background, 0.6);

    video.buildScene(bounds);
    background->installEventFilter(&video);

    panels = new QWidget(parts.root);
    panels->setGeometry(bounds);
    panels->installEventFilter(this);
    conferenceTopView = new QWidget(panels);
    conferenceFrontView = new QWidget(panels);
    for (QWidget* backdrop : {conferenceTopView, conferenceFrontView}) {
        backdrop->setStyleSheet(QStringLiteral("background: rgb(120,140,200); border-radius: 7px;"));
        setAlpha(backdrop, 0);
    }

    const auto makeButton = [this](QWidget* parent, const QString& name, const QString& image, const QString& label,
                                   std::function<void()> up, std::function<QString()> hint) {
        auto* b = new QPushButton(parent);
        b->setObjectName(name);
        b->setFlat(true);
        b->setFixedSize(40, 40);
        b->setIconSize(QSize(40, 40));
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        b->setIcon(QPixmap::fromImage(CallImages::named(image)));
        b->setAccessibleName(label);
        b->setToolTip(label);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, [up = std::move(up)] { up(); });
        if (hint)
            connect(b, &QPushButton::pressed, this, [this, b, hint = std::move(hint)] { showInfoPopTip(hint(), b); });
        buttons.insert(name, b);
        return b;
    };

    bar = new QWidget(parts.root);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setGeometry(0, bounds.height(), bounds.width(), 60);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(30, 30, 45));
    bar->setPalette(barPalette);
    struct Entry {
        const char* name;
        const char* image;
        const char* label;
        void (CallViewManager::*up)();
        std::function<QString()> hint;
    };
    const std::vector<Entry> barButtons{
        {"leftButton", "phone_icon_yellow", "Answer", &CallViewManager::leftButtonPressed, {}},
        {"keypadButton", "keypad_button", "Dialpad", &CallViewManager::keyboardButtonPressed,
         [] { return QStringLiteral("Dialpad"); }},
        {"mergeButton", "conference_B_small", "Conference", &CallViewManager::mergeButtonPressed,
         [] { return QStringLiteral("Conference"); }},
        {"endCallButton", "phone_off_icon_red", "End call", &CallViewManager::endCallButtonPressed,
         [] { return QStringLiteral("End call"); }},
        {"videoButton", "video_small", "Video", &CallViewManager::videoButtonPressed,
         [this] {
             return parts.frontCall && parts.frontCall->wantVideoByMe ? QStringLiteral("Video Off")
                                                                      : QStringLiteral("Video On");
         }},
        {"optionsButton", "options_button", "Options", &CallViewManager::optionsButtonPressed,
         [] { return QStringLiteral("Options"); }},
        {"rightButton", "video_small", "Answer with video", &CallViewManager::rightButtonPressed, {}},
    };
    const int step = bounds.width() / int(barButtons.size());
    for (size_t i = 0; i < barButtons.size(); ++i) {
        const Entry& e = barButtons[i];
        auto* b = makeButton(
            bar, QString::fromLatin1(e.name), QString::fromLatin1(e.image), QString::fromLatin1(e.label),
            [this, up = e.up] { (this->*up)(); }, e.hint);
        b->move(int(i) * step + (step - 40) / 2, 10);
    }
    buttons.value(QStringLiteral("leftButton"))->setEnabled(false);
    buttons.value(QStringLiteral("leftButton"))->hide();
    buttons.value(QStringLiteral("rightButton"))->setEnabled(false);
    buttons.value(QStringLiteral("rightButton"))->hide();

    more = new QWidget(parts.root);
    more->setObjectName(QStringLiteral("bottomMoreMenu"));
    more->setGeometry(bounds.width() - 60, bounds.height() - 60 - 4 * 48 - 10, 52, 4 * 48 + 8);
    more->setStyleSheet(QStringLiteral("background: rgba(40,40,60,230); border-radius: 7px;"));
    const std::vector<Entry> moreButtons{
        {"addButton", "add_call_button", "Add call", &CallViewManager::addButtonPressed,
         [] { return QStringLiteral("Add call"); }},
        {"transferButton", "transfer_button", "Transfer call", &CallViewManager::transferButtonPressed,
         [] { return QStringLiteral("Transfer call"); }},
        {"messagesButton", "messages_button", "Messages", &CallViewManager::messagesButtonPressed,
         [] { return QStringLiteral("Show Messages"); }},
        {"attachmentsButton", "attachments_button", "Attachments", &CallViewManager::attachmentsButtonPressed,
         [] { return QStringLiteral("Show Attachments"); }},
    };
    for (size_t i = 0; i < moreButtons.size(); ++i) {
        const Entry& e = moreButtons[i];
        std::function<void()> up = std::function<void()>([this, up = e.up] { (this->*up)(); });
        auto* b = makeButton(more, QString::fromLatin1(e.name), QString::fromLatin1(e.image),
                             QString::fromLatin1(e.label), up, e.hint);
        b->move(6, 6 + int(i) * 48);
    }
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

    statistics.buildIndicator(makeButton);
    setAudio(true, true);
    for (const auto& item : parts.nonConferenceCalls)
        item->view->recalculateButtonsVisible();
    // Esc closes what is open over the calls (the Options menu, the key pad); with nothing open
    // it goes back to the pages, and the window offers the way back to the calls.
    widgets::closeOnEscape(parts.root, [this] { escapePressed(); });
    parts.root->setFocusPolicy(Qt::StrongFocus);
    LOGV("New viewDidLoad End");
}

QPushButton* CallViewManager::button(const QString& name) const { return buttons.value(name); }

// ---- the calls ------------------------------------------------------------------------------

CallView* CallViewManager::callForId(int callId) const
{
    const auto item = parts.callItemForId(callId);
    return item ? item->view : nullptr;
}

CallView* CallViewManager::frontCallView() const { return parts.frontCall ? parts.frontCall->view : nullptr; }

QList<int> CallViewManager::nonConferenceIds() const
{
    QList<int> ids;
    for (const auto& item : parts.nonConferenceCalls)
        ids << item->view->callId();
    return ids;
}

QList<int> CallViewManager::conferenceIds() const
{
    QList<int> ids;
    for (const auto& item : parts.conferenceCalls)
        ids << item->view->callId();
    return ids;
}

void CallViewManager::playSound()
{
    const QString file = sip::SIP::bundleSound(QStringLiteral("beepbeep1s"));
    if (!file.isEmpty())
        media::AppSounds::playShortSound(file);
}

void CallViewManager::bringIncomingCallToFront()
{
    // Before the first presentation the screen is in no window yet: present() brings it then.
    if (!parts.root || parts.root->isWindow())
        return;
    const bool incoming = std::any_of(parts.nonConferenceCalls.begin(), parts.nonConferenceCalls.end(),
                                      [](const CallItemRef& item) { return item->view->callState() == S::Incoming; });
    if (incoming)
        widgets::bringWindowToFront(parts.root);
}

void CallViewManager::addCall(int callId, CallViewState state, const QString& personLabel, const QVariant& personImage,
                              bool video)
{
    core::assertGuiThread("CallViewManager::addCall");
    LOGI("Add call with uid %d and person %@ to ui", callId, personLabel);
    view();
    toldRemoved = false;
    auto item = std::make_shared<CallItem>();
    item->view = new CallView(state, callId, this, personLabel, personImage.value<QImage>(), panels);
    item->view->setButtonsDelegate(this);
    item->view->setIsFront(false);
    item->view->setVideoAvaible(video);
    const QSize size = CallView::stackedSize();
    if (parts.mode == 0) {
        parts.nonConferenceCalls.insert(parts.nonConferenceCalls.begin(), item);
        item->view->setIsFullMode(false);
        item->view->move((parts.root->width() - size.width()) / 2, -size.height());
        scrollYOffset = 0;
        setAlpha(background, 0.6);
    } else {
        parts.nonConferenceCalls.push_back(item);
        item->view->setIsFullMode(true);
        item->view->layoutThumbnail();
        item->view->move(parts.root->width() + 10, 25);
        if (state == S::Incoming)
            addShakingAnimationIfNeed(item->view);
    }
    item->view->show();
    raiseKeyPad();
    relocateCallViews(duration(800));
    if (parts.mode == 2 && (state == S::Calling || ringsOverFront(item)))
        makeCallFront(callId);
    if (state == S::Incoming)
        bringIncomingCallToFront();
}

bool CallViewManager::ringsOverFront(const CallItemRef& item) const
{
    // A call that rings during another one (or after one that ended and is still shown) comes to
    // the front with its own Answer and Decline; only a call that rings itself keeps the front,
    // the second ringing one waiting in the strip.
    return parts.mode == 2 && item != parts.frontCall && item->view->callState() == S::Incoming
        && (!parts.frontCall || parts.frontCall->view->callState() != S::Incoming);
}

void CallViewManager::callStateChanged(int callId, CallViewState state) { callStateChanged(callId, state, 0); }

void CallViewManager::callStateChangedWithVideo(int callId, CallViewState state, bool video)
{
    const auto item = parts.callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    LOGI("Call State Changed With Video. Call=%d oldState=%d newState=%d", callId, int(item->view->callState()),
         int(state));
    if (callRunning(state)) {
        LOGE("Cannot change video if state is active or hold");
        return;
    }
    item->view->setVideoAvaible(video);
    callStateChanged(callId, state);
}

void CallViewManager::callStateChanged(int callId, CallViewState state, qint64 lastStatus)
{
    core::assertGuiThread("CallViewManager::callStateChanged");
    const auto item = parts.callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    CallView* panel = item->view;
    const S old = panel->callState();
    LOGI("Call State Changed. Call=%d oldState=%d newState=%d", callId, int(old), int(state));
    if (state != S::Incoming)
        removeShakingAnimation(panel);
    if (parts.mode == 0 && state == S::Active) {
        // The first answered call: full mode with it in front, its time from zero.
        panel->setCallState(S::Active);
        panel->startTimer();
        makeCallFront(callId);
        return;
    }
    switch (state) {
    case S::Active:
        if (!callRunning(old))
            panel->startTimer();
        if (parts.frontCall == item)
            panel->callTime()->show();
        break;
    case S::RemoteHold: playSound(); break;
    case S::Incoming:
        setAlpha(panel, 1);
        if (parts.frontCall != item && parts.mode == 2)
            addShakingAnimationIfNeed(panel);
        break;
    case S::Ended:
        panel->setCallState(S::Ended);
        removeCall(callId);
        if (callRunning(old))
            panel->stopTimer();
        break;
    case S::RemoteEnded:
    case S::Failed:
    case S::Busy:
    case S::NotAnswered:
    case S::PaymentRequired:
        if (callRunning(old))
            panel->stopTimer();
        break;
    default: break;
    }
    // A failed call shows its status once, however often the failure is reported.
    if (state == S::Failed)
        panel->setFailureCode(lastStatus);
    panel->setCallState(state);
    if (parts.mode == 2 && parts.frontCall == item)
        placeFront(item, 0);
    setButtonsVisibilityAnimated(true);
    // A panel that rings again (an ended call's panel taken over by the peer's new call) comes to
    // the front as a new call does; a repeated report of the ringing leaves the user's choice.
    if (old != S::Incoming && ringsOverFront(item))
        makeCallFront(callId);
    video.calculateVideoViewOnFront();
}

void CallViewManager::setFront(const CallItemRef& item)
{
    if (parts.frontCall) {
        parts.frontCall->frontState = 0;
        parts.frontCall->view->setIsFront(false);
    }
    parts.frontCall = item;
    if (item) {
        item->frontState = 2;
        item->view->setIsFront(true);
        removeShakingAnimation(item->view);
    }
}

void CallViewManager::makeCallFront(int callId)
{
    LOGI("Make call %d to be front", callId);
    view();
    animateHideMore();
    if (parts.frontCall && parts.frontCall->view->callId() == callId)
        return;
    if (parts.mode == 1) {
        LOGE("Fullmode 1 in makeCallFront");
        return;
    }
    const auto item = parts.callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    if (parts.mode == 0) {
        for (const auto& other : parts.nonConferenceCalls) {
            other->view->setIsFullMode(true);
            if (other->view->callState() == S::Incoming && other != item)
                addShakingAnimationIfNeed(other->view);
        }
        setFront(item);
        parts.mode = 2;
        scrollXOffset = 0;
        scrollYOffset = 0;
        setButtonsVisibilityNotAnimated();
        // Into full mode: the background, the bar and the front's own buttons come in.
        setAlpha(background, 1);
        moveTo(bar, QRect(0, parts.root->height() - 60, parts.root->width(), 60), duration(1500));
        setAlpha(audioButton, 1);
        setAlpha(microButton, 1);
        relocateCallViews(duration(1500));
    } else {
        setFront(item);
        relocateCallViews(duration(750));
        setButtonsVisibilityAnimated(true);
    }
    video.calculateVideoViewOnFront();
}

void CallViewManager::removeCall(int callId)
{
    view();
    if (parts.frontCall && video.videoSceneShown())
        video.removeVideoViewOnCall(callId);
    if (infoPopTip)
        infoPopTip->dismiss();
    bool moved = false;
    for (auto* list : {&parts.nonConferenceCalls, &parts.conferenceCalls}) {
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->view->callId() == callId) {
                LOGI("Call with uid %d marked to remove from ui", callId);
                parts.callToRemove.push_back(*it);
                it = list->erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
    }
    if (!moved)
        return;
    chat.messagesManager().removeMessagesForCallId(callId);
    statistics.callRemoved(callId);
    const bool wasFront = parts.frontCall && parts.frontCall->view->callId() == callId;
    if (wasFront) {
        parts.frontCall->frontState = 0;
        parts.frontCall->view->setIsFront(false);
        parts.frontCall = nullptr;
        if (parts.mode == 2)
            chooseFrontAfterRemoval();
    }
    fitOffset();
    relocateCallViews(duration(800));
    if (wasFront) {
        animateHideMore();
        setButtonsVisibilityAnimated(true);
        video.calculateVideoViewOnFront();
    }
}

void CallViewManager::chooseFrontAfterRemoval()
{
    // The member, else the call, with the lowest state: active before held before ringing.
    const auto lowest = [](const std::vector<CallItemRef>& list) -> CallItemRef {
        CallItemRef best;
        for (const auto& item : list)
            if (!best || int(item->view->callState()) < int(best->view->callState()))
                best = item;
        return best;
    };
    CallItemRef next = lowest(parts.conferenceCalls);
    if (!next)
        next = lowest(parts.nonConferenceCalls);
    if (next)
        setFront(next);
}

void CallViewManager::allCallsEnded()
{
    view();
    if (parts.mode == 2)
        bar->move(0, parts.root->height());
    setAlpha(background, 0);
    setAlpha(more, 0);
    setAlpha(microButton, 0);
    setAlpha(audioButton, 0);
    scrollXOffset = 0;
    scrollYOffset = 0;
    parts.mode = 0;
    const bool tablet = widgets::Environment::isTablet();
    audioButton->setParent(parts.root);
    microButton->setParent(parts.root);
    audioButton->move(tablet ? 690 : 283, tablet ? 740 : 313);
    microButton->move(tablet ? 690 : 283, tablet ? 660 : 265);
    statistics.resetIndicator();
    // Whatever the bridge still had is gone with it.
    for (auto* list : {&parts.nonConferenceCalls, &parts.conferenceCalls, &parts.callToRemove}) {
        for (const auto& item : *list)
            delete item->view;
        list->clear();
    }
    parts.frontCall = nullptr;
    chat.callsEnded();
    if (keypadLayer)
        animateHideKeyPad();
    video.callsEnded();
}

std::optional<int> CallViewManager::canAutomaticAnswerIncomingCall()
{
    if (parts.mode == 2)
        return parts.frontCall && parts.frontCall->view->callState() == S::Incoming ? parts.frontCall->view->callId()
                                                                                    : -1;
    if (parts.nonConferenceCalls.size() == 1 && parts.nonConferenceCalls.front()->view->callState() == S::Incoming)
        return parts.nonConferenceCalls.front()->view->callId();
    return -1;
}

void CallViewManager::setAudio(bool loudspeakerOn, bool microphoneOn)
{
    view();
    isAudio = loudspeakerOn;
    isMicro = microphoneOn;
    QIcon audio(QPixmap::fromImage(imageOfType(loudspeakerOn ? 23 : 22)));
    audioButton->setIcon(audio);
    audioButton->setAccessibleName(loudspeakerOn ? QStringLiteral("Loudspeaker on")
                                                 : QStringLiteral("Loudspeaker off"));
    QIcon micro(QPixmap::fromImage(imageOfType(microphoneOn ? 25 : 24)));
    microButton->setIcon(micro);
    microButton->setAccessibleName(microphoneOn ? QStringLiteral("Microphone on") : QStringLiteral("Microphone off"));
}

void CallViewManager::startRecordingOnCall(int callId)
{
    if (CallView* panel = callForId(callId))
        panel->setIsRecording(true);
}

void CallViewManager::stopRecordingOnCall(int callId)
{
    if (CallView* panel = callForId(callId))
        panel->setIsRecording(false);
}

void CallViewManager::replacePersonImage(const QVariant& picture, int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item)
        return;
    const QPointer<CallView> panel = item->view;
    const QImage image = picture.value<QImage>();
    QMetaObject::invokeMethod(
        this,
        [panel, image] {
            if (panel)
                panel->setCallPersonUIImage(image);
        },
        Qt::QueuedConnection);
}

void CallViewManager::setMessagesPosibility(calling::MessagesPossibility possibility, int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item) {
        // The bridge may still report on a panel that has just gone.
        LOGW("Item %d not exists in setMessagesPosibility", callId);
        return;
    }
    item->messagesPosibility = int(possibility);
    if (item == parts.frontCall)
        calculateButtons();
}

void CallViewManager::watchStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    statistics.watchStats(callId, call);
}

void CallViewManager::presentStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    statistics.presentStats(callId, call);
}

void CallViewManager::dismissStats() { statistics.dismissStats(); }

void CallViewManager::present(QObject*)
{
    QWidget* screen = view();
    statistics.hideIndicator();
    widgets::ApplicationHooks::enableBackToCallViewButton(false);
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(screen);
        screen->setGeometry(QRect(QPoint(0, 0), widgets::Environment::keyWindowBounds().size()));
        // The keys go to the calls now, not to the page under them.
        if (!screen->isAncestorOf(QApplication::focusWidget()))
            screen->setFocus(Qt::OtherFocusReason);
        bringIncomingCallToFront();
    } else {
        LOGW("No navigation shell: the call screen is not shown");
    }
    chat.createAttachmentMenu();
}

void CallViewManager::escapePressed()
{
    if (more && alphaOf(more) >= 0.01) {
        animateHideMore();
        return;
    }
    if (keypadLayer) {
        animateHideKeyPad();
        return;
    }
    if (parts.nonConferenceCalls.empty() && parts.conferenceCalls.empty())
        return;
    dismiss();
    widgets::ApplicationHooks::enableBackToCallViewButton(true);
}

void CallViewManager::dismiss()
{
    widgets::ApplicationHooks::enableBackToCallViewButton(false);
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        if (parts.root && parts.root->parent())
            presenter->dismissFullScreen();
}

// ---- conference ----------------------------------------------------------------------------

void CallViewManager::makeConferenceFromCallID(int callId)
{
    LOGI("Make conference start with uid %d", callId);
    const auto item = parts.callItemForId(callId);
    if (parts.mode != 2 || !parts.conferenceCalls.empty() || !item || item->inConference
        || !CallScreenParts::callIsActiveOrHold(item->view)) {
        LOGE("Call %d is not active or hold or not exists", callId);
        return;
    }
    if (parts.countOfNonConferenceActiveOrHold() < 2) {
        LOGE("Too less number of active or hold calls");
        return;
    }
    QString ids;
    for (auto it = parts.nonConferenceCalls.begin(); it != parts.nonConferenceCalls.end();) {
        if (CallScreenParts::callIsActiveOrHold((*it)->view)) {
            (*it)->inConference = true;
            ids += QStringLiteral(" %1 ").arg((*it)->view->callId());
            parts.conferenceCalls.push_back(*it);
            it = parts.nonConferenceCalls.erase(it);
        } else {
            ++it;
        }
    }
    LOGI("Calls in coference:%@(%d)", ids, int(parts.conferenceCalls.size()));
    relocateCallViews(duration(800));
    calculateButtons();
}

void CallViewManager::addCallToConference(int callId)
{
    LOGI("Add to conference uid %d", callId);
    if (parts.mode != 2) {
        LOGE("Fullmode is not 2 in addCallToConference");
        return;
    }
    if (parts.conferenceCalls.empty()) {
        LOGE("Not exists conference in addCallToConference");
        return;
    }
    const auto it = std::find_if(
        parts.nonConferenceCalls.begin(), parts.nonConferenceCalls.end(), [callId](const CallItemRef& item) {
            return item->view->callId() == callId && CallScreenParts::callIsActiveOrHold(item->view);
        });
    if (it == parts.nonConferenceCalls.end()) {
        LOGE("Call %d is not active or hold or not exists", callId);
        return;
    }
    (*it)->inConference = true;
    parts.conferenceCalls.push_back(*it);
    parts.nonConferenceCalls.erase(it);
    raiseKeyPad();
    relocateCallViews(duration(800));
    calculateButtons();
}

void CallViewManager::endConference()
{
    LOGV("End conference");
    if (parts.mode != 2) {
        LOGE("Fullmode is not 2 in endConference");
        return;
    }
    if (parts.conferenceCalls.empty()) {
        LOGE("Not exists conference in endConference");
        return;
    }
    for (auto it = parts.conferenceCalls.rbegin(); it != parts.conferenceCalls.rend(); ++it) {
        (*it)->inConference = false;
        parts.nonConferenceCalls.insert(parts.nonConferenceCalls.begin(), *it);
    }
    parts.conferenceCalls.clear();
    layoutConferenceBackdrops();
    relocateCallViews(duration(300));
    calculateButtons();
}

// ---- layout --------------------------------------------------------------------------------

void CallViewManager::moveTo(QWidget* widget, const QRect& frame, int ms)
{
    if (ms <= 0 || !widget->isVisible()) {
        widget->setGeometry(frame);
        return;
    }
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(ms);
    animation->setEndValue(frame);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CallViewManager::relocateCallViews(int ms)
{
    if (parts.mode == 0)
        relocateModalCallViews(ms);
    else if (parts.mode == 2)
        relocateTopCallViews(ms);
    else
        LOGE("Aaaa, fullmode 1 in");
    // The shrink of newly removed panels.
    bool shrinking = false;
    for (const auto& item : parts.callToRemove) {
        if (item->removeProcessed)
            continue;
        item->removeProcessed = true;
        shrinking = true;
        item->view->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QRect g = item->view->geometry();
        const QRect small(g.center() - QPoint(g.width() / 20, g.height() / 20), g.size() / 10);
        moveTo(item->view, small, ms);
        if (ms <= 0)
            setAlpha(item->view, 0);
        else
            QTimer::singleShot(ms, item->view, [view = item->view] { setAlpha(view, 0); });
    }
    if (shrinking && !removalPending) {
        removalPending = true;
        QTimer::singleShot(ms, this, [this] {
            removalPending = false;
            finishRemovals();
        });
    }
}

void CallViewManager::finishRemovals()
{
    bool finished = false;
    for (auto it = parts.callToRemove.begin(); it != parts.callToRemove.end();) {
        const auto item = *it;
        if (item->removeProcessed && alphaOf(item->view) < 0.1) {
            const int id = item->view->callId();
            LOGI("Call with uid %d removed from ui", id);
            it = parts.callToRemove.erase(it);
            item->view->hide();
            item->view->deleteLater();
            finished = true;
            if (auto* bridge = delegate())
                bridge->endedCallWasRemoved(id);
        } else {
            ++it;
        }
    }
    if (!parts.callToRemove.empty())
        relocateCallViews(duration(800));
    // Once per emptying: later relocations of an empty screen say nothing more.
    if (finished && parts.nonConferenceCalls.empty() && parts.conferenceCalls.empty() && parts.callToRemove.empty()
        && !toldRemoved) {
        toldRemoved = true;
        if (auto* bridge = delegate())
            bridge->uiWantToBeRemoved();
    }
}

void CallViewManager::relocateModalCallViews(int ms)
{
    const int n = int(parts.nonConferenceCalls.size());
    const int gap = n <= 1 ? 140 : n == 2 ? 50 : 25;
    const QSize size = CallView::stackedSize();
    for (int i = 0; i < n; ++i) {
        CallView* panel = parts.nonConferenceCalls[size_t(i)]->view;
        panel->layoutStacked();
        const int top = int(scrollYOffset) + gap + i * (gap + size.height());
        moveTo(panel, QRect(QPoint((parts.root->width() - size.width()) / 2, top), size), ms);
    }
    statistics.hideIndicator();
}

void CallViewManager::placeFront(const CallItemRef& item, int ms)
{
    const int p = pictureSize();
    CallView* panel = item->view;
    panel->layoutFront(p);
    const int cx = parts.root->width() / 2;
    const int top = widgets::Environment::isTablet() ? parts.root->height() / 2 - p - 30 : 120;
    const QRect frame(cx - p / 2 - 20, top, p + 40, panel->height());
    moveTo(panel, frame, ms);
    panel->raise();
    setAlpha(panel, 1);
    // The screen's microphone and loudspeaker stand in the front panel's button row.
    const int rowY = frame.y() + panel->leftButton()->y();
    microButton->move(frame.x() + frame.width() / 2, rowY);
    audioButton->move(frame.x() + 3 * frame.width() / 4, rowY);
    microButton->raise();
    audioButton->raise();
    conferenceFrontView->setGeometry(frame.adjusted(-6, -6, 6, 6));
    const int indicatorY = top + 30 + (widgets::Environment::isTablet() ? 18 : 0);
    statistics.placeIndicator(QPoint(cx + p / 2 + 10, indicatorY));
}

void CallViewManager::placeThumbnail(const CallItemRef& item, int slot, int ms)
{
    const bool tablet = widgets::Environment::isTablet();
    item->view->layoutThumbnail();
    const QRect frame(int(scrollXOffset) + (tablet ? 110 : 90) * slot + 10, 25, tablet ? 100 : 80, tablet ? 130 : 90);
    moveTo(item->view, frame, ms);
    setAlpha(item->view, 1);
}

void CallViewManager::relocateTopCallViews(int ms)
{
    layoutConferenceBackdrops();
    int slot = 0;
    for (const auto& item : parts.conferenceCalls) {
        if (item == parts.frontCall)
            placeFront(item, ms);
        else
            placeThumbnail(item, slot++, ms);
    }
    if (widgets::Environment::isTablet())
        slot = 0;
    for (const auto& item : parts.nonConferenceCalls) {
        if (item == parts.frontCall)
            placeFront(item, ms);
        else
            placeThumbnail(item, slot++, ms);
    }
    layoutConferenceBackdrops();
}

void CallViewManager::layoutConferenceBackdrops()
{
    if (parts.conferenceCalls.empty()) {
        setAlpha(conferenceTopView, 0);
        setAlpha(conferenceFrontView, 0);
        return;
    }
    const int m = int(parts.conferenceCalls.size());
    const int f = parts.frontCall && parts.frontCall->inConference ? 1 : 0;
    conferenceTopView->setGeometry(int(scrollXOffset) + 5, 20, (m - f) * 90 + 5, 100);
    setAlpha(conferenceTopView, m - f > 0 ? 0.5 : 0);
    setAlpha(conferenceFrontView, f ? 0.6 : 0);
    conferenceTopView->lower();
    conferenceFrontView->lower();
}

void CallViewManager::fitOffset()
{
    if (parts.mode == 2) {
        const int slot = widgets::Environment::isTablet() ? 110 : 90;
        const qreal lowest = std::min<qreal>(0, parts.root->width() - (slot * parts.countOfTopCalls() + 10));
        scrollXOffset = std::clamp<qreal>(scrollXOffset, lowest, 0);
        return;
    }
    const int n = int(parts.nonConferenceCalls.size());
    if (n <= (widgets::Environment::isTablet() ? 4 : 3)) {
        scrollYOffset = 0;
        return;
    }
    const int h = CallView::stackedSize().height();
    const qreal lowest = std::min<qreal>(0, parts.root->height() - (n * (h + 25) + 25));
    scrollYOffset = std::clamp<qreal>(scrollYOffset, lowest, 0);
}

void CallViewManager::addShakingAnimationIfNeed(CallView* panel)
{
    if (panel->callState() != S::Incoming)
        return;
    panel->setShaking(true);
}

void CallViewManager::removeShakingAnimation(CallView* panel) { panel->setShaking(false); }

// ---- controls ------------------------------------------------------------------------------

std::optional<PanelAction> CallViewManager::panelAction(CallViewState state, int code)
{
    using A = PanelAction;
    switch (state) {
    case S::Active:
    case S::Hold:
    case S::RemoteHold:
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
        break;
    case S::Incoming:
        if (code == ButtonEnd)
            return A{A::End, "End call"};
        if (code == ButtonAcceptAudio)
            return A{A::AcceptAudio, "Call Accepted"};
        if (code == ButtonAcceptVideo)
            return A{A::AcceptVideo, "Video Accepted"};
        break;
    case S::Calling:
        if (code == ButtonEnd)
            return A{A::End, "End call"};
        break;
    case S::Ended:
        if (code == ButtonClose)
            return A{A::Cancel, "End call"};
        break;
    default:
        if (code == ButtonRetry)
            return A{A::Retry, "Resume"};
        if (code == ButtonClose)
            return A{A::Cancel, "End call"};
        break;
    }
    return std::nullopt;
}

void CallViewManager::callViewButtonPressed(int callId, int code, CallViewState state, QWidget* sender, bool justInfo)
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
    auto* bridge = delegate();
    if (!bridge)
        return;
    switch (action->operation) {
    case PanelAction::Hold: bridge->holdOnCall(callId); break;
    case PanelAction::Resume: bridge->resumeOnCall(callId); break;
    case PanelAction::StartRecording: bridge->startRecordingOnCall(callId); break;
    case PanelAction::StopRecording: bridge->stopRecordindOnCall(callId); break;
    case PanelAction::End: bridge->endOnCall(callId); break;
    case PanelAction::AcceptAudio: bridge->receiveOnCall(callId, false); break;
    case PanelAction::AcceptVideo: bridge->receiveOnCall(callId, true); break;
    case PanelAction::Cancel: bridge->cancelOnCall(callId); break;
    case PanelAction::Retry: bridge->retryOnCall(callId); break;
    }
}

void CallViewManager::callViewTouched(int callId, CallViewState state)
{
    LOGI("Call %d touched in state %d", callId, int(state));
    chat.hideMessagesIfNeed();
    if (parts.mode != 2)
        return;
    makeCallFront(callId);
    video.restartTimerIfRunning();
}

bool CallViewManager::keyPressed(const QString& key)
{
    if (!parts.frontCall || !delegate() || key.isEmpty())
        return false;
    // The pad shows a key once it went out in a way the call's account allows, not at the press.
    const QPointer<KeyPad> pad = keypad;
    delegate()->key(key.at(0).toLatin1(), parts.frontCall->view->callId(), [pad, key](bool sent) {
        if (pad && sent)
            pad->addKey(key);
    });
    return false;
}

void CallViewManager::hideButtonPressed() { animateHideKeyPad(); }

void CallViewManager::actOnFront(int code)
{
    if (!parts.frontCall)
        return;
    CallView* panel = parts.frontCall->view;
    callViewButtonPressed(panel->callId(), code, panel->callState(), buttons.value(QStringLiteral("endCallButton")),
                          false);
}

void CallViewManager::audioButtonTouched()
{
    animateHideMore();
    isAudio = !isAudio;
    if (delegate())
        delegate()->speakerStateChangedTo(isAudio);
    setAudio(isAudio, isMicro);
}

void CallViewManager::microButtonTouched()
{
    animateHideMore();
    isMicro = !isMicro;
    if (delegate())
        delegate()->microphoneStateChangedTo(isMicro);
    setAudio(isAudio, isMicro);
}

void CallViewManager::endCallButtonPressed()
{
    animateHideMore();
    if (!parts.frontCall)
        return;
    actOnFront(int(parts.frontCall->view->callState()) <= int(S::Calling) ? ButtonEnd : ButtonClose);
}

void CallViewManager::videoButtonPressed()
{
    LOGV("********** videoButtonPressed");
    if (!parts.frontCall)
        return;
    parts.frontCall->wantVideoByMe = !parts.frontCall->wantVideoByMe;
    if (delegate())
        delegate()->videoChangedOnCall(parts.frontCall->view->callId(), parts.frontCall->wantVideoByMe);
    calculateButtons();
}

void CallViewManager::optionsButtonPressed()
{
    if (alphaOf(more) >= 0.01)
        animateHideMore();
    else
        animateShowMore();
}

void CallViewManager::addButtonPressed()
{
    animateHideMore();
    lastAdd = true;
    const auto picker = calling::ContactsPicker::installed();
    if (!picker) {
        LOGW("No contacts picker: no call can be added from the call screen");
        return;
    }
    picker->present(this);
}

bool CallViewManager::contactPicked(const QVariant&, const QVariant&) { return true; }

bool CallViewManager::numberPicked(const QVariant& contact, const QVariant&, const QVariant& callItem)
{
    const auto picker = calling::ContactsPicker::installed();
    if (picker)
        picker->dismiss();
    if (!lastAdd)
        return true;
    lastAdd = false;
    if (auto* bridge = delegate())
        bridge->addNewCallForContact(contact, callItem);
    return true;
}

void CallViewManager::pickerCancelled() { lastAdd = false; }

void CallViewManager::transferButtonPressed()
{
    animateHideMore();
    lastAdd = false;
    if (!parts.frontCall || !delegate())
        return;
    auto* chooser = new CallTransferViewController();
    chooser->setDelegate(delegate());
    chooser->setCallId(parts.frontCall->view->callId());
    transferView = chooser;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(chooser);
    else
        LOGW("No navigation shell: the transfer chooser is not shown");
}

void CallViewManager::keyboardButtonPressed()
{
    animateHideMore();
    if (parts.frontCall && parts.frontCall->view->callState() == S::Active)
        animateShowKeyPad();
}

void CallViewManager::mergeButtonPressed()
{
    animateHideMore();
    auto* bridge = delegate();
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

void CallViewManager::leftButtonPressed() { actOnFront(ButtonAcceptAudio); }

void CallViewManager::rightButtonPressed() { actOnFront(ButtonAcceptVideo); }

void CallViewManager::setButtonsVisibilityAnimated(bool) { setButtonsVisibilityNotAnimated(); }

void CallViewManager::setButtonsVisibilityNotAnimated()
{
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
        calculateButtons();
    }
}

void CallViewManager::calculateButtons()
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
    merge->setEnabled(inConference || !parts.conferenceCalls.empty() || parts.countOfNonConferenceActiveOrHold() >= 2);
    buttons.value(QStringLiteral("transferButton"))->setEnabled(active);
    buttons.value(QStringLiteral("keypadButton"))->setEnabled(active);
    const int messages = parts.frontCall ? parts.frontCall->messagesPosibility : 0;
    buttons.value(QStringLiteral("messagesButton"))->setEnabled(messages == 1 || messages == 3);
    buttons.value(QStringLiteral("attachmentsButton"))->setEnabled(messages == 2 || messages == 3);
    QPushButton* video = buttons.value(QStringLiteral("videoButton"));
    QString look = QStringLiteral("transparent");
    if (!active) {
        video->setEnabled(false);
    } else {
        video->setEnabled(callScreenSetting("videoCall").toBool());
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

void CallViewManager::showInfoPopTip(const QString& key, QWidget* sender)
{
    if (infoPopTip)
        infoPopTip->dismiss();
    QWidget* host = sender && sender->parentWidget() ? sender->parentWidget() : parts.root.data();
    infoPopTip = new PopTip(widgets::localized(key.toUtf8().constData()), host);
    infoPopTip->presentPointingAt(sender);
    infoPopTip->startTimer();
}

QString CallViewManager::infoPopTipText() const
{
    return infoPopTip && !infoPopTip->isHidden() ? infoPopTip->text() : QString();
}

bool CallViewManager::moreMenuOpen() const { return more && alphaOf(more) >= 0.01; }

void CallViewManager::animateShowMore()
{
    setAlpha(more, 1);
    more->raise();
}

void CallViewManager::animateHideMore()
{
    if (more && alphaOf(more) > 0.001)
        setAlpha(more, 0);
}

void CallViewManager::animateShowKeyPad()
{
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
    const QRect frame(tablet ? 60 : 10, parts.root->height() - bar->height() - padHeight, tablet ? 648 : 300,
                      padHeight);
    keypad = new KeyPad(frame, keypadLayer);
    keypad->setStyleSheet(QString());
    keypad->setBottomHideButton(true);
    keypad->setDelagate(this);
    keypad->reloadAnimated();
    keypadLayer->show();
    raiseKeyPad();
}

void CallViewManager::raiseKeyPad()
{
    if (!keypadLayer)
        return;
    keypadLayer->raise();
    bar->raise();
}

void CallViewManager::animateHideKeyPad()
{
    if (!keypadLayer)
        return;
    keypadLayer->hide();
    keypadLayer->deleteLater();
    keypadLayer = nullptr;
    keypad = nullptr;
}

// ---- video ---------------------------------------------------------------------------------

void CallViewManager::dragBegan(const QPoint& at)
{
    scrollStartPoint = at;
    scrollPrevPoint = at;
    animateHideMore();
}

void CallViewManager::dragMoved(const QPoint& to)
{
    const QPoint delta = to - scrollPrevPoint;
    scrollPrevPoint = to;
    if (keypadShown() || !parts.root)
        return;
    const bool tablet = widgets::Environment::isTablet();
    if (parts.mode == 2 && scrollStartPoint.y() < (tablet ? 155 : 115)) {
        scrollXOffset += delta.x();
        fitOffset();
        relocateTopCallViews(0);
    } else if (parts.mode == 0 && scrollStartPoint.x() < audioButton->x()) {
        scrollYOffset += delta.y();
        fitOffset();
        relocateModalCallViews(0);
    }
}

bool CallViewManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panels && parts.root
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = panels->mapTo(parts.root, mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress)
            dragBegan(at);
        else if (mouse->buttons() & Qt::LeftButton)
            dragMoved(at);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace calling_ui

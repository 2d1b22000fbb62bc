#include "calling/ui/CallViewManager.h"

#include "calling/ui/CallImages.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "media/AppSounds.h"
#include "sip/SIP.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/OffWindowAccessible.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"
#include "widgets/WindowFront.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace calling_ui {

namespace {

using S = CallViewState;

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
    , controls(parts)
    , layout(parts)
{
    parts.statistics = &statistics;
    parts.chat = &chat;
    parts.video = &video;
    parts.controls = &controls;
    parts.layout = &layout;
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

    layout.buildBackground(bounds);

    video.buildScene(bounds);
    layout.backgroundPicture()->installEventFilter(&video);

    layout.buildPanels(bounds);

    controls.buildControls(bounds);
    statistics.buildIndicator();
    controls.setAudio(true, true);
    for (const auto& item : parts.nonConferenceCalls)
        item->view->recalculateButtonsVisible();
    // Esc closes what is open over the calls (the Options menu, the key pad); with nothing open
    // it goes back to the pages, and the window offers the way back to the calls.
    widgets::closeOnEscape(parts.root, [this] { escapePressed(); });
    parts.root->setFocusPolicy(Qt::StrongFocus);
    LOGV("New viewDidLoad End");
}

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
    parts.toldRemoved = false;
    auto item = std::make_shared<CallItem>();
    item->view = new CallView(state, callId, this, personLabel, personImage.value<QImage>(), layout.panelsView());
    item->view->setButtonsDelegate(this);
    item->view->setIsFront(false);
    item->view->setVideoAvaible(video);
    const QSize size = CallView::stackedSize();
    if (parts.mode == 0) {
        parts.nonConferenceCalls.insert(parts.nonConferenceCalls.begin(), item);
        item->view->setIsFullMode(false);
        item->view->move((parts.root->width() - size.width()) / 2, -size.height());
        layout.resetScrollY();
        setAlpha(layout.backgroundPicture(), 0.6);
    } else {
        parts.nonConferenceCalls.push_back(item);
        item->view->setIsFullMode(true);
        item->view->layoutThumbnail();
        item->view->move(parts.root->width() + 10, 25);
        if (state == S::Incoming)
            layout.addShakingAnimationIfNeed(item->view);
    }
    item->view->show();
    controls.raiseKeyPad();
    layout.relocateCallViews(duration(800));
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
        layout.removeShakingAnimation(panel);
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
            layout.addShakingAnimationIfNeed(panel);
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
        layout.placeFront(item, 0);
    controls.setButtonsVisibilityAnimated(true);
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
        layout.removeShakingAnimation(item->view);
    }
}

void CallViewManager::makeCallFront(int callId)
{
    LOGI("Make call %d to be front", callId);
    view();
    controls.animateHideMore();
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
                layout.addShakingAnimationIfNeed(other->view);
        }
        setFront(item);
        parts.mode = 2;
        layout.resetScroll();
        controls.setButtonsVisibilityNotAnimated();
        // Into full mode: the background, the bar and the front's own buttons come in.
        setAlpha(layout.backgroundPicture(), 1);
        layout.moveTo(controls.bottomBar(), QRect(0, parts.root->height() - 60, parts.root->width(), 60),
                      duration(1500));
        setAlpha(controls.loudspeakerButton(), 1);
        setAlpha(controls.microphoneButton(), 1);
        layout.relocateCallViews(duration(1500));
    } else {
        setFront(item);
        layout.relocateCallViews(duration(750));
        controls.setButtonsVisibilityAnimated(true);
    }
    video.calculateVideoViewOnFront();
}

void CallViewManager::removeCall(int callId)
{
    view();
    if (parts.frontCall && video.videoSceneShown())
        video.removeVideoViewOnCall(callId);
    controls.dismissInfoPopTip();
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
    layout.fitOffset();
    layout.relocateCallViews(duration(800));
    if (wasFront) {
        controls.animateHideMore();
        controls.setButtonsVisibilityAnimated(true);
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
        controls.bottomBar()->move(0, parts.root->height());
    setAlpha(layout.backgroundPicture(), 0);
    setAlpha(controls.moreMenu(), 0);
    setAlpha(controls.microphoneButton(), 0);
    setAlpha(controls.loudspeakerButton(), 0);
    layout.resetScroll();
    parts.mode = 0;
    const bool tablet = widgets::Environment::isTablet();
    controls.loudspeakerButton()->setParent(parts.root);
    controls.microphoneButton()->setParent(parts.root);
    controls.loudspeakerButton()->move(tablet ? 690 : 283, tablet ? 740 : 313);
    controls.microphoneButton()->move(tablet ? 690 : 283, tablet ? 660 : 265);
    statistics.resetIndicator();
    // Whatever the bridge still had is gone with it.
    for (auto* list : {&parts.nonConferenceCalls, &parts.conferenceCalls, &parts.callToRemove}) {
        for (const auto& item : *list)
            delete item->view;
        list->clear();
    }
    parts.frontCall = nullptr;
    chat.callsEnded();
    if (controls.keypadShown())
        controls.animateHideKeyPad();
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
        controls.calculateButtons();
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
    if (controls.moreMenuOpen()) {
        controls.animateHideMore();
        return;
    }
    if (controls.keypadShown()) {
        controls.animateHideKeyPad();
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
    layout.relocateCallViews(duration(800));
    controls.calculateButtons();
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
    controls.raiseKeyPad();
    layout.relocateCallViews(duration(800));
    controls.calculateButtons();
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
    layout.layoutConferenceBackdrops();
    layout.relocateCallViews(duration(300));
    controls.calculateButtons();
}

// ---- the panels' reports -------------------------------------------------------------------

void CallViewManager::callViewTouched(int callId, CallViewState state)
{
    LOGI("Call %d touched in state %d", callId, int(state));
    chat.hideMessagesIfNeed();
    if (parts.mode != 2)
        return;
    makeCallFront(callId);
    video.restartTimerIfRunning();
}

} // namespace calling_ui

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
    , controls(parts)
{
    parts.statistics = &statistics;
    parts.chat = &chat;
    parts.video = &video;
    parts.controls = &controls;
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
    controls.raiseKeyPad();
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
        removeShakingAnimation(item->view);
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
                addShakingAnimationIfNeed(other->view);
        }
        setFront(item);
        parts.mode = 2;
        scrollXOffset = 0;
        scrollYOffset = 0;
        controls.setButtonsVisibilityNotAnimated();
        // Into full mode: the background, the bar and the front's own buttons come in.
        setAlpha(background, 1);
        moveTo(controls.bottomBar(), QRect(0, parts.root->height() - 60, parts.root->width(), 60), duration(1500));
        setAlpha(controls.loudspeakerButton(), 1);
        setAlpha(controls.microphoneButton(), 1);
        relocateCallViews(duration(1500));
    } else {
        setFront(item);
        relocateCallViews(duration(750));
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
    fitOffset();
    relocateCallViews(duration(800));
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
    setAlpha(background, 0);
    setAlpha(controls.moreMenu(), 0);
    setAlpha(controls.microphoneButton(), 0);
    setAlpha(controls.loudspeakerButton(), 0);
    scrollXOffset = 0;
    scrollYOffset = 0;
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
    relocateCallViews(duration(800));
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
    relocateCallViews(duration(800));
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
    layoutConferenceBackdrops();
    relocateCallViews(duration(300));
    controls.calculateButtons();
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
    controls.microphoneButton()->move(frame.x() + frame.width() / 2, rowY);
    controls.loudspeakerButton()->move(frame.x() + 3 * frame.width() / 4, rowY);
    controls.microphoneButton()->raise();
    controls.loudspeakerButton()->raise();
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

void CallViewManager::callViewTouched(int callId, CallViewState state)
{
    LOGI("Call %d touched in state %d", callId, int(state));
    chat.hideMessagesIfNeed();
    if (parts.mode != 2)
        return;
    makeCallFront(callId);
    video.restartTimerIfRunning();
}

// ---- video ---------------------------------------------------------------------------------

void CallViewManager::dragBegan(const QPoint& at)
{
    scrollStartPoint = at;
    scrollPrevPoint = at;
    controls.animateHideMore();
}

void CallViewManager::dragMoved(const QPoint& to)
{
    const QPoint delta = to - scrollPrevPoint;
    scrollPrevPoint = to;
    if (controls.keypadShown() || !parts.root)
        return;
    const bool tablet = widgets::Environment::isTablet();
    if (parts.mode == 2 && scrollStartPoint.y() < (tablet ? 155 : 115)) {
        scrollXOffset += delta.x();
        fitOffset();
        relocateTopCallViews(0);
    } else if (parts.mode == 0 && scrollStartPoint.x() < controls.loudspeakerButton()->x()) {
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

/*
 * Runs the in-call screen: one panel per call, stacked in a column (mode 0) until a call is
 * brought to the front, then one front panel with the others in a strip above it (mode 2). A call
 * enters through addCall(), moves between the plain and the conference list, and leaves through
 * callToRemove, where it shrinks before the delegate is told. Presses go to the delegate, and
 * panels change when callStateChanged() reports back. frontCall decides what the bottom bar, the
 * messages and the video scene show, so changes to it are followed by a new layout and a
 * recalculation of the buttons.
 */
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
#include "widgets/SmileyPicker.h"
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

// Relies on Active, Hold and RemoteHold being the lowest values of the enum.
bool running(S state) { return int(state) <= int(S::RemoteHold); }

// The p that placeFront() hands to layoutFront(). Both sizes are multiples of 13, so the
// thirteenths used there come out whole.
int pictureSize() { return widgets::Environment::isTablet() ? 260 : 130; }

// The value is kept as a property because a hidden widget has no opacity to ask for. Close to 1
// the effect is dropped and the widget drawn normally, close to 0 it is hidden, and in between one
// effect is reused. A null widget is ignored.
void setAlpha(QWidget* widget, qreal alpha)
{
    if (!widget)
        return;
    widget->setProperty("alpha", alpha);
    if (alpha >= 0.999) {
        widget->setGraphicsEffect(nullptr);
        widget->show();
        return;
    }
    if (alpha <= 0.001) {
        widget->hide();
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
    widget->show();
}

// Prefers the stored value, so a widget that fadeOut() left shown but invisible counts as 0. A
// plain hide() or show() does not update it, so widgets steered by setAlpha() should be steered by
// it throughout.
qreal alphaOf(const QWidget* widget)
{
    const QVariant alpha = widget->property("alpha");
    if (alpha.isValid())
        return alpha.toReal();
    return widget->isHidden() ? 0 : 1;
}

QVariant setting(const char* key) { return core::Utils::objectFromUserDefaultsForPath(QString::fromLatin1(key)); }

// Pictures by number: the panel button codes, the two sound and two microphone looks (22 to 25)
// and the recording frames. Of the active looks, 48 alone has an entry; imageOfType() finds the
// rest.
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

// With animations off the answer is 0, which makes moveTo() set the frame at once, while the
// timers started with it still fire on a later pass of the event loop.
int CallViewManager::duration(int ms) { return widgets::Environment::animationDuration() > 0 ? ms : 0; }

// Reads the quality mode and sets up the timer that hides the controls; no widget is made until
// view() is first called. Mode 1 gives a meter, 2 a chart button, 0 neither.
CallViewManager::CallViewManager()
{
    const QVariant configured = setting("qualityIndicatorNewMode");
    qualityMode = configured.toInt();
    if (qualityMode < 0 || qualityMode > 2) {
        LOGE("Value 'qualityIndicatorMode'from Settings_general.xml has a wrong value");
        qualityMode = 0;
    }
    videoTimer.setInterval(3000);
    connect(&videoTimer, &QTimer::timeout, this, [this] {
        // With the key pad open the timer is left running, so hiding is tried again three seconds
        // later.
        if (keypadShown())
            return;
        videoTimer.stop();
        videoHideControls();
    });
}

// Deletes only what has no parent. The panels, the bar and the menus are below root and go with
// it.
CallViewManager::~CallViewManager()
{
    videoTimer.stop();
    // The calls' statistics screens not shown (a shown one belongs to its presenter).
    for (auto& [id, screen] : callStats)
        if (screen && !screen->parentWidget())
            delete screen.data();
    // A presenter that still shows the screen gives it back first.
    if (root && !root->parent())
        delete root.data();
}

// A number from 40 up without an entry falls back to the plain look 20 lower: 47 gives picture 27,
// while 48 has its own. An unknown number gives a null image.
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

// Builds the screen on first use. Methods that touch its widgets call this first even when they
// have no use for the result.
QWidget* CallViewManager::view()
{
    if (!root)
        buildView();
    return root;
}

// Siblings made later lie on top, so the order here is the stacking order: background, video
// scene, panels, bar, Options menu, sound buttons. root is set at the start, so calls to view()
// from inside do not build twice.
void CallViewManager::buildView()
{
    LOGV("New viewDidLoad");
    const QRect bounds(QPoint(0, 0), widgets::Environment::keyWindowBounds().size());
    root = new QWidget();
    // Its bars and menus wait outside the screen's edges until they slide in.
    widgets::reportOffWindowAsHidden(root);
    root->setObjectName(QStringLiteral("CallViewManager"));
    root->setAccessibleName(QStringLiteral("Calls"));
    root->resize(bounds.size());
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(10, 12, 20));
    root->setPalette(palette);

    auto* picture = new QLabel(root);
    picture->setPixmap(QPixmap::fromImage(CallImages::named(QStringLiteral("call_screen_background"))));
    picture->setScaledContents(true);
    picture->setGeometry(bounds);
    background = picture;
    // The background is dimmed in stacked mode, full in front mode and gone once the calls have
    // ended.
    setAlpha(background, 0.6);

    scene = new QWidget(root);
    scene->setGeometry(bounds);
    scene->setAccessibleName(QStringLiteral("Video"));
    scenePicture = new QLabel(scene);
    scenePicture->setGeometry(bounds);
    scenePicture->setScaledContents(true);
    scene->hide();
    scene->installEventFilter(this);
    background->installEventFilter(this);

    panels = new QWidget(root);
    panels->setGeometry(bounds);
    panels->installEventFilter(this);
    conferenceTopView = new QWidget(panels);
    conferenceFrontView = new QWidget(panels);
    for (QWidget* backdrop : {conferenceTopView, conferenceFrontView}) {
        backdrop->setStyleSheet(QStringLiteral("background: rgb(120,140,200); border-radius: 7px;"));
        setAlpha(backdrop, 0);
    }

    // Makes a round of common settings and files the button in `buttons` under its name, which is
    // how the rest of the class finds it. The hint is a function so that it is worked out at the
    // touch and can name what the click will do now.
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

    bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("bottomBar"));
    // Starts just below the lower edge; makeCallFront() slides it in.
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
             return frontCall && frontCall->wantVideoByMe ? QStringLiteral("Video Off") : QStringLiteral("Video On");
         }},
        {"optionsButton", "options_button", "Options", &CallViewManager::optionsButtonPressed,
         [] { return QStringLiteral("Options"); }},
        {"rightButton", "video_small", "Answer with video", &CallViewManager::rightButtonPressed, {}},
    };
    // Seven equal columns with the button in the middle of each. At a width of 320 a step is 45,
    // so the first button stands at 2 and the second at 47.
    const int step = bounds.width() / int(barButtons.size());
    for (size_t i = 0; i < barButtons.size(); ++i) {
        const Entry& e = barButtons[i];
        // The member pointer is copied into the closure because the table is local and gone when
        // the button is clicked.
        auto* b = makeButton(
            bar, QString::fromLatin1(e.name), QString::fromLatin1(e.image), QString::fromLatin1(e.label),
            [this, up = e.up] { (this->*up)(); }, e.hint);
        b->move(int(i) * step + (step - 40) / 2, 10);
    }
    // Disabled as well as hidden: setButtonsVisibilityNotAnimated() reads the enabled state of the
    // left button to know which set of buttons is out.
    buttons.value(QStringLiteral("leftButton"))->setEnabled(false);
    buttons.value(QStringLiteral("leftButton"))->hide();
    buttons.value(QStringLiteral("rightButton"))->setEnabled(false);
    buttons.value(QStringLiteral("rightButton"))->hide();

    more = new QWidget(root);
    more->setObjectName(QStringLiteral("bottomMoreMenu"));
    // Four rows of 48 plus 8 give a height of 200, and the menu ends 2 pixels above the 60 pixel
    // bar.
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
        root, QStringLiteral("audioButton"), QStringLiteral("sound_on_small"), QStringLiteral("Loudspeaker"),
        [this] { audioButtonTouched(); },
        [this] { return isAudio ? QStringLiteral("Loudspeaker Off") : QStringLiteral("Loudspeaker On"); });
    microButton = makeButton(
        root, QStringLiteral("microButton"), QStringLiteral("microphone_on_icon"), QStringLiteral("Microphone"),
        [this] { microButtonTouched(); },
        [this] { return isMicro ? QStringLiteral("Microphone Off") : QStringLiteral("Microphone On"); });
    const bool tablet = widgets::Environment::isTablet();
    // The place while no call is in front; placeFront() moves both buttons into the front panel's
    // row and allCallsEnded() brings them back to these numbers.
    audioButton->move(tablet ? 690 : 283, tablet ? 740 : 313);
    microButton->move(tablet ? 690 : 283, tablet ? 660 : 265);
    setAlpha(audioButton, 0);
    setAlpha(microButton, 0);

    if (qualityMode == 1) {
        meter = new CallQualityMeter(QRect(0, 0, 18, 16), root);
        meter->hide();
    } else if (qualityMode == 2) {
        chartButton = makeButton(root, QStringLiteral("statsButton"), QStringLiteral("chart_icon"),
                                 QStringLiteral("Call statistics"), [this] { statsButtonPressed(); }, {});
        // Touching the chart button shows the quality in words in place of a fixed hint, which is
        // why it was given none.
        connect(chartButton, &QPushButton::pressed, this, [this] { showQualityPopTip(true, chartButton); });
        chartButton->hide();
    }
    // Sets both pictures and names. It calls view(), which finds root already set.
    setAudio(true, true);
    for (const auto& item : nonConferenceCalls)
        item->view->recalculateButtonsVisible();
    // Esc closes what is open over the calls (the Options menu, the key pad); with nothing open
    // it goes back to the pages, and the window offers the way back to the calls.
    widgets::closeOnEscape(root, [this] { escapePressed(); });
    root->setFocusPolicy(Qt::StrongFocus);
    LOGV("New viewDidLoad End");
}

QPushButton* CallViewManager::button(const QString& name) const { return buttons.value(name); }

// ---- the calls ------------------------------------------------------------------------------

CallViewManager::ItemRef CallViewManager::callItemForId(int callId) const
{
    // callToRemove is left out on purpose of lookup: a panel that is shrinking away is no longer
    // found, so late reports about its call are dropped by the callers.
    for (const auto* list : {&conferenceCalls, &nonConferenceCalls})
        for (const auto& item : *list)
            if (item->view->callId() == callId)
                return item;
    return nullptr;
}

CallView* CallViewManager::callForId(int callId) const
{
    const auto item = callItemForId(callId);
    return item ? item->view : nullptr;
}

CallView* CallViewManager::frontCallView() const { return frontCall ? frontCall->view : nullptr; }

QList<int> CallViewManager::nonConferenceIds() const
{
    QList<int> ids;
    for (const auto& item : nonConferenceCalls)
        ids << item->view->callId();
    return ids;
}

QList<int> CallViewManager::conferenceIds() const
{
    QList<int> ids;
    for (const auto& item : conferenceCalls)
        ids << item->view->callId();
    return ids;
}

// A null panel counts as not running.
bool CallViewManager::callIsActiveOrHold(const CallView* view) { return view && running(view->callState()); }

int CallViewManager::countOfNonConferenceActiveOrHold() const
{
    return int(std::count_if(nonConferenceCalls.begin(), nonConferenceCalls.end(),
                             [](const ItemRef& item) { return callIsActiveOrHold(item->view); }));
}

int CallViewManager::countOfTopCalls() const
{
    if (widgets::Environment::isTablet())
        return int(nonConferenceCalls.size()) - (frontCall && frontCall->inConference ? 1 : 0);
    // On a phone members and other calls share one strip; the one taken off is the front call,
    // which has no thumbnail.
    return int(nonConferenceCalls.size() + conferenceCalls.size()) - 1;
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
    if (!root || root->isWindow())
        return;
    const bool incoming = std::any_of(nonConferenceCalls.begin(), nonConferenceCalls.end(),
                                      [](const ItemRef& item) { return item->view->callState() == S::Incoming; });
    if (incoming)
        widgets::bringWindowToFront(root);
}

// Makes the panel outside the visible area and lets the layout slide it in. The panel is a child
// of `panels`, so view() has to come first. An incoming call then may take the front, and an
// outgoing one does so in front mode.
void CallViewManager::addCall(int callId, CallViewState state, const QString& personLabel, const QVariant& personImage,
                              bool video)
{
    core::assertGuiThread("CallViewManager::addCall");
    LOGI("Add call with uid %d and person %@ to ui", callId, personLabel);
    view();
    // A new call arms the message again that the screen wants to go when it next becomes empty.
    toldRemoved = false;
    auto item = std::make_shared<Item>();
    item->view = new CallView(state, callId, this, personLabel, personImage.value<QImage>(), panels);
    item->view->setButtonsDelegate(this);
    item->view->setIsFront(false);
    item->view->setVideoAvaible(video);
    const QSize size = CallView::stackedSize();
    if (mode == 0) {
        // In stacked mode the newest call takes the top place and comes in from above, pushing the
        // others down.
        nonConferenceCalls.insert(nonConferenceCalls.begin(), item);
        item->view->setIsFullMode(false);
        item->view->move((root->width() - size.width()) / 2, -size.height());
        scrollYOffset = 0;
        setAlpha(background, 0.6);
    } else {
        // In front mode it joins the end of the strip and comes in from the right. The thumbnail
        // form is set before the move so that it slides in at its small size.
        nonConferenceCalls.push_back(item);
        item->view->setIsFullMode(true);
        item->view->layoutThumbnail();
        item->view->move(root->width() + 10, 25);
        if (state == S::Incoming)
            addShakingAnimationIfNeed(item->view);
    }
    // A child added to a parent already on screen stays hidden until shown, and moveTo() animates
    // visible widgets only, so this has to come before the layout.
    item->view->show();
    raiseKeyPad();
    relocateCallViews(duration(800));
    if (mode == 2 && (state == S::Calling || ringsOverFront(item)))
        makeCallFront(callId);
    if (state == S::Incoming)
        bringIncomingCallToFront();
}

bool CallViewManager::ringsOverFront(const ItemRef& item) const
{
    // A call that rings during another one (or after one that ended and is still shown) comes to
    // the front with its own Answer and Decline; only a call that rings itself keeps the front,
    // the second ringing one waiting in the strip.
    return mode == 2 && item != frontCall && item->view->callState() == S::Incoming
        && (!frontCall || frontCall->view->callState() != S::Incoming);
}

void CallViewManager::callStateChanged(int callId, CallViewState state) { callStateChanged(callId, state, 0); }

// A running state is refused outright: neither the video flag nor the state is taken over.
// Otherwise the flag is set first, so the buttons of a ringing call are chosen with it.
void CallViewManager::callStateChangedWithVideo(int callId, CallViewState state, bool video)
{
    const auto item = callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    LOGI("Call State Changed With Video. Call=%d oldState=%d newState=%d", callId, int(item->view->callState()),
         int(state));
    if (running(state)) {
        LOGE("Cannot change video if state is active or hold");
        return;
    }
    item->view->setVideoAvaible(video);
    callStateChanged(callId, state);
}

// The one way in for a state reported from outside. It stops the shaking, starts or stops the
// clock by comparing old and new state, stores the state, and then brings the front panel, the bar
// and the video into line. An unknown call is logged and ignored.
void CallViewManager::callStateChanged(int callId, CallViewState state, qint64 lastStatus)
{
    core::assertGuiThread("CallViewManager::callStateChanged");
    const auto item = callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    CallView* panel = item->view;
    // Kept now, because setCallState() overwrites it and the clock and the ringing check below
    // need the former state.
    const S old = panel->callState();
    LOGI("Call State Changed. Call=%d oldState=%d newState=%d", callId, int(old), int(state));
    if (state != S::Incoming)
        removeShakingAnimation(panel);
    // makeCallFront() does the layout, the buttons and the video itself, so nothing of the rest is
    // needed here. The state is set before it because they all read it.
    if (mode == 0 && state == S::Active) {
        // The first answered call: full mode with it in front, its time from zero.
        panel->setCallState(S::Active);
        panel->startTimer();
        makeCallFront(callId);
        return;
    }
    switch (state) {
    case S::Active:
        // The clock starts from zero only when the call was not running before. Coming back from
        // hold leaves the time going on.
        if (!running(old))
            panel->startTimer();
        if (frontCall == item)
            panel->callTime()->show();
        break;
    case S::RemoteHold: playSound(); break;
    case S::Incoming:
        setAlpha(panel, 1);
        if (frontCall != item && mode == 2)
            addShakingAnimationIfNeed(panel);
        break;
    case S::Ended:
        panel->setCallState(S::Ended);
        // Moves the item to callToRemove; the panel is deleted later from the event loop, so it
        // can still be used after this call.
        removeCall(callId);
        if (running(old))
            panel->stopTimer();
        break;
    case S::RemoteEnded:
    case S::Failed:
    case S::Busy:
    case S::NotAnswered:
    case S::PaymentRequired:
        // The panel stays with its final time, and with Retry and Close, until the call is
        // reported as Ended.
        if (running(old))
            panel->stopTimer();
        break;
    default: break;
    }
    // A failed call shows its status once, however often the failure is reported.
    if (state == S::Failed)
        panel->setFailureCode(lastStatus);
    // After the failure code, so that the text of a newly failed call is built with it.
    panel->setCallState(state);
    // The front panel is laid out again because the visibility of the time depends on the state.
    if (mode == 2 && frontCall == item)
        placeFront(item, 0);
    setButtonsVisibilityAnimated(true);
    // A panel that rings again (an ended call's panel taken over by the peer's new call) comes to
    // the front as a new call does; a repeated report of the ringing leaves the user's choice.
    if (old != S::Incoming && ringsOverFront(item))
        makeCallFront(callId);
    calculateVideoViewOnFront();
}

// Moves the front mark from one item to another: the old one is cleared first, so two panels do
// not carry it together. A panel in front does not shake. A null item just leaves no front call.
void CallViewManager::setFront(const ItemRef& item)
{
    if (frontCall) {
        frontCall->frontState = 0;
        frontCall->view->setIsFront(false);
    }
    frontCall = item;
    if (item) {
        item->frontState = 2;
        item->view->setIsFront(true);
        removeShakingAnimation(item->view);
    }
}

// From stacked mode this is also the change to front mode; in front mode it just exchanges panels.
// The Options menu closes in any case, even when the call is in front already and nothing else
// happens.
void CallViewManager::makeCallFront(int callId)
{
    LOGI("Make call %d to be front", callId);
    view();
    animateHideMore();
    if (frontCall && frontCall->view->callId() == callId)
        return;
    if (mode == 1) {
        LOGE("Fullmode 1 in makeCallFront");
        return;
    }
    const auto item = callItemForId(callId);
    if (!item) {
        LOGW("Call with id %d not exists", callId);
        return;
    }
    if (mode == 0) {
        // All panels learn of front mode, and the ones still ringing begin to shake, as they
        // become thumbnails.
        for (const auto& other : nonConferenceCalls) {
            other->view->setIsFullMode(true);
            if (other->view->callState() == S::Incoming && other != item)
                addShakingAnimationIfNeed(other->view);
        }
        setFront(item);
        // Has to be set before the layout below, which picks the column or the strip by the mode.
        // Both offsets return to 0 because each mode scrolls along its own axis.
        mode = 2;
        scrollXOffset = 0;
        scrollYOffset = 0;
        setButtonsVisibilityNotAnimated();
        // Into full mode: the background, the bar and the front's own buttons come in.
        setAlpha(background, 1);
        moveTo(bar, QRect(0, root->height() - 60, root->width(), 60), duration(1500));
        setAlpha(audioButton, 1);
        setAlpha(microButton, 1);
        relocateCallViews(duration(1500));
    } else {
        setFront(item);
        // The former front panel shrinks into the strip and the new one grows out of it in the
        // same pass.
        relocateCallViews(duration(750));
        setButtonsVisibilityAnimated(true);
    }
    calculateVideoViewOnFront();
}

// Takes the call out of the lists at once, so that it is no longer found, and leaves the panel to
// shrink away. What hangs on the call goes too: its messages, its statistics and its place in
// front. An id that is in neither list stops before any of that.
void CallViewManager::removeCall(int callId)
{
    view();
    // Before the lists change, because removeVideoViewOnCall() looks the call up in them.
    if (frontCall && videoSceneShown())
        removeVideoViewOnCall(callId);
    // The hint may be pointing at a button of the panel that is going.
    if (infoPopTip)
        infoPopTip->dismiss();
    bool moved = false;
    for (auto* list : {&nonConferenceCalls, &conferenceCalls}) {
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->view->callId() == callId) {
                LOGI("Call with uid %d marked to remove from ui", callId);
                callToRemove.push_back(*it);
                it = list->erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
    }
    if (!moved)
        return;
    mMessages.removeMessagesForCallId(callId);
    if (stats && statsCallId == callId)
        stats->invalidateTimer();
    forgetStats(callId);
    const bool wasFront = frontCall && frontCall->view->callId() == callId;
    // The old front is cleared by hand before another is chosen. In stacked mode none is chosen.
    if (wasFront) {
        frontCall->frontState = 0;
        frontCall->view->setIsFront(false);
        frontCall = nullptr;
        if (mode == 2)
            chooseFrontAfterRemoval();
    }
    // With one call fewer the furthest scroll position may have moved, so the offset is brought
    // back into range before the panels are placed.
    fitOffset();
    relocateCallViews(duration(800));
    if (wasFront) {
        animateHideMore();
        setButtonsVisibilityAnimated(true);
        calculateVideoViewOnFront();
    }
}

void CallViewManager::chooseFrontAfterRemoval()
{
    // The member, else the call, with the lowest state: active before held before ringing.
    const auto lowest = [](const std::vector<ItemRef>& list) -> ItemRef {
        ItemRef best;
        // The comparison is strict, so on equal states the call standing earlier in the list is
        // kept.
        for (const auto& item : list)
            if (!best || int(item->view->callState()) < int(best->view->callState()))
                best = item;
        return best;
    };
    // Members of a conference go before other calls, even ones with a lower state. With both lists
    // empty there is no front call.
    ItemRef next = lowest(conferenceCalls);
    if (!next)
        next = lowest(nonConferenceCalls);
    if (next)
        setFront(next);
}

// Puts the screen back into stacked mode without animation. Panels still in the lists are deleted
// here and the delegate is not told about them one by one.
void CallViewManager::allCallsEnded()
{
    view();
    if (mode == 2)
        bar->move(0, root->height());
    setAlpha(background, 0);
    setAlpha(more, 0);
    setAlpha(microButton, 0);
    setAlpha(audioButton, 0);
    scrollXOffset = 0;
    scrollYOffset = 0;
    mode = 0;
    const bool tablet = widgets::Environment::isTablet();
    audioButton->setParent(root);
    microButton->setParent(root);
    audioButton->move(tablet ? 690 : 283, tablet ? 740 : 313);
    microButton->move(tablet ? 690 : 283, tablet ? 660 : 265);
    // No level equals -1, so the first level reported for the next call counts as a change and is
    // shown.
    qualityValue = -1;
    if (chartButton)
        chartButton->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("chart_icon"))));
    // Whatever the bridge still had is gone with it.
    for (auto* list : {&nonConferenceCalls, &conferenceCalls, &callToRemove}) {
        // Deleted at once. Timers waiting on a panel are bound to it and die with it, and the
        // pending removal step finds an empty list.
        for (const auto& item : *list)
            delete item->view;
        list->clear();
    }
    // The panel of the front item has just been deleted, so the reference goes before anything
    // else can read it.
    frontCall = nullptr;
    hideMessagesIfNeed();
    if (newAtachmentMenu)
        newAtachmentMenu->show(false, false);
    if (keypadLayer)
        animateHideKeyPad();
    scene->hide();
    videoTimer.stop();
}

// The result holds -1, not an empty optional, when there is nothing to answer. In front mode only
// the front call counts; in stacked mode it has to be the single call there is.
std::optional<int> CallViewManager::canAutomaticAnswerIncomingCall()
{
    if (mode == 2)
        return frontCall && frontCall->view->callState() == S::Incoming ? frontCall->view->callId() : -1;
    if (nonConferenceCalls.size() == 1 && nonConferenceCalls.front()->view->callState() == S::Incoming)
        return nonConferenceCalls.front()->view->callId();
    return -1;
}

// Only shows the two switches and stores them; it does not tell the delegate, so the engine can
// call it without an echo. The spoken names give the present state, while the hints name what a
// click would do.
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
    const auto item = callItemForId(callId);
    if (!item)
        return;
    // The picture is set later from the event loop, and the panel may be gone by then, so a weak
    // pointer is carried.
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
    const auto item = callItemForId(callId);
    if (!item) {
        // The bridge may still report on a panel that has just gone.
        LOGW("Item %d not exists in setMessagesPosibility", callId);
        return;
    }
    // Kept as a number on the call, so it is there when the call comes to the front:
    // calculateButtons() takes 1 as messages, 2 as attachments and 3 as both.
    item->messagesPosibility = int(possibility);
    if (item == frontCall)
        calculateButtons();
}

void CallViewManager::setMessaging(const std::shared_ptr<calling::InCallMessaging>& store) { messaging = store; }

int CallViewManager::unreadOf(int callId) const
{
    const auto item = callItemForId(callId);
    return item ? item->unread : 0;
}

// Stores the message, then chooses: for a call in the strip the badge goes up, for the front call
// with the list open it is read at once, and for the front call without the list it is counted as
// unread. A message for an unknown call is stored and no panel changes.
void CallViewManager::newMessage(const QVariant& message, int callId)
{
    core::assertGuiThread("CallViewManager::newMessage");
    mMessages.addMessage(std::make_shared<CallViewMessage>(message, callId, messaging));
    const int unread = mMessages.unReadMessagesCountForCall(callId);
    const auto item = callItemForId(callId);
    if (item && item != frontCall) {
        item->unread = unread;
        item->view->setUnreadMessages(unread);
        return;
    }
    if (item && messagesShown()) {
        // Runs after the message has been marked read below. The list may have been closed in the
        // meantime, so it is checked again.
        QPointer<QObject> guard(this);
        QMetaObject::invokeMethod(
            this,
            [this, guard] {
                if (guard && messagesShown())
                    mMessages.reload(messagesList);
            },
            Qt::QueuedConnection);
        mMessages.makeMessagesReadForCallId(callId);
        item->unread = 0;
        item->view->setUnreadMessages(0);
    } else if (item) {
        // The front panel hides its badge, but the number is kept and appears when another call
        // takes the front.
        item->unread = unread;
        item->view->setUnreadMessages(unread);
    }
    QMetaObject::invokeMethod(
        this, [this] { calculateButtons(); }, Qt::QueuedConnection);
}

void CallViewManager::newOutgoingMessage(const QVariant& message, int callId)
{
    // Under the call it was sent on: the front call may have changed since.
    auto sent = std::make_shared<CallViewMessage>(message, callId, messaging);
    // Counts as read only if the open list belongs to the call it was sent on.
    if (messagesShown() && callId == mMessages.actualCallId())
        sent->setRead(true);
    mMessages.addMessage(sent);
}

void CallViewManager::messagesUpdated()
{
    core::assertGuiThread("CallViewManager::messagesUpdated");
    if (messagesShown())
        mMessages.reload(messagesList);
}

void CallViewManager::messagesButtonPressed()
{
    animateHideMore();
    if (newAtachmentMenu)
        newAtachmentMenu->show(false);
    if (messagesShown())
        hideMessagesIfNeed();
    else
        showMessagesIfNeed();
}

// Builds the list and the composer anew at each opening, for the front call; hideMessagesIfNeed()
// destroys them. Without a front call, or with the list already open, nothing happens.
void CallViewManager::showMessagesIfNeed()
{
    if (messagesShown() || !frontCall)
        return;
    view();
    const QRect bounds = root->rect();
    mcv = new QWidget(root);
    mcv->setObjectName(QStringLiteral("inCallMessages"));
    mcv->setGeometry(bounds);
    // A light veil keeps the bubbles readable over the panels.
    mcv->setAttribute(Qt::WA_StyledBackground);
    // The name in the selector limits the veil to this widget; without it the children would take
    // the same background.
    mcv->setStyleSheet(QStringLiteral("#inCallMessages { background: rgba(0,0,0,110); }"));
    messagesList = new widgets::ConversationTableView(mcv);
    messagesList->setObjectName(QStringLiteral("messagesView"));
    messagesList->setGeometry(0, 20, bounds.width(), bounds.height() - 45 - 20);
    messagesList->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; border: none; }"));
    messagesList->setShowGrid(false);
    messagesList->horizontalHeader()->hide();
    messagesList->verticalHeader()->hide();
    messagesList->horizontalHeader()->setStretchLastSection(true);
    messagesList->setSelectionMode(QAbstractItemView::NoSelection);
    // A press on the veil beside the list and the composer closes the messages, by way of
    // eventFilter().
    mcv->installEventFilter(this);
    composerBar = new widgets::MessageBar(QRect(0, bounds.height() - 45, bounds.width(), 45), mcv);
    composerBar->setObjectName(QStringLiteral("composer"));
    composerBar->loadFromNib();
    // The bar sits 11 points higher than the composer's own place.
    composerBar->move(0, std::max(20, bounds.height() - 45 - 11));
    connect(composerBar->sendButton(), &QPushButton::clicked, this, [this] { sendButtonPressed(); });
    widgets::offerSmileys(composerBar, mcv);
    connect(composerBar->textView(), &QPlainTextEdit::textChanged, this, [this] {
        if (composerBar)
            composerBar->sendButton()->setEnabled(!composerBar->textView()->toPlainText().isEmpty());
    });
    const int id = frontCall->view->callId();
    // The clearing comes before the waiting messages are marked read, so they are still unread
    // when it runs.
    mMessages.removeReadAndOldMessagesForCallId(id);
    mMessages.makeMessagesReadForCallId(id);
    mMessages.setActualCallId(id);
    calculateButtons();
    frontCall->unread = 0;
    frontCall->view->setUnreadMessages(0);
    // Brings back the text that was typed but not sent when the messages were last closed.
    composerBar->textView()->setPlainText(lastNotSentText.value_or(QString()));
    composerBar->sendButton()->setEnabled(!composerBar->textView()->toPlainText().isEmpty());
    mcv->show();
    mcv->raise();
    mMessages.reload(messagesList);
}

// Keeps unsent text for the next opening and takes the widgets down. An empty field forgets the
// earlier draft.
void CallViewManager::hideMessagesIfNeed()
{
    if (!messagesShown())
        return;
    const QString text = composerBar ? composerBar->textView()->text() : QString();
    if (text.isEmpty())
        lastNotSentText.reset();
    else
        lastNotSentText = text;
    if (composerBar)
        composerBar->textView()->clearFocus();
    // The members are cleared before anything is hidden, so whatever runs during the hiding finds
    // no open list.
    QWidget* gone = mcv;
    mcv = nullptr;
    composerBar = nullptr;
    messagesList = nullptr;
    gone->hide();
    // Not deleted at once, since this can run inside a click on the composer's own button or
    // inside the filter of this very widget.
    gone->deleteLater();
}

// Closes the messages whether or not something was sent. Without a front call or a delegate the
// text stays in the field and is kept as the draft.
void CallViewManager::sendButtonPressed()
{
    const QString text = composerBar ? composerBar->textView()->text() : QString();
    if (!text.isEmpty() && frontCall && delegate()) {
        delegate()->sendMessage(text, frontCall->view->callId());
        // Emptied before the closing, or the text just sent would come back as a draft.
        if (composerBar)
            composerBar->textView()->clear();
    }
    messagesButtonPressed();
}

// Replaces an earlier menu. Its height is taken from where the bar stands at that moment: with the
// bar at its place on a 568 pixel screen, 508 - 60 - 40 puts it at 408.
void CallViewManager::createAttachmentMenu()
{
    if (!root)
        return;
    delete newAtachmentMenu.data();
    const int y = bar->y() - bar->height() - 40;
    auto* menu = new widgets::AnimatedSideMenu(QRect(0, y, 52, 40), root);
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    menu->setAnimationView(root);
    menu->setDirection(1);
    // The menu takes seconds, so 300 ms becomes 0.3, and 0 with animations off.
    menu->setAnimationDuration(duration(300) / 1000.0);
    menu->setStyleSheet(QStringLiteral("background: rgb(110,40,140);"));
    auto* gallery = new QPushButton();
    gallery->setObjectName(QStringLiteral("galleryButton"));
    gallery->setAccessibleName(widgets::localized("Gallery"));
    gallery->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("pen_icon_white"))));
    connect(gallery, &QPushButton::clicked, this, [this] { showGallery(); });
    menu->addButton(gallery);
    // No camera on a desktop: the gallery is the only entry.
    menu->move(menu->x() - menu->width(), menu->y());
    // Closed, it waits hidden beside the window: a shown one would hand the keyboard focus to its
    // Gallery, out of sight, on the way from the call's panel to what is opened over the calls.
    menu->setShown(false);
    newAtachmentMenu = menu;
}

void CallViewManager::attachmentsButtonPressed()
{
    animateHideMore();
    hideMessagesIfNeed();
    if (!newAtachmentMenu)
        createAttachmentMenu();
    if (newAtachmentMenu) {
        newAtachmentMenu->raise();
        // The same button opens and closes the menu.
        newAtachmentMenu->show(!newAtachmentMenu->isShown(), duration(300) > 0);
    }
}

// One picker at a time: while one is open a second request only closes the menu.
void CallViewManager::showGallery()
{
    if (newAtachmentMenu)
        newAtachmentMenu->show(false);
    if (picker)
        return;
    auto* dialog = new QFileDialog(root, widgets::localized("Choose a picture"));
    dialog->setObjectName(QStringLiteral("galleryPicker"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // The chosen file is put into the form of the media information that the delegate's
        // attachment call takes.
        imagePickerControllerDidFinishPickingMediaWithInfo(
            {{QStringLiteral("UIImagePickerControllerMediaType"), QStringLiteral("public.image")},
             {QStringLiteral("UIImagePickerControllerReferenceURL"), QUrl::fromLocalFile(file)}});
    });
    picker = dialog;
    dialog->setGeometry(root->rect().adjusted(15, 15, -15, -15));
    dialog->open();
}

// The delegate gets the file while the picker is still open, and the picker closes afterwards.
// With no front call or no delegate it just closes.
void CallViewManager::imagePickerControllerDidFinishPickingMediaWithInfo(const QVariantMap& info)
{
    if (frontCall && delegate())
        delegate()->attachmentPickedToSend(info, frontCall->view->callId(), picker);
    if (picker)
        picker->close();
}

void CallViewManager::watchStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    // A reference to the call's place in the map, made empty if there was none, so storing the new
    // screen below fills it. An earlier screen not on display is deleted; one on display only
    // stops asking.
    QPointer<StatsViewController>& kept = callStats[callId];
    if (kept && kept != stats)
        kept->deleteLater();
    else if (kept)
        kept->invalidateTimer(); // shown: it goes when it is dismissed
    // Made now, it asks every 10 s from the call's start; the answers are gathered on the
    // engine's thread and reach the screen on this one.
    auto* screen = new StatsViewController(call);
    screen->linkToCallViewManager(this);
    kept = screen;
}

StatsViewController* CallViewManager::statsOf(int callId) const
{
    const auto it = callStats.find(callId);
    return it == callStats.end() ? nullptr : it->second.data();
}

// Decides whose figures may colour the quality sign: only those of the front call. While no
// statistics screens are kept, every one is let through.
bool CallViewManager::showsQualityOf(const StatsViewController* screen) const
{
    const bool anyKept = std::any_of(callStats.begin(), callStats.end(), [](const auto& kept) { return kept.second; });
    if (!anyKept)
        return true;
    return frontCall && statsOf(frontCall->view->callId()) == screen;
}

// Uses the screen that has been gathering since the call began, if it still does, so its earlier
// answers can be seen. Whatever was on display is taken down first.
void CallViewManager::presentStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    dismissStats();
    StatsViewController* screen = statsOf(callId);
    if (!screen || !screen->timerRunning()) {
        // A call whose panel came without its statistics (or whose gathering ended) starts now.
        if (screen)
            screen->deleteLater();
        screen = new StatsViewController(call);
        screen->linkToCallViewManager(this);
        callStats[callId] = screen;
    }
    // A delegate that does not offer the statistics interface gives null here.
    screen->setDelegate(dynamic_cast<calling::StatsViewProtocol*>(delegate()));
    stats = screen;
    statsCallId = callId;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(screen);
        // The keys go to the statistics over the calls, not to the covered control that opened
        // them; the presenter gives them back to that control when the statistics go.
        screen->takeKeyboardFocus();
    } else {
        LOGW("No navigation shell: the call statistics are not shown");
    }
}

void CallViewManager::dismissStats()
{
    if (!stats)
        return;
    // `stats` is cleared before the presenter is asked, so a call that comes back here meanwhile
    // finds nothing to dismiss. The weak copy shows afterwards whether the screen still exists.
    QPointer<StatsViewController> shown = stats;
    stats = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry(); presenter && shown->parentWidget())
        presenter->dismissFullScreen();
    // The call's screen goes on gathering while its call lasts; one whose call went goes now.
    const auto kept = callStats.find(statsCallId);
    // A screen still kept for its call goes on gathering. One replaced or forgotten in the
    // meantime is in the map no longer and goes here.
    if (shown && (kept == callStats.end() || kept->second != shown)) {
        shown->invalidateTimer();
        shown->deleteLater();
    }
}

// Takes the call's screen out of the map and stops its timer. If it is on display, dismissStats()
// later misses it in the map and deletes it then.
void CallViewManager::forgetStats(int callId)
{
    const auto kept = callStats.find(callId);
    if (kept == callStats.end())
        return;
    QPointer<StatsViewController> screen = kept->second;
    callStats.erase(kept);
    if (!screen)
        return;
    screen->invalidateTimer();
    // A shown screen stays until the user closes it (its last answer still shows).
    if (screen != stats)
        screen->deleteLater();
}

// Shows the screen through the presenter and hands it the keyboard. Without a presenter this is
// logged, and the attachment menu is still made.
void CallViewManager::present(QObject*)
{
    QWidget* screen = view();
    if (meter)
        meter->hide();
    if (chartButton)
        chartButton->hide();
    widgets::ApplicationHooks::enableBackToCallViewButton(false);
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(screen);
        // Set after presenting and from the window's present size, which may have changed since
        // the screen was built.
        screen->setGeometry(QRect(QPoint(0, 0), widgets::Environment::keyWindowBounds().size()));
        // The keys go to the calls now, not to the page under them.
        if (!screen->isAncestorOf(QApplication::focusWidget()))
            screen->setFocus(Qt::OtherFocusReason);
        bringIncomingCallToFront();
    } else {
        LOGW("No navigation shell: the call screen is not shown");
    }
    createAttachmentMenu();
}

// Closes one thing at a time, the topmost kind first: the Options menu, then the key pad, then the
// screen itself. With no calls left it does nothing, as there would be nothing to come back to.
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
    if (nonConferenceCalls.empty() && conferenceCalls.empty())
        return;
    dismiss();
    // After dismiss(), because that switches the button off.
    widgets::ApplicationHooks::enableBackToCallViewButton(true);
}

void CallViewManager::dismiss()
{
    widgets::ApplicationHooks::enableBackToCallViewButton(false);
    // The presenter is asked only while root has a parent, which is the case when it is being
    // presented.
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        if (root && root->parent())
            presenter->dismissFullScreen();
}

// ---- conference ----------------------------------------------------------------------------

void CallViewManager::makeConferenceFromCallID(int callId)
{
    LOGI("Make conference start with uid %d", callId);
    const auto item = callItemForId(callId);
    // A conference needs front mode, no conference yet and a running call to start from; the count
    // below then asks for a second running one.
    if (mode != 2 || !conferenceCalls.empty() || !item || item->inConference || !callIsActiveOrHold(item->view)) {
        LOGE("Call %d is not active or hold or not exists", callId);
        return;
    }
    if (countOfNonConferenceActiveOrHold() < 2) {
        LOGE("Too less number of active or hold calls");
        return;
    }
    QString ids;
    // Takes every running call along, not just the one named, and keeps their order. Ringing and
    // ended calls stay where they are.
    for (auto it = nonConferenceCalls.begin(); it != nonConferenceCalls.end();) {
        if (callIsActiveOrHold((*it)->view)) {
            (*it)->inConference = true;
            ids += QStringLiteral(" %1 ").arg((*it)->view->callId());
            conferenceCalls.push_back(*it);
            it = nonConferenceCalls.erase(it);
        } else {
            ++it;
        }
    }
    LOGI("Calls in coference:%@(%d)", ids, int(conferenceCalls.size()));
    relocateCallViews(duration(800));
    calculateButtons();
}

void CallViewManager::addCallToConference(int callId)
{
    LOGI("Add to conference uid %d", callId);
    if (mode != 2) {
        LOGE("Fullmode is not 2 in addCallToConference");
        return;
    }
    if (conferenceCalls.empty()) {
        LOGE("Not exists conference in addCallToConference");
        return;
    }
    // Looks in the plain list alone, so a call that is a member already is refused like an unknown
    // one.
    const auto it = std::find_if(nonConferenceCalls.begin(), nonConferenceCalls.end(), [callId](const ItemRef& item) {
        return item->view->callId() == callId && callIsActiveOrHold(item->view);
    });
    if (it == nonConferenceCalls.end()) {
        LOGE("Call %d is not active or hold or not exists", callId);
        return;
    }
    (*it)->inConference = true;
    // Stored in the new list before it is erased from the old one, since erasing makes the
    // iterator useless.
    conferenceCalls.push_back(*it);
    nonConferenceCalls.erase(it);
    raiseKeyPad();
    relocateCallViews(duration(800));
    calculateButtons();
}

void CallViewManager::endConference()
{
    LOGV("End conference");
    if (mode != 2) {
        LOGE("Fullmode is not 2 in endConference");
        return;
    }
    if (conferenceCalls.empty()) {
        LOGE("Not exists conference in endConference");
        return;
    }
    // Going backwards while inserting at the start keeps the order: members A and B before a call
    // C give A, B, C. The former members stand ahead of the rest.
    for (auto it = conferenceCalls.rbegin(); it != conferenceCalls.rend(); ++it) {
        (*it)->inConference = false;
        nonConferenceCalls.insert(nonConferenceCalls.begin(), *it);
    }
    conferenceCalls.clear();
    layoutConferenceBackdrops();
    relocateCallViews(duration(300));
    calculateButtons();
}

// ---- layout --------------------------------------------------------------------------------

void CallViewManager::moveTo(QWidget* widget, const QRect& frame, int ms)
{
    // A widget that cannot be seen takes its frame at once, as there is nothing to watch.
    if (ms <= 0 || !widget->isVisible()) {
        widget->setGeometry(frame);
        return;
    }
    // No start value is given, so the movement begins at the present frame. The animation belongs
    // to the widget and dies with it.
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(ms);
    animation->setEndValue(frame);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Places the remaining calls for the present mode, then starts the shrinking of panels taken out
// since the last time. Callers change the lists, the front or the offset first and come here
// afterwards.
void CallViewManager::relocateCallViews(int ms)
{
    if (mode == 0)
        relocateModalCallViews(ms);
    else if (mode == 2)
        relocateTopCallViews(ms);
    else
        LOGE("Aaaa, fullmode 1 in");
    // The shrink of newly removed panels.
    bool shrinking = false;
    // The mark keeps a panel from being shrunk a second time when another layout follows during
    // the first.
    for (const auto& item : callToRemove) {
        if (item->removeProcessed)
            continue;
        item->removeProcessed = true;
        shrinking = true;
        // The panel is on its way out, so presses on it go to what lies below.
        item->view->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QRect g = item->view->geometry();
        // A tenth of the size around the same centre: 170 by 300 becomes 17 by 30, its corner 8
        // left of and 15 above the middle.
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

// Takes away panels whose shrinking has ended, which shows in an alpha below 0.1, and tells the
// delegate of each. When nothing at all is left, it also reports that the screen may go.
void CallViewManager::finishRemovals()
{
    bool finished = false;
    for (auto it = callToRemove.begin(); it != callToRemove.end();) {
        const auto item = *it;
        if (item->removeProcessed && alphaOf(item->view) < 0.1) {
            // Read before the panel is handed over for deletion, as the delegate is told the id
            // afterwards.
            const int id = item->view->callId();
            LOGI("Call with uid %d removed from ui", id);
            it = callToRemove.erase(it);
            item->view->hide();
            item->view->deleteLater();
            finished = true;
            if (auto* bridge = delegate())
                bridge->endedCallWasRemoved(id);
        } else {
            ++it;
        }
    }
    if (!callToRemove.empty())
        relocateCallViews(duration(800));
    // Once per emptying: later relocations of an empty screen say nothing more.
    if (finished && nonConferenceCalls.empty() && conferenceCalls.empty() && callToRemove.empty() && !toldRemoved) {
        toldRemoved = true;
        if (auto* bridge = delegate())
            bridge->uiWantToBeRemoved();
    }
}

void CallViewManager::relocateModalCallViews(int ms)
{
    const int n = int(nonConferenceCalls.size());
    // The fewer the calls, the wider the gap. Two phone panels of 110 with a gap of 50 have their
    // tops at 50 and 210, and three with a gap of 25 at 25, 160 and 295, before scrolling.
    const int gap = n <= 1 ? 140 : n == 2 ? 50 : 25;
    const QSize size = CallView::stackedSize();
    for (int i = 0; i < n; ++i) {
        CallView* panel = nonConferenceCalls[size_t(i)]->view;
        panel->layoutStacked();
        const int top = int(scrollYOffset) + gap + i * (gap + size.height());
        moveTo(panel, QRect(QPoint((root->width() - size.width()) / 2, top), size), ms);
    }
    // The quality signs belong beside a front picture, and there is none in stacked mode.
    if (meter)
        meter->hide();
    if (chartButton)
        chartButton->hide();
}

// Centres the panel by its picture and arranges what goes with it: the sound buttons, the
// conference backdrop and the quality sign. On a 320 wide phone p is 130, so the panel starts at
// 75 and its picture runs from 95 to 225, around 160.
void CallViewManager::placeFront(const ItemRef& item, int ms)
{
    const int p = pictureSize();
    CallView* panel = item->view;
    // First, because the height and the button row read below come out of this layout.
    panel->layoutFront(p);
    const int cx = root->width() / 2;
    const int top = widgets::Environment::isTablet() ? root->height() / 2 - p - 30 : 120;
    const QRect frame(cx - p / 2 - 20, top, p + 40, panel->height());
    moveTo(panel, frame, ms);
    panel->raise();
    setAlpha(panel, 1);
    // The screen's microphone and loudspeaker stand in the front panel's button row.
    const int rowY = frame.y() + panel->leftButton()->y();
    // At one half and three quarters of the panel's width, following the quarter steps of its own
    // row. They jump there without animation, and are raised because the panel has just been put
    // on top.
    microButton->move(frame.x() + frame.width() / 2, rowY);
    audioButton->move(frame.x() + 3 * frame.width() / 4, rowY);
    microButton->raise();
    audioButton->raise();
    // Six pixels larger than the panel on each side, so that it shows as a rim when the front call
    // is a member.
    conferenceFrontView->setGeometry(frame.adjusted(-6, -6, 6, 6));
    const int indicatorY = top + 30 + (widgets::Environment::isTablet() ? 18 : 0);
    if (meter) {
        meter->move(cx + p / 2 + 10, indicatorY);
        meter->show();
        meter->raise();
    }
    if (chartButton) {
        chartButton->move(cx + p / 2 + 10, indicatorY);
        chartButton->show();
        chartButton->raise();
    }
}

// A slot is the thumbnail's width plus 10. On a phone slot 2 at an offset of -30 stands at -30 +
// 180 + 10 = 160.
void CallViewManager::placeThumbnail(const ItemRef& item, int slot, int ms)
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
    // Counts thumbnails only, so the front call leaves no gap: with member A in front, member B
    // and another call C on a phone, B gets slot 0 and C slot 1.
    int slot = 0;
    for (const auto& item : conferenceCalls) {
        if (item == frontCall)
            placeFront(item, ms);
        else
            placeThumbnail(item, slot++, ms);
    }
    if (widgets::Environment::isTablet())
        slot = 0;
    for (const auto& item : nonConferenceCalls) {
        if (item == frontCall)
            placeFront(item, ms);
        else
            placeThumbnail(item, slot++, ms);
    }
    layoutConferenceBackdrops();
}

// Draws the conference as a coloured ground: one behind the members in the strip, one behind the
// front panel if it is a member. Without a conference both are hidden.
void CallViewManager::layoutConferenceBackdrops()
{
    if (conferenceCalls.empty()) {
        setAlpha(conferenceTopView, 0);
        setAlpha(conferenceFrontView, 0);
        return;
    }
    const int m = int(conferenceCalls.size());
    const int f = frontCall && frontCall->inConference ? 1 : 0;
    // The front member is not in the strip, so it is not counted. Three members with one in front
    // give 2 * 90 + 5 = 185 from x 5, which ends 10 past the second phone thumbnail.
    conferenceTopView->setGeometry(int(scrollXOffset) + 5, 20, (m - f) * 90 + 5, 100);
    setAlpha(conferenceTopView, m - f > 0 ? 0.5 : 0);
    setAlpha(conferenceFrontView, f ? 0.6 : 0);
    // Lowered so that they lie under the panels and not over them.
    conferenceTopView->lower();
    conferenceFrontView->lower();
}

// Keeps the scrolling within its ends. Called when a call goes and for each step of a drag, before
// the panels are placed.
void CallViewManager::fitOffset()
{
    if (mode == 2) {
        const int slot = widgets::Environment::isTablet() ? 110 : 90;
        // Four phone thumbnails need 4 * 90 + 10 = 370, so on a width of 320 the offset may go
        // down to -50. If everything fits, the limit is 0 and the strip does not move.
        const qreal lowest = std::min<qreal>(0, root->width() - (slot * countOfTopCalls() + 10));
        scrollXOffset = std::clamp<qreal>(scrollXOffset, lowest, 0);
        return;
    }
    const int n = int(nonConferenceCalls.size());
    if (n <= (widgets::Environment::isTablet() ? 4 : 3)) {
        scrollYOffset = 0;
        return;
    }
    const int h = CallView::stackedSize().height();
    // The 25 is the gap the column uses from three calls up. Five phone panels need 5 * 135 + 25 =
    // 700, which leaves -132 on a height of 568.
    const qreal lowest = std::min<qreal>(0, root->height() - (n * (h + 25) + 25));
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
    // Says what a code means in a given state, with the words for the hint. A pair that is not
    // listed gives nothing, so a press whose code no longer fits the state is not carried out.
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
        // The panel of a running call has no End button; this code comes from the bottom bar
        // through actOnFront().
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

// Presses on the panels and on the bar's call buttons both end up here. Touching down only shows
// the hint.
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
    // No panel is altered here: the delegate acts on the call, and the new state is expected
    // through callStateChanged().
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

// Closes the messages in either mode, and in front mode brings the touched call forward.
void CallViewManager::callViewTouched(int callId, CallViewState state)
{
    LOGI("Call %d touched in state %d", callId, int(state));
    hideMessagesIfNeed();
    if (mode != 2)
        return;
    makeCallFront(callId);
    // Starting a running timer begins its three seconds again, so the controls stay while panels
    // are being touched.
    if (videoTimer.isActive())
        videoTimer.start();
}

bool CallViewManager::keyPressed(const QString& key)
{
    // Without a front call, a delegate or a character nothing is sent.
    if (!frontCall || !delegate() || key.isEmpty())
        return false;
    // The pad shows a key once it went out in a way the call's account allows, not at the press.
    const QPointer<KeyPad> pad = keypad;
    // Only the first character goes out. The answer may come after the pad was closed, so the pad
    // is held by a weak pointer.
    delegate()->key(key.at(0).toLatin1(), frontCall->view->callId(), [pad, key](bool sent) {
        if (pad && sent)
            pad->addKey(key);
    });
    return false;
}

void CallViewManager::hideButtonPressed() { animateHideKeyPad(); }

// Lets a button of the bar act like the same button on the front panel, with the state the panel
// has now, so both follow one table.
void CallViewManager::actOnFront(int code)
{
    if (!frontCall)
        return;
    CallView* panel = frontCall->view;
    callViewButtonPressed(panel->callId(), code, panel->callState(), buttons.value(QStringLiteral("endCallButton")),
                          false);
}

void CallViewManager::audioButtonTouched()
{
    animateHideMore();
    isAudio = !isAudio;
    // The delegate may set the switches itself during this call; the line after it then shows what
    // they hold at that point.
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
    if (!frontCall)
        return;
    // Up to Calling the call is still there and is ended; after that only its panel is left, and
    // Close becomes a cancel in panelAction(). This relies on the order of the enum.
    actOnFront(int(frontCall->view->callState()) <= int(S::Calling) ? ButtonEnd : ButtonClose);
}

void CallViewManager::videoButtonPressed()
{
    LOGV("********** videoButtonPressed");
    if (!frontCall)
        return;
    // Only this side's wish is turned round and passed on. The scene changes when a view is added
    // or removed.
    frontCall->wantVideoByMe = !frontCall->wantVideoByMe;
    if (delegate())
        delegate()->videoChangedOnCall(frontCall->view->callId(), frontCall->wantVideoByMe);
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
    // Remembers that the next number picked is meant for a new call; numberPicked() asks for it.
    lastAdd = true;
    const auto picker = calling::ContactsPicker::installed();
    if (!picker) {
        LOGW("No contacts picker: no call can be added from the call screen");
        return;
    }
    picker->present(this);
}

bool CallViewManager::contactPicked(const QVariant&, const QVariant&) { return true; }

// The picker is closed first. The number is used only if Add call asked for it, and the mark is
// cleared so that one request makes one call.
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
    // A number picked from now on is not for a new call.
    lastAdd = false;
    if (!frontCall || !delegate())
        return;
    auto* chooser = new CallTransferViewController();
    chooser->setDelegate(delegate());
    chooser->setCallId(frontCall->view->callId());
    transferView = chooser;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(chooser);
    else
        LOGW("No navigation shell: the transfer chooser is not shown");
}

void CallViewManager::keyboardButtonPressed()
{
    animateHideMore();
    // Keys can be sent only on an active call, so a held or ringing one opens no pad.
    if (frontCall && frontCall->view->callState() == S::Active)
        animateShowKeyPad();
}

// One button with three meanings: end the conference from a member, add a running call to an
// existing conference, or start one from two running calls. It only asks the delegate and moves no
// panel itself.
void CallViewManager::mergeButtonPressed()
{
    animateHideMore();
    auto* bridge = delegate();
    if (frontCall && bridge) {
        const int id = frontCall->view->callId();
        if (frontCall->inConference)
            bridge->conferenceEndFromCall(id);
        else if (!callIsActiveOrHold(frontCall->view))
            ;
        else if (conferenceCalls.size() >= 2)
            bridge->addCallToConference(id);
        else if (countOfNonConferenceActiveOrHold() >= 2)
            bridge->conferenceStartFromCall(id);
    }
    calculateButtons();
}

void CallViewManager::leftButtonPressed() { actOnFront(ButtonAcceptAudio); }

void CallViewManager::rightButtonPressed() { actOnFront(ButtonAcceptVideo); }

void CallViewManager::statsButtonPressed()
{
    if (frontCall && delegate())
        delegate()->showStatsForCall(frontCall->view->callId());
}

// The argument is not used; the change is made at once either way.
void CallViewManager::setButtonsVisibilityAnimated(bool) { setButtonsVisibilityNotAnimated(); }

// Exchanges the two sets of the bar: Answer and Answer with video while the front call rings, else
// messages, attachments, video and Options. The end button stays in both.
void CallViewManager::setButtonsVisibilityNotAnimated()
{
    if (!root)
        return;
    QPushButton* left = buttons.value(QStringLiteral("leftButton"));
    QPushButton* right = buttons.value(QStringLiteral("rightButton"));
    const QStringList others{"messagesButton", "attachmentsButton", "videoButton", "optionsButton"};
    // Beside Answer the end button declines the ringing call, and says so.
    const bool ringing = frontCall && frontCall->view->callState() == S::Incoming;
    QPushButton* end = buttons.value(QStringLiteral("endCallButton"));
    end->setAccessibleName(ringing ? QStringLiteral("Decline") : QStringLiteral("End call"));
    end->setToolTip(end->accessibleName());
    if (ringing) {
        // The enabled state of the left button tells which set is out, so the exchange happens
        // once and not at each report of the same ringing.
        if (!left->isEnabled()) {
            left->setEnabled(true);
            left->show();
            const bool video = frontCall->view->videoAvaible();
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
            buttons.value(QStringLiteral("videoButton"))->setEnabled(setting("videoCall").toBool());
        }
        // Comes last because the buttons were just enabled as a group; this takes back those the
        // front call does not allow.
        calculateButtons();
    }
}

// Works out what may be pressed from the front call and the lists. It can be called at any time,
// and without a screen it does nothing.
void CallViewManager::calculateButtons()
{
    if (!root)
        return;
    const bool active = frontCall && frontCall->view->callState() == S::Active;
    QPushButton* merge = buttons.value(QStringLiteral("mergeButton"));
    const bool inConference = frontCall && frontCall->inConference;
    merge->setIcon(QPixmap::fromImage(
        CallImages::named(inConference ? QStringLiteral("conference_A_small") : QStringLiteral("conference_B_small"))));
    merge->setProperty("picture",
                       inConference ? QStringLiteral("conference_A_small") : QStringLiteral("conference_B_small"));
    // Enabled when the front call is a member, when a conference exists, or when two running calls
    // could form one.
    merge->setEnabled(inConference || !conferenceCalls.empty() || countOfNonConferenceActiveOrHold() >= 2);
    buttons.value(QStringLiteral("transferButton"))->setEnabled(active);
    buttons.value(QStringLiteral("keypadButton"))->setEnabled(active);
    // 1 allows messages, 2 attachments and 3 both; without a front call, 0 allows neither.
    const int messages = frontCall ? frontCall->messagesPosibility : 0;
    buttons.value(QStringLiteral("messagesButton"))->setEnabled(messages == 1 || messages == 3);
    buttons.value(QStringLiteral("attachmentsButton"))->setEnabled(messages == 2 || messages == 3);
    QPushButton* video = buttons.value(QStringLiteral("videoButton"));
    QString look = QStringLiteral("transparent");
    if (!active) {
        video->setEnabled(false);
    } else {
        video->setEnabled(setting("videoCall").toBool());
        // Once the video is on screen the button needs no colour. Before that wantVideo goes first
        // and turns it red, and a wish from this side alone turns it green.
        if (videoSceneShown())
            look = QStringLiteral("transparent");
        else if (frontCall->wantVideo)
            look = QStringLiteral("rgba(255,0,0,178)");
        else if (frontCall->wantVideoByMe)
            look = QStringLiteral("rgba(0,128,0,128)");
    }
    video->setProperty("look", look);
    video->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 20px; background: %1; }").arg(look));
}

// One hint at a time: the former is dismissed first. It is placed in the parent of the button it
// points at, or in the whole screen if there is none.
void CallViewManager::showInfoPopTip(const QString& key, QWidget* sender)
{
    if (infoPopTip)
        infoPopTip->dismiss();
    QWidget* host = sender && sender->parentWidget() ? sender->parentWidget() : root.data();
    infoPopTip = new PopTip(widgets::localized(key.toUtf8().constData()), host);
    infoPopTip->presentPointingAt(sender);
    infoPopTip->startTimer();
}

QString CallViewManager::infoPopTipText() const
{
    return infoPopTip && !infoPopTip->isHidden() ? infoPopTip->text() : QString();
}

QString CallViewManager::qualityPopTipText() const
{
    return qualityPopTip && !qualityPopTip->isHidden() ? qualityPopTip->text() : QString();
}

// Levels 0 and 3 have words of their own; anything else, -1 included, reads as good.
QString CallViewManager::qualityWords(int level)
{
    return widgets::localized(level == 0 ? "Poor quality" : level == 3 ? "Excelent quality" : "Good quality");
}

// The words come from qualityValue, so a caller with a new level has to store it first. Without
// the timer the tip stays until it is dismissed.
void CallViewManager::showQualityPopTip(bool withTimer, QWidget* target)
{
    if (qualityPopTip && infoPopTip)
        infoPopTip->dismiss();
    if (!qualityPopTip)
        qualityPopTip = new PopTip(QString(), root);
    qualityPopTip->setText(qualityWords(qualityValue));
    qualityPopTip->presentPointingAt(target);
    if (withTimer)
        qualityPopTip->startTimer();
}

// A new level is shown with its tip, and the same level reported once more takes the tip away. In
// mode 1 the meter does both; in mode 2 the chart button is coloured red for 0, green for 3 and
// yellow between.
void CallViewManager::setChartButtonAppearance(int level)
{
    if (qualityMode == 1 && meter) {
        if (level == qualityValue) {
            meter->dismissPopTipView();
            return;
        }
        qualityValue = level;
        meter->setQuality(level);
        return;
    }
    // While the button is hidden the level is not stored either, so it still counts as new once
    // the button is there.
    if (qualityMode != 2 || !chartButton || chartButton->isHidden())
        return;
    if (level == qualityValue) {
        if (qualityPopTip)
            qualityPopTip->dismiss();
        return;
    }
    qualityValue = level;
    const QColor colour = level == 0 ? QColor(Qt::red) : level == 3 ? QColor(Qt::green) : QColor(Qt::yellow);
    chartButton->setIcon(
        QPixmap::fromImage(CallImages::tinted(CallImages::named(QStringLiteral("chart_icon")), colour)));
    chartButton->setProperty("tint", colour.name());
    // What the tint says, for a screen reader: the quality pop-tip's words.
    chartButton->setAccessibleDescription(qualityWords(level));
    showQualityPopTip(false, chartButton);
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

// Makes a new pad each time, after removing one that may still be there. Its keys and its hide
// button report to this object.
void CallViewManager::animateShowKeyPad()
{
    delete keypadLayer;
    keypadLayer = new QWidget(root);
    keypadLayer->setGeometry(root->rect());
    keypadLayer->setStyleSheet(QStringLiteral("background: rgba(255,255,255,128);"));
    // The layer takes every click and key over the call: what it veils is out of a screen
    // reader's sight and of Tab's reach while it is up.
    widgets::setCoversSiblings(keypadLayer, true);
    const bool tablet = widgets::Environment::isTablet();
    // The pad stands on the bottom bar, which stays over the layer: End call is in sight and at
    // hand while the keys are typed.
    const int padHeight = tablet ? 660 : 350;
    // Ends exactly where the bar begins: on a phone 568 high, 568 - 60 - 350 puts the top at 158.
    const QRect frame(tablet ? 60 : 10, root->height() - bar->height() - padHeight, tablet ? 648 : 300, padHeight);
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
    // In this order the bar ends up above the layer. Needed again when something else may have
    // been raised over them.
    keypadLayer->raise();
    bar->raise();
}

void CallViewManager::animateHideKeyPad()
{
    if (!keypadLayer)
        return;
    keypadLayer->hide();
    // Deleted later, because the pad's own hide button leads here. The pad is a child of the
    // layer, so both pointers are cleared together.
    keypadLayer->deleteLater();
    keypadLayer = nullptr;
    keypad = nullptr;
}

// ---- video ---------------------------------------------------------------------------------

QWidget* CallViewManager::widgetOf(const QVariant& value) const
{
    // The value may hold the address of a view that has been deleted, so the address is compared
    // with the living ones before it is used. A value of true, stored when a call has video
    // without a view, gives no object.
    QObject* object = value.value<QObject*>();
    if (!object)
        return nullptr;
    // Only a view still alive: the engine deletes a call's views when the call goes, which may be
    // before this screen hears that it went.
    for (const QPointer<QObject>& known : videoViews)
        if (known.data() == object)
            return qobject_cast<QWidget*>(object);
    return nullptr;
}

void CallViewManager::rememberVideoView(const QVariant& value)
{
    // Entries whose view has been deleted have become null and are dropped before a new one is
    // added; a view handed over twice is kept once.
    videoViews.removeIf([](const QPointer<QObject>& known) { return known.isNull(); });
    if (QObject* object = value.value<QObject*>(); object && !videoViews.contains(object))
        videoViews.append(object);
}

bool CallViewManager::videoSceneShown() const { return scene && !scene->isHidden(); }

// Marks the call as showing video, stores the view and brings the scene up if the call is in
// front. A preview that came earlier and held the view's place is then laid over the new picture.
void CallViewManager::addVideoView(const QVariant& videoView, int callId)
{
    const auto item = callItemForId(callId);
    if (!item)
        return;
    rememberVideoView(videoView);
    // Read before it is overwritten: it may be this side's preview, left by addVideoPreviewView().
    const QVariant previous = item->videoView;
    item->view->setVideoAvaible(true);
    item->wantVideo = true;
    item->wantVideoByMe = true;
    // A valid value without a widget still opens the scene, which then shows the person's picture.
    item->videoView = videoView.isValid() ? videoView : QVariant(true);
    ++videoCount;
    calculateVideoViewOnFront();
    calculateButtons();
    QWidget* remote = widgetOf(videoView);
    QWidget* preview = widgetOf(previous);
    if (remote && preview && remote != preview)
        placePreview(preview, remote);
}

void CallViewManager::placePreview(QWidget* preview, QWidget* remote)
{
    // A widget given a new parent stays hidden until shown; over the remote picture.
    preview->setParent(remote);
    preview->show();
    preview->raise();
}

// With a remote view there, the preview goes on top of it. Before that the preview takes the
// view's place itself and fills the scene until addVideoView() moves it.
void CallViewManager::addVideoPreviewView(const QVariant& preview, int callId)
{
    const auto item = callItemForId(callId);
    if (!item)
        return;
    rememberVideoView(preview);
    if (item->videoView.isValid()) {
        if (QWidget* remote = widgetOf(item->videoView))
            if (QWidget* own = widgetOf(preview); own && own != remote)
                placePreview(own, remote);
        return;
    }
    item->videoView = preview.isValid() ? preview : QVariant(true);
    calculateVideoViewOnFront();
    calculateButtons();
}

// Clears the wishes of both sides along with the view, so the video button loses its colour. The
// count is held at 0 for a call removed without having been counted.
void CallViewManager::removeVideoViewOnCall(int callId)
{
    const auto item = callItemForId(callId);
    if (!item)
        return;
    item->wantVideo = false;
    item->wantVideoByMe = false;
    item->view->setVideoAvaible(false);
    item->videoView = QVariant();
    videoCount = std::max(0, videoCount - 1);
    calculateVideoViewOnFront();
    calculateButtons();
}

void CallViewManager::callWantVideoEnabled(int callId)
{
    const auto item = callItemForId(callId);
    if (!item) {
        LOGE("Call ID %d not exists in ui call for enabling video", callId);
        return;
    }
    // Only colours the video button of the front call; the scene waits for a view.
    item->wantVideo = true;
    calculateButtons();
}

void CallViewManager::callWantVideoDisabled(int callId)
{
    if (const auto item = callItemForId(callId)) {
        item->wantVideo = false;
        calculateButtons();
    }
}

// Makes the scene fit the front call. It is needed after a change of front, of state or of views,
// and it ends by showing or hiding the controls to match.
void CallViewManager::calculateVideoViewOnFront()
{
    if (!root)
        return;
    const bool active = frontCall && frontCall->view->callState() == S::Active;
    // A front call whose video went shows none either.
    const bool withoutVideo = active && !frontCall->videoView.isValid();
    // The scene is for an active call with a view, so putting the call on hold takes it away as
    // well.
    if (!active || withoutVideo) {
        if (videoSceneShown()) {
            videoTimer.stop();
            scene->hide();
        }
    } else if (frontCall->videoView.isValid() && frontCall->view->videoAvaible()) {
        // Until the video views exist the scene shows the person the call is with.
        QWidget* remote = widgetOf(frontCall->videoView);
        if (remote) {
            // The view is taken into the scene before it is sized, and shown afterwards because a
            // change of parent hides a widget.
            remote->setParent(scene);
            remote->setGeometry(scene->rect());
            remote->show();
            scenePicture->hide();
        } else {
            scenePicture->setPixmap(QPixmap::fromImage(frontCall->view->callPersonUIImage()));
            scenePicture->show();
        }
        scene->show();
        // Keeps the video under the panels, so they can be seen over it when the controls are
        // back.
        scene->stackUnder(panels);
    }
    videoShowHideControls();
}

void CallViewManager::videoShowHideControls()
{
    if (frontCall && frontCall->view->videoAvaible() && videoSceneShown())
        videoHideControls();
    else
        videoShowControls();
}

// Closes what lies over the picture, fades the controls and puts the catcher on top. The messages
// close even if there turns out to be no video to make room for.
void CallViewManager::videoHideControls()
{
    hideMessagesIfNeed();
    if (!(frontCall && frontCall->view->videoAvaible() && videoSceneShown()))
        return;
    animateHideKeyPad();
    animateHideMore();
    // Faded out of sight, never hidden: a screen reader and the keyboard still reach them.
    for (QWidget* w : {panels, bar, static_cast<QWidget*>(audioButton), static_cast<QWidget*>(microButton)})
        fadeOut(w);
    if (chartButton)
        fadeOut(chartButton);
    // Made at the first need and kept. It paints no background, so the video is seen through it,
    // and its presses come to eventFilter().
    if (!touchCatcher) {
        touchCatcher = new QWidget(root);
        touchCatcher->setAttribute(Qt::WA_NoSystemBackground);
        touchCatcher->installEventFilter(this);
    }
    // Sized anew each time, since the screen may have another size than when it was made.
    touchCatcher->setGeometry(root->rect());
    touchCatcher->show();
    touchCatcher->raise();
}

void CallViewManager::fadeOut(QWidget* widget)
{
    // What is hidden already (the loudspeaker buttons outside full mode) stays hidden.
    if (!widget || widget->isHidden())
        return;
    // The same property setAlpha() uses, so alphaOf() reads 0 although the widget is shown. A
    // later setAlpha() of 1 removes the effect again.
    widget->setProperty("alpha", 0.0);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(0);
}

void CallViewManager::hideTouchCatcher()
{
    if (touchCatcher)
        touchCatcher->hide();
}

void CallViewManager::videoShowControls()
{
    // Over a running video the controls are left as they are; there a touch brings them back
    // through videoTouched().
    if (frontCall && frontCall->view->videoAvaible() && videoSceneShown())
        return;
    hideTouchCatcher();
    setAlpha(panels, 1);
    setAlpha(bar, 1);
    // Outside front mode the two sound buttons have no panel to stand in and stay hidden.
    if (mode == 2) {
        setAlpha(audioButton, 1);
        setAlpha(microButton, 1);
    }
}

void CallViewManager::dragBegan(const QPoint& at)
{
    // The first point decides for the whole drag which part is moved; the second is renewed at
    // each step to get the distance.
    scrollStartPoint = at;
    scrollPrevPoint = at;
    animateHideMore();
}

void CallViewManager::dragMoved(const QPoint& to)
{
    const QPoint delta = to - scrollPrevPoint;
    // Renewed even if nothing is moved, so the panels do not jump when the key pad closes during a
    // drag.
    scrollPrevPoint = to;
    if (keypadShown() || !root)
        return;
    const bool tablet = widgets::Environment::isTablet();
    // Only a drag begun in the strip moves it. On a phone the thumbnails reach from 25 to 115, on
    // a tablet from 25 to 155.
    if (mode == 2 && scrollStartPoint.y() < (tablet ? 155 : 115)) {
        scrollXOffset += delta.x();
        // A step past the end is cut off: at -10 a move of 30 to the right gives 20, which becomes
        // 0. The panels are then placed without animation, so they follow the pointer.
        fitOffset();
        relocateTopCallViews(0);
    } else if (mode == 0 && scrollStartPoint.x() < audioButton->x()) {
        scrollYOffset += delta.y();
        fitOffset();
        relocateModalCallViews(0);
    }
}

bool CallViewManager::eventFilter(QObject* watched, QEvent* event)
{
    // The drag is only watched. The event goes on afterwards, so presses still reach those they
    // are meant for.
    if (watched == panels && root
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Turned into coordinates of the whole screen, the ones the limits in dragMoved() are
        // given in.
        const QPoint at = panels->mapTo(root, mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress)
            dragBegan(at);
        else if (mouse->buttons() & Qt::LeftButton)
            dragMoved(at);
    }
    if (mcv && watched == mcv.data() && event->type() == QEvent::MouseButtonPress) {
        hideMessagesIfNeed();
        return true;
    }
    if (touchCatcher && watched == touchCatcher && event->type() == QEvent::MouseButtonPress) {
        videoTouched();
        // Swallowed, so the press that brings the controls back does not also press what lies
        // under the catcher.
        return true;
    }
    if ((watched == scene || watched == background) && event->type() == QEvent::MouseButtonPress) {
        // Here the press is not swallowed; it closes the messages and shows the controls on its
        // way.
        hideMessagesIfNeed();
        videoTouched();
    }
    return QObject::eventFilter(watched, event);
}

// Takes the catcher away, so the controls can be pressed again, and starts the three seconds
// afresh. When they are over, videoHideControls() checks for itself whether there is still a video
// to clear the view for.
void CallViewManager::videoTouched()
{
    hideTouchCatcher();
    videoTimer.start();
    setAlpha(panels, 1);
    setAlpha(bar, 1);
    setAlpha(audioButton, 1);
    setAlpha(microButton, 1);
}

} // namespace calling_ui

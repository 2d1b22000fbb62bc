/*
 * Places the call panels for the screen's mode: a centred stack in mode 0, one large front panel
 * with a strip of thumbnails in mode 2. Every relocation reads the call lists and the front call
 * from the shared screen parts, then starts the shrink of panels waiting for removal. A timer
 * later deletes the shrunken ones, tells the delegate and may start another relocation. Drags
 * change only a scroll offset, which is clamped and then applied by a relocation without
 * animation. The panels layer and the controls have to be built before a front call is placed,
 * because placing it moves their widgets.
 */
#include "calling/ui/CallPanelsLayout.h"

#include "calling/CallViewManager.h"
#include "calling/ui/CallControls.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallStatistics.h"
#include "calling/ui/CallViewManager.h"
#include "core/Log.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace calling_ui {

namespace {

using S = CallViewState;

// Side of the front call's picture. The front panel is 40 wider, so 170 on a phone and 300 on a
// tablet.
int pictureSize() { return widgets::Environment::isTablet() ? 260 : 130; }

} // namespace

CallPanelsLayout::CallPanelsLayout(CallScreenParts& screenParts)
    : parts(screenParts)
{
}

void CallPanelsLayout::buildBackground(const QRect& bounds)
{
    auto* picture = new QLabel(parts.root);
    picture->setPixmap(QPixmap::fromImage(CallImages::named(QStringLiteral("call_screen_background"))));
    picture->setScaledContents(true);
    picture->setGeometry(bounds);
    background = picture;
    setAlpha(background, 0.6);
}

void CallPanelsLayout::buildPanels(const QRect& bounds)
{
    panels = new QWidget(parts.root);
    panels->setGeometry(bounds);
    // Mouse events of the layer go through eventFilter, which turns them into drags.
    panels->installEventFilter(this);
    conferenceTopView = new QWidget(panels);
    conferenceFrontView = new QWidget(panels);
    for (QWidget* backdrop : {conferenceTopView, conferenceFrontView}) {
        backdrop->setStyleSheet(QStringLiteral("background: rgb(120,140,200); border-radius: 7px;"));
        setAlpha(backdrop, 0);
    }
}

void CallPanelsLayout::moveTo(QWidget* widget, const QRect& frame, int ms)
{
    // A widget that isn't visible has no movement to show, so it takes its place at once, as with
    // a zero duration.
    if (ms <= 0 || !widget->isVisible()) {
        widget->setGeometry(frame);
        return;
    }
    // No start value is set, so the movement begins at the widget's current geometry. The widget
    // owns the animation, which therefore cannot outlive it.
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(ms);
    animation->setEndValue(frame);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CallPanelsLayout::relocateCallViews(int ms)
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
        // Marked before the shrink so that another relocation doesn't start it again from the
        // smaller size.
        item->removeProcessed = true;
        shrinking = true;
        // A leaving panel takes no more clicks while it shrinks.
        item->view->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QRect g = item->view->geometry();
        // A tenth of the size around the same centre: a 100 x 200 panel at the origin ends as 10 x
        // 20 at (44, 89).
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
            // Cleared first, because finishRemovals may relocate again and that pass must be able
            // to start its own timer.
            removalPending = false;
            finishRemovals();
        });
    }
}

void CallPanelsLayout::finishRemovals()
{
    bool finished = false;
    for (auto it = parts.callToRemove.begin(); it != parts.callToRemove.end();) {
        // A copy of the shared pointer, not a reference: it keeps the item alive after the erase
        // below drops the list's hold on it.
        const auto item = *it;
        if (item->removeProcessed && alphaOf(item->view) < 0.1) {
            const int id = item->view->callId();
            LOGI("Call with uid %d removed from ui", id);
            it = parts.callToRemove.erase(it);
            item->view->hide();
            // Deletion waits for the event loop, so the panel still exists while the delegate is
            // told.
            item->view->deleteLater();
            finished = true;
            if (auto* bridge = parts.delegate())
                bridge->endedCallWasRemoved(id);
        } else {
            ++it;
        }
    }
    if (!parts.callToRemove.empty())
        relocateCallViews(CallViewManager::duration(800));
    // Once per emptying: later relocations of an empty screen say nothing more.
    if (finished && parts.nonConferenceCalls.empty() && parts.conferenceCalls.empty() && parts.callToRemove.empty()
        && !parts.toldRemoved) {
        // Set before the call, so that a relocation started from within it cannot send the report
        // twice.
        parts.toldRemoved = true;
        if (auto* bridge = parts.delegate())
            bridge->uiWantToBeRemoved();
    }
}

void CallPanelsLayout::relocateModalCallViews(int ms)
{
    const int n = int(parts.nonConferenceCalls.size());
    // Fewer panels stand further apart. With three panels of height 100 the gap is 25 and the tops
    // are 25, 150 and 275, shifted by the scroll offset.
    const int gap = n <= 1 ? 140 : n == 2 ? 50 : 25;
    const QSize size = CallView::stackedSize();
    for (int i = 0; i < n; ++i) {
        CallView* panel = parts.nonConferenceCalls[size_t(i)]->view;
        panel->layoutStacked();
        const int top = int(scrollYOffset) + gap + i * (gap + size.height());
        moveTo(panel, QRect(QPoint((parts.root->width() - size.width()) / 2, top), size), ms);
    }
    parts.statistics->hideIndicator();
}

void CallPanelsLayout::placeFront(const CallItemRef& item, int ms)
{
    const int p = pictureSize();
    CallView* panel = item->view;
    // Has to come before the frame is computed, which takes its height from the panel as laid out
    // here.
    panel->layoutFront(p);
    const int cx = parts.root->width() / 2;
    const int top = widgets::Environment::isTablet() ? parts.root->height() / 2 - p - 30 : 120;
    // The picture plus 20 on either side, centred: on a root 320 wide, x is 160 - 65 - 20 = 75 and
    // the width 170. The phone's top of 120 clears the thumbnails, which end at 115.
    const QRect frame(cx - p / 2 - 20, top, p + 40, panel->height());
    moveTo(panel, frame, ms);
    panel->raise();
    setAlpha(panel, 1);
    // The screen's microphone and loudspeaker stand in the front panel's button row.
    const int rowY = frame.y() + panel->leftButton()->y();
    parts.controls->microphoneButton()->move(frame.x() + frame.width() / 2, rowY);
    parts.controls->loudspeakerButton()->move(frame.x() + 3 * frame.width() / 4, rowY);
    parts.controls->microphoneButton()->raise();
    parts.controls->loudspeakerButton()->raise();
    conferenceFrontView->setGeometry(frame.adjusted(-6, -6, 6, 6));
    const int indicatorY = top + 30 + (widgets::Environment::isTablet() ? 18 : 0);
    parts.statistics->placeIndicator(QPoint(cx + p / 2 + 10, indicatorY));
}

void CallPanelsLayout::placeThumbnail(const CallItemRef& item, int slot, int ms)
{
    const bool tablet = widgets::Environment::isTablet();
    item->view->layoutThumbnail();
    // Slots are 90 apart on a phone and 110 on a tablet, so slot 2 on an unscrolled phone starts
    // at x = 190. fitOffset uses the same spacing, and dragMoved the same lower edges, 115 and
    // 155; change them together.
    const QRect frame(int(scrollXOffset) + (tablet ? 110 : 90) * slot + 10, 25, tablet ? 100 : 80, tablet ? 130 : 90);
    moveTo(item->view, frame, ms);
    setAlpha(item->view, 1);
}

void CallPanelsLayout::relocateTopCallViews(int ms)
{
    layoutConferenceBackdrops();
    int slot = 0;
    for (const auto& item : parts.conferenceCalls) {
        // The front call uses up no slot: with A, B and C in the list and B in front, A gets slot
        // 0 and C slot 1.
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

void CallPanelsLayout::layoutConferenceBackdrops()
{
    if (parts.conferenceCalls.empty()) {
        setAlpha(conferenceTopView, 0);
        setAlpha(conferenceFrontView, 0);
        return;
    }
    const int m = int(parts.conferenceCalls.size());
    const int f = parts.frontCall && parts.frontCall->inConference ? 1 : 0;
    // Spans the members left in the strip. On a phone, three members with one in front give a
    // width of 2 * 90 + 5 = 185.
    conferenceTopView->setGeometry(int(scrollXOffset) + 5, 20, (m - f) * 90 + 5, 100);
    setAlpha(conferenceTopView, m - f > 0 ? 0.5 : 0);
    setAlpha(conferenceFrontView, f ? 0.6 : 0);
    // Both go to the bottom of the panels layer, so they don't cover the panels in it.
    conferenceTopView->lower();
    conferenceFrontView->lower();
}

void CallPanelsLayout::fitOffset()
{
    if (parts.mode == 2) {
        const int slot = widgets::Environment::isTablet() ? 110 : 90;
        // The furthest scroll to the left that still brings the last thumbnail into view. Five
        // thumbnails on a phone 320 wide need 460, so the offset stays within -140 and 0. The
        // minimum with 0 pins a strip that fits, and keeps the bounds in the order std::clamp
        // requires.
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
    // The 25 is the gap relocateModalCallViews uses for three or more panels. Five panels of
    // height 100 need 650, so a root 480 high scrolls down to -170.
    const qreal lowest = std::min<qreal>(0, parts.root->height() - (n * (h + 25) + 25));
    scrollYOffset = std::clamp<qreal>(scrollYOffset, lowest, 0);
}

void CallPanelsLayout::addShakingAnimationIfNeed(CallView* panel)
{
    if (panel->callState() != S::Incoming)
        return;
    panel->setShaking(true);
}

void CallPanelsLayout::removeShakingAnimation(CallView* panel) { panel->setShaking(false); }

void CallPanelsLayout::dragBegan(const QPoint& at)
{
    // The start point stays fixed for the whole drag and decides what is dragged; the previous
    // point follows the mouse.
    scrollStartPoint = at;
    scrollPrevPoint = at;
    parts.controls->animateHideMore();
}

void CallPanelsLayout::dragMoved(const QPoint& to)
{
    const QPoint delta = to - scrollPrevPoint;
    // Updated even when the move is then ignored, so that the panels don't jump by the missed
    // distance later.
    scrollPrevPoint = to;
    if (parts.controls->keypadShown() || !parts.root)
        return;
    const bool tablet = widgets::Environment::isTablet();
    // Only a drag that began at the height of the thumbnails scrolls the strip, even if it leaves
    // that band afterwards.
    if (parts.mode == 2 && scrollStartPoint.y() < (tablet ? 155 : 115)) {
        scrollXOffset += delta.x();
        fitOffset();
        relocateTopCallViews(0);
    } else if (parts.mode == 0 && scrollStartPoint.x() < parts.controls->loudspeakerButton()->x()) {
        scrollYOffset += delta.y();
        fitOffset();
        relocateModalCallViews(0);
    }
}

bool CallPanelsLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panels && parts.root
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag limits are in root coordinates, so the position is converted from the layer's
        // own.
        const QPoint at = panels->mapTo(parts.root, mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress)
            dragBegan(at);
        else if (mouse->buttons() & Qt::LeftButton)
            dragMoved(at);
    }
    // The event is only observed here; the layer still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace calling_ui

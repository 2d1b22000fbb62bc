/*
 * Runs the video part of the call screen: it records the view of each call, puts the front call's
 * picture into the scene and fades the controls while video shows. Adding or removing a view
 * updates the call item and then goes through calculateVideoViewOnFront, which decides on the
 * scene again and ends in videoShowHideControls. A press brings the controls back through
 * videoTouched and starts videoTimer, whose timeout hides them again. buildScene must come first,
 * once parts.root exists, because the other steps work on the scene it creates.
 */
#include "calling/ui/CallVideoScene.h"

#include "calling/ui/CallChatOverlay.h"
#include "calling/ui/CallControls.h"
#include "calling/ui/CallPanelsLayout.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallStatistics.h"
#include "calling/ui/CallViewManager.h"
#include "core/Log.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace calling_ui {

namespace {

using S = CallViewState;

} // namespace

CallVideoScene::CallVideoScene(CallScreenParts& screenParts)
    : parts(screenParts)
{
    videoTimer.setInterval(3000);
    connect(&videoTimer, &QTimer::timeout, this, [this] {
        // The timer repeats, so returning without stopping it checks again 3 seconds later and the
        // controls stay while the keypad is open.
        if (parts.controls->keypadShown())
            return;
        videoTimer.stop();
        videoHideControls();
    });
}

void CallVideoScene::buildScene(const QRect& bounds)
{
    scene = new QWidget(parts.root);
    scene->setGeometry(bounds);
    scene->setAccessibleName(QStringLiteral("Video"));
    scenePicture = new QLabel(scene);
    scenePicture->setGeometry(bounds);
    scenePicture->setScaledContents(true);
    scene->hide();
    scene->installEventFilter(this);
}

// Gives the controls a fresh 3 seconds, but only when a countdown is already under way; a stopped
// timer stays stopped.
void CallVideoScene::restartTimerIfRunning()
{
    if (videoTimer.isActive())
        videoTimer.start();
}

void CallVideoScene::callsEnded()
{
    scene->hide();
    videoTimer.stop();
}

// Resolves a stored value to a widget, or null. The value must have gone through rememberVideoView
// first, since a pointer missing from videoViews is refused; the QVariant(true) placeholder holds
// no object and also gives null.
QWidget* CallVideoScene::widgetOf(const QVariant& value) const
{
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

// Drops the entries whose object has been deleted before adding, so the list does not grow over
// many calls, and keeps one entry per live object.
void CallVideoScene::rememberVideoView(const QVariant& value)
{
    videoViews.removeIf([](const QPointer<QObject>& known) { return known.isNull(); });
    if (QObject* object = value.value<QObject*>(); object && !videoViews.contains(object))
        videoViews.append(object);
}

bool CallVideoScene::videoSceneShown() const { return scene && !scene->isHidden(); }

// Makes the view the call's picture. If a preview came first it is sitting in item->videoView, so
// it is saved as previous before being overwritten and then laid over the remote view.
// addVideoPreviewView covers the opposite order, and both end with the preview inside the remote.
void CallVideoScene::addVideoView(const QVariant& videoView, int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item)
        return;
    rememberVideoView(videoView);
    const QVariant previous = item->videoView;
    item->view->setVideoAvaible(true);
    item->wantVideo = true;
    item->wantVideoByMe = true;
    // An invalid view is stored as true, which keeps videoView valid: the call counts as having
    // video, and the scene falls back to the person's picture.
    item->videoView = videoView.isValid() ? videoView : QVariant(true);
    ++videoCount;
    calculateVideoViewOnFront();
    parts.controls->calculateButtons();
    // Done after calculateVideoViewOnFront, which has by then moved a front call's remote view
    // into the scene.
    QWidget* remote = widgetOf(videoView);
    QWidget* preview = widgetOf(previous);
    if (remote && preview && remote != preview)
        placePreview(preview, remote);
}

// The remote view becomes the parent and so the owner: deleting it deletes the preview too, and
// the preview's entry in videoViews turns null.
void CallVideoScene::placePreview(QWidget* preview, QWidget* remote)
{
    // A widget given a new parent stays hidden until shown; over the remote picture.
    preview->setParent(remote);
    preview->show();
    preview->raise();
}

void CallVideoScene::addVideoPreviewView(const QVariant& preview, int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item)
        return;
    rememberVideoView(preview);
    // The remote view is already there, so the preview only goes on top of it and videoView keeps
    // pointing at the remote.
    if (item->videoView.isValid()) {
        if (QWidget* remote = widgetOf(item->videoView))
            if (QWidget* own = widgetOf(preview); own && own != remote)
                placePreview(own, remote);
        return;
    }
    item->videoView = preview.isValid() ? preview : QVariant(true);
    calculateVideoViewOnFront();
    parts.controls->calculateButtons();
}

void CallVideoScene::removeVideoViewOnCall(int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item)
        return;
    item->wantVideo = false;
    item->wantVideoByMe = false;
    item->view->setVideoAvaible(false);
    item->videoView = QVariant();
    // A call that only had a preview never raised videoCount, so without the floor removing it
    // could give -1.
    videoCount = std::max(0, videoCount - 1);
    calculateVideoViewOnFront();
    parts.controls->calculateButtons();
}

void CallVideoScene::callWantVideoEnabled(int callId)
{
    const auto item = parts.callItemForId(callId);
    if (!item) {
        LOGE("Call ID %d not exists in ui call for enabling video", callId);
        return;
    }
    item->wantVideo = true;
    parts.controls->calculateButtons();
}

void CallVideoScene::callWantVideoDisabled(int callId)
{
    if (const auto item = parts.callItemForId(callId)) {
        item->wantVideo = false;
        parts.controls->calculateButtons();
    }
}

// Without an active front call that has a view, the scene is hidden. With a view and video marked
// available, the scene is filled and shown. With a view but video not yet available, as when only
// the preview has arrived, the scene is left as it is.
void CallVideoScene::calculateVideoViewOnFront()
{
    if (!parts.root)
        return;
    const bool active = parts.frontCall && parts.frontCall->view->callState() == S::Active;
    // A front call whose video went shows none either.
    const bool withoutVideo = active && !parts.frontCall->videoView.isValid();
    if (!active || withoutVideo) {
        if (videoSceneShown()) {
            videoTimer.stop();
            scene->hide();
        }
    } else if (parts.frontCall->videoView.isValid() && parts.frontCall->view->videoAvaible()) {
        // Until the video views exist the scene shows the person the call is with.
        QWidget* remote = widgetOf(parts.frontCall->videoView);
        if (remote) {
            // setParent hides the widget even when the parent is unchanged, hence the show() below
            // on each pass.
            remote->setParent(scene);
            remote->setGeometry(scene->rect());
            remote->show();
            scenePicture->hide();
        } else {
            scenePicture->setPixmap(QPixmap::fromImage(parts.frontCall->view->callPersonUIImage()));
            scenePicture->show();
        }
        scene->show();
        // Keeps the picture below the call panels; stackUnder works only between widgets of the
        // same parent.
        scene->stackUnder(parts.layout->panelsView());
    }
    videoShowHideControls();
}

void CallVideoScene::videoShowHideControls()
{
    if (parts.frontCall && parts.frontCall->view->videoAvaible() && videoSceneShown())
        videoHideControls();
    else
        videoShowControls();
}

void CallVideoScene::videoHideControls()
{
    // Runs before the check, so open messages are put away even when no video is showing.
    parts.chat->hideMessagesIfNeed();
    if (!(parts.frontCall && parts.frontCall->view->videoAvaible() && videoSceneShown()))
        return;
    parts.controls->animateHideKeyPad();
    parts.controls->animateHideMore();
    // Faded out of sight, never hidden: a screen reader and the keyboard still reach them.
    for (QWidget* w : {parts.layout->panelsView(), parts.controls->bottomBar(),
                       static_cast<QWidget*>(parts.controls->loudspeakerButton()),
                       static_cast<QWidget*>(parts.controls->microphoneButton())})
        fadeOut(w);
    if (QPushButton* chart = parts.statistics->chartButton())
        fadeOut(chart);
    // The faded controls would still take clicks, so a transparent widget is raised over the whole
    // root to receive the first press. It is created once and resized to the root on each use.
    if (!touchCatcher) {
        touchCatcher = new QWidget(parts.root);
        touchCatcher->setAttribute(Qt::WA_NoSystemBackground);
        touchCatcher->installEventFilter(this);
    }
    touchCatcher->setGeometry(parts.root->rect());
    touchCatcher->show();
    touchCatcher->raise();
}

void CallVideoScene::fadeOut(QWidget* widget)
{
    // What is hidden already (the loudspeaker buttons outside full parts.mode) stays hidden.
    if (!widget || widget->isHidden())
        return;
    widget->setProperty("alpha", 0.0);
    // Reuses the opacity effect of an earlier fade; a new one is owned by the widget through
    // setGraphicsEffect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(0);
}

void CallVideoScene::hideTouchCatcher()
{
    if (touchCatcher)
        touchCatcher->hide();
}

// Restores the controls for good once video is off. While video is showing it returns at once, and
// only videoTouched reveals them.
void CallVideoScene::videoShowControls()
{
    if (parts.frontCall && parts.frontCall->view->videoAvaible() && videoSceneShown())
        return;
    hideTouchCatcher();
    setAlpha(parts.layout->panelsView(), 1);
    setAlpha(parts.controls->bottomBar(), 1);
    if (parts.mode == 2) {
        setAlpha(parts.controls->loudspeakerButton(), 1);
        setAlpha(parts.controls->microphoneButton(), 1);
    }
}

// Reveals the controls for about 3 seconds. After a press outside video the timer still runs out,
// but videoHideControls then returns at its check before fading anything.
void CallVideoScene::videoTouched()
{
    hideTouchCatcher();
    videoTimer.start();
    setAlpha(parts.layout->panelsView(), 1);
    setAlpha(parts.controls->bottomBar(), 1);
    setAlpha(parts.controls->loudspeakerButton(), 1);
    setAlpha(parts.controls->microphoneButton(), 1);
}

bool CallVideoScene::eventFilter(QObject* watched, QEvent* event)
{
    if (touchCatcher && watched == touchCatcher && event->type() == QEvent::MouseButtonPress) {
        videoTouched();
        // The press is consumed, so it only brings the controls back and does not also trigger a
        // button under the finger.
        return true;
    }
    if ((watched == scene || watched == parts.layout->backgroundPicture())
        && event->type() == QEvent::MouseButtonPress) {
        // A press on the scene or the background is handled here but not consumed, so the watched
        // widget still receives it.
        parts.chat->hideMessagesIfNeed();
        videoTouched();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace calling_ui

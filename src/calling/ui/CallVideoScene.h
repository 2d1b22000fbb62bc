#pragma once
// The video scene of the call screen: the front active call's remote view when the engine has
// one, else the person's picture, the camera preview over it. While it shows, the controls fade
// out of sight but stay shown (for assistive technology and the keyboard) under a catcher whose
// first press brings them back for a while.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

class QLabel;
class QRect;
class QWidget;

namespace calling_ui {

struct CallScreenParts;

class CallVideoScene : public QObject {
    Q_OBJECT
public:
    explicit CallVideoScene(CallScreenParts& parts);

    // The scene on the root view, hidden, as big as the screen.
    void buildScene(const QRect& bounds);
    void stopTimer() { videoTimer.stop(); }
    // A touch on a panel keeps the controls in sight for the whole while again.
    void restartTimerIfRunning();
    // Every call gone: the scene goes.
    void callsEnded();

    void addVideoView(const QVariant& view, int callId);
    void addVideoPreviewView(const QVariant& view, int callId);
    void removeVideoViewOnCall(int callId);
    void callWantVideoEnabled(int callId);
    void callWantVideoDisabled(int callId);
    void calculateVideoViewOnFront();
    void videoHideControls();

    int videoAttachedCount() const { return videoCount; }
    QWidget* videoScene() const { return scene; }
    QWidget* videoTouchCatcher() const { return touchCatcher; }
    bool videoSceneShown() const;

    // A touch on the scene, the background or the catcher brings the hidden controls back.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void videoShowHideControls();
    void videoShowControls();
    // Out of sight but still shown (reachable by assistive technology and the keyboard).
    static void fadeOut(QWidget* widget);
    void hideTouchCatcher();
    static void placePreview(QWidget* preview, QWidget* remote);
    void videoTouched();
    QWidget* widgetOf(const QVariant& view) const;
    void rememberVideoView(const QVariant& view);

    CallScreenParts& parts;
    QWidget* scene = nullptr;
    QLabel* scenePicture = nullptr;
    // Over the faded controls of a video call: the first press only brings them back, as a touch
    // on the picture does. Assistive technology still reaches the controls under it.
    QWidget* touchCatcher = nullptr;
    QList<QPointer<QObject>> videoViews; // every video view handed over, to know it still lives
    QTimer videoTimer;
    int videoCount = 0;
};

} // namespace calling_ui

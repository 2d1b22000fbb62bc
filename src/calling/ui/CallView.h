#pragma once
// The panel of one call on the in-call screen: the remote party's name and picture, the state as
// text, the call time, a messages badge and up to three buttons whose meaning follows the state.
// It acts on nothing itself: presses and taps go to its buttons delegate (the in-call screen),
// which tells it its next state.
#include "calling/CallViewState.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace calling_ui {

class FittedLabel;

using calling::CallViewState;

// The tag of a panel button and the code reported for it; a picture is asked by the code, its
// pressed look by the code + 20.
enum CallViewButtonCode {
    ButtonClose = 20,
    ButtonEnd = 21,
    ButtonRetry = 26,
    ButtonAcceptAudio = 27,
    ButtonAcceptVideo = 28,
    ButtonHold = 29,
    ButtonResume = 30,
    ButtonRecordOn = 31,
    ButtonRecordOff = 35,
};

class CallViewCallBackProtocol {
public:
    virtual ~CallViewCallBackProtocol() = default;
    // justInfo: the button was only touched down (the screen shows a hint); else it was pressed.
    virtual void callViewButtonPressed(int callId, int code, CallViewState state, QWidget* sender, bool justInfo) = 0;
    virtual void callViewTouched(int callId, CallViewState state) = 0;
};

class CallViewImagesSourceProtocol {
public:
    virtual ~CallViewImagesSourceProtocol() = default;
    virtual QImage imageOfType(int code) = 0;
};

class CallView : public QWidget {
    Q_OBJECT
public:
    CallView(CallViewState state, int callId, CallViewImagesSourceProtocol* images, const QString& personLabel,
             const QImage& picture, QWidget* parent = nullptr);
    ~CallView() override;

    int callId() const { return callId_; }
    CallViewState callState() const { return state_; }
    void setCallState(CallViewState state);
    void setButtonsDelegate(CallViewCallBackProtocol* delegate) { delegate_ = delegate; }
    CallViewCallBackProtocol* buttonsDelegate() const { return delegate_; }

    bool videoAvaible() const { return videoAvaible_; }
    void setVideoAvaible(bool value);
    bool isRecording() const { return recording_; }
    void setIsRecording(bool value);
    int unreadMessages() const { return unread_; }
    void setUnreadMessages(int count);
    bool isFullMode() const { return fullMode_; }
    void setIsFullMode(bool value);
    bool isFront() const { return front_; }
    void setIsFront(bool value);

    // The state's text; a failed call's ends in its SIP status code, once.
    QString callStateLabel() const;
    void setCallStateLabel(const QString& text);
    // The status a failed call ended with (0: none known, the last known one stays).
    void setFailureCode(qint64 code);
    qint64 failureCode() const { return failureCode_; }
    QString callPersonText() const { return personText_; }
    QImage callPersonUIImage() const { return picture_; }
    void setCallPersonUIImage(const QImage& picture);

    // The call time in ticks of 0.2 s; started from zero, stopped keeping its last value.
    void startTimer();
    void stopTimer();
    bool timerRunning() const { return timer_.isActive(); }
    int ticks() const { return ticks_; }
    void setTicks(int ticks);
    // "%.2d:%.2d", from one hour "%d:" in front.
    static QString callTimeText(int ticks);

    // The three layouts the screen gives the panel: its own (stacked mode), the front call of
    // picture size p, and the thumbnail of the top strip.
    static QSize stackedSize();
    void layoutStacked();
    void layoutFront(int p);
    void layoutThumbnail();

    // What the screen's layout code moves and shows.
    FittedLabel* callLabel() const { return callLabel_; }
    FittedLabel* callPerson() const { return callPerson_; }
    QLabel* callTime() const { return callTime_; }
    QLabel* callPersonImage() const { return personImage_; }
    QPushButton* leftButton() const { return left_; }
    QPushButton* rightButton() const { return right_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* messagesBadge() const { return badge_; }
    QWidget* imageBackground() const { return imageBackground_; }
    QWidget* slideStripe() const { return slideStripe_; }
    QWidget* statusView() const { return statusView_; }
    // The tint of an ended call (states 6-10) until the left button is pressed.
    bool tinted() const { return tinted_; }

    // The code a button carries (0 when it carries none) and whether it is shown.
    static int codeOf(const QPushButton* button);
    static bool shown(const QWidget* widget);

    void recalculateButtonsVisible();

    // The ringing shake of the picture: ±π/28, 0.13 s each way, until stopped.
    void setShaking(bool shaking);
    bool isShaking() const { return shake_ != nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setButton(QPushButton* button, std::optional<int> code, bool visible = true);
    void setImageForRecording();
    void decideToShowMessagesBadge();
    void setTint(bool on);
    void tick();
    void pressed(QPushButton* button, bool justInfo, const char* which);
    void showTimeText();

    int callId_;
    CallViewState state_;
    CallViewImagesSourceProtocol* images_;
    CallViewCallBackProtocol* delegate_ = nullptr;
    QString personText_;
    QImage picture_;
    bool front_ = false;
    bool fullMode_ = false;
    bool videoAvaible_ = true;
    int unread_ = 0;
    bool recording_ = false;
    bool tinted_ = false;
    bool thumbnail_ = false;
    int ticks_ = 0;
    qint64 failureCode_ = 0;
    QElapsedTimer started_;
    QTimer timer_;
    QVariantAnimation* shake_ = nullptr;

    QWidget* imageBackground_;
    QWidget* slideStripe_;
    QWidget* statusView_;
    QLabel* personImage_;
    FittedLabel* callPerson_;
    FittedLabel* callLabel_;
    QLabel* callTime_;
    QPushButton* left_;
    QPushButton* right_;
    QPushButton* cancel_;
    QLabel* badge_;
};

} // namespace calling_ui

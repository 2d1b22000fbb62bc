#pragma once
// One movie in a screen of its own, with controls that hide themselves: play/pause, a position
// slider between the elapsed time and the length, and a volume slider, on two rounded
// semi-transparent panels. Conversations open it for a movie attachment and the camera overlay
// embeds it to preview a recorded video. Main thread only.
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace widgets {

class MoviePlayer;

class VideoViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    static constexpr int kAutoHideMs = 5000;

    explicit VideoViewController(const QUrl& pathUrl = {}, QWidget* parent = nullptr);
    ~VideoViewController() override;

    QUrl pathUrl() const { return pathUrl_; }
    // Before the view is loaded.
    void setPathUrl(const QUrl& url) { pathUrl_ = url; }
    // Makes the player for the file; runs on the first show when not called before.
    void loadView();
    MoviePlayer* moviePlayer() const { return player_.get(); }

    void playStopVideo();
    void touchDownTimeSlider();
    void timeSliderValueChanged(int seconds);
    void touchUpTimeSlider();
    void stopVideo();

    void showOrHideControlView();
    void showControlView();
    void hideControlView();
    void resetTimer();
    void disableTimer();
    void resetViewTimer();
    void disableViewTimer();
    void updateTimeSlider();
    void setVideoDuration();
    void volumeChanged();

    bool showing() const { return showing_; }
    bool changing() const { return changing_; }
    void setChanging(bool changing) { changing_ = changing; }
    bool wasPlaying() const { return wasPlaying_; }
    bool refreshRunning() const;
    bool autoHideRunning() const;
    // "pause_icon" or "pause_icon_active".
    QString stopButtonImage() const { return stopButtonImage_; }

    // For tests and the screenshots: the views.
    QWidget* movieView = nullptr;
    QWidget* topView = nullptr;
    QWidget* bottomView = nullptr;
    QPushButton* stopButton = nullptr;
    QSlider* timeSlider = nullptr;
    QLabel* currentTimeLabel = nullptr;
    QLabel* wholeTimeLabel = nullptr;
    QSlider* soundSlider = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setButtonImage(const QString& name);
    void setPanelsOpacity(double opacity);
    void layoutViews();

    QUrl pathUrl_;
    std::unique_ptr<MoviePlayer> player_;
    QWidget* tapOverlay_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* viewTimer_ = nullptr;
    QString stopButtonImage_;
    bool showing_ = true;
    bool changing_ = false;
    bool wasPlaying_ = true;
    bool firstStart_ = true;
    bool loaded_ = false;
};

} // namespace widgets

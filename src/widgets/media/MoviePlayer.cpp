/*
 * Plays one movie through Qt Multimedia, with a QMediaPlayer feeding a video widget and an audio
 * output, and converts its milliseconds to seconds.
 */
#include "widgets/media/MoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoWidget>

namespace widgets {

namespace {

class QtMoviePlayer : public MoviePlayer {
public:
    explicit QtMoviePlayer(const QUrl& url)
        : widget(new QVideoWidget)
    {
        widget->setAspectRatioMode(Qt::KeepAspectRatio);
        player.setAudioOutput(&audio);
        player.setVideoOutput(widget.data());
        connect(&player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            // A length of 0 means it is not known yet, so it is not announced.
            if (ms > 0)
                emit durationAvailable();
        });
        // Set last, so that the outputs and the duration handler are in place before loading
        // starts.
        player.setSource(url);
    }
    ~QtMoviePlayer() override
    {
        player.stop();
        // A reparented view belongs to its new parent, and the QPointer is null if that parent has
        // already deleted it.
        if (widget && !widget->parent())
            delete widget.data();
    }
    QWidget* view() override { return widget.data(); }
    void play() override { player.play(); }
    void pause() override { player.pause(); }
    void stop() override { player.stop(); }
    bool isPlaying() const override { return player.playbackState() == QMediaPlayer::PlayingState; }
    double currentPlaybackTime() const override { return player.position() / 1000.0; }
    void setCurrentPlaybackTime(double seconds) override { player.setPosition(qint64(seconds * 1000)); }
    double duration() const override { return player.duration() / 1000.0; }
    double volume() const override { return audio.volume(); }
    void setVolume(double volume) override { audio.setVolume(float(volume)); }

private:
    QPointer<QVideoWidget> widget;
    QAudioOutput audio;
    // Declared after the audio output, so it is destroyed before the output it uses.
    QMediaPlayer player;
};

} // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::forFile(const QUrl& url) { return std::make_unique<QtMoviePlayer>(url); }

} // namespace widgets

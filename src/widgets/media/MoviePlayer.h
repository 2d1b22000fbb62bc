#pragma once
// One movie file played into a view of its own: Qt Multimedia on the desktop, a stand-in in
// tests. Positions and lengths are in seconds. Main thread only.
#include <QObject>
#include <QUrl>

#include <memory>

class QWidget;

namespace widgets {

class MoviePlayer : public QObject {
    Q_OBJECT
public:
    // Where the picture is drawn; the player owns it until the caller reparents it.
    virtual QWidget* view() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual double currentPlaybackTime() const = 0;
    virtual void setCurrentPlaybackTime(double seconds) = 0;
    virtual double duration() const = 0;
    // 0 to 1.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;

    // A player over Qt Multimedia, sized to fit with its aspect kept, without controls.
    static std::unique_ptr<MoviePlayer> forFile(const QUrl& url);

signals:
    void durationAvailable();
};

} // namespace widgets

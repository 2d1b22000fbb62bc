/*
 * Keeps time in place of sounding a file: create() walks the WAV chunks for the length of one
 * pass, and play() arms a single-shot timer for all passes, whose timeout reports the finish.
 * stop() and a starting interruption cancel that timer, so neither reports a finish. The time
 * scale and the number of living players are shared by all players as atomics.
 */
#include "platform/AudioPlayer.h"

#include <QFile>
#include <QtEndian>
#include <atomic>

namespace platform {

namespace {

std::atomic<double> timeScale{1.0};
std::atomic<int> players{0};

// The length of a PCM WAV file from its "fmt " and "data" chunks; negative when unreadable.
double wavDuration(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return -1;
    }
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("not a WAV file: %1").arg(path);
        return -1;
    }
    quint32 byteRate = 0;
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            break;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            const QByteArray fmt = file.read(qMin<quint32>(size, 64));
            if (fmt.size() < 16)
                break;
            byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
            // Skips what was not read of the chunk, plus the pad byte that RIFF puts after an odd
            // size: a size of 100 leaves 100 - 64 = 36 bytes to skip.
            if (!file.seek(file.pos() + (size - quint32(fmt.size())) + (size & 1)))
                break;
        } else if (id == "data") {
            // The rate must have been read by now, since it is the divisor below; 352800 bytes at
            // 176400 bytes a second give 2 seconds.
            if (byteRate == 0)
                break;
            return double(size) / byteRate;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            break;
        }
    }
    *error = QStringLiteral("no PCM data in %1").arg(path);
    return -1;
}

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create(const QString& path, QString* error)
{
    QString reason;
    const double seconds = wavDuration(path, &reason);
    if (seconds < 0) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(path, seconds));
}

AudioPlayer::AudioPlayer(const QString& path, double duration)
    : path_(path)
    , duration_(duration)
{
    ++players;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] {
        if (onFinished)
            onFinished(true);
    });
}

AudioPlayer::~AudioPlayer() { --players; }

// A file with an empty data chunk gets through create() with a length of 0 but is refused here,
// and so by play().
bool AudioPlayer::prepareToPlay()
{
    prepared = duration_ > 0;
    return prepared;
}

bool AudioPlayer::play()
{
    if (!prepared && !prepareToPlay())
        return false;
    if (loops < 0)
        return false;
    // Two seconds with loops = 2 take 2 * 3 * 1000 = 6000 ms, or 600 ms at a scale of 10. The
    // scale is read only here, so a later change leaves a running timer alone.
    timer.start(int(duration_ * (loops + 1) * 1000 / timeScale.load()));
    return true;
}

void AudioPlayer::stop() { timer.stop(); }

QString AudioPlayer::settingsText() const
{
    return QStringLiteral("{path = %1; volume = %2; numberOfLoops = %3; duration = %4}")
        .arg(path_)
        .arg(double(volume_))
        .arg(loops)
        .arg(duration_);
}

void AudioPlayer::interrupt(bool began)
{
    if (began) {
        timer.stop();
        if (onBeginInterruption)
            onBeginInterruption();
    } else if (onEndInterruption) {
        onEndInterruption();
    }
}

void AudioPlayer::setTimeScale(double scale) { timeScale = scale > 0 ? scale : 1.0; }

int AudioPlayer::count() { return players.load(); }

} // namespace platform

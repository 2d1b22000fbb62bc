/*
 * Captures and plays 16-bit mono PCM through Qt Multimedia, and holds the one process-wide devices
 * object that callers fetch with current(). Starting a capture or playback builds a small object
 * around a Qt source or sink, starts it and hands it over only when the start succeeded, so a
 * caller gets either a running stream or null. Captured bytes leave through the samples signal;
 * the end of a playback is told by finished. A mutex guards the shared slot, not the streams.
 */
#include "widgets/media/AudioDevices.h"

#include "core/Log.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/MoviePlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QCameraDevice>
#include <QMediaDevices>

#include <mutex>

namespace widgets {

namespace {

QAudioFormat monoFormat(int rate)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

class QtInput : public PcmInput {
public:
    explicit QtInput(int rate)
        : source(QMediaDevices::defaultAudioInput(), monoFormat(rate))
    {
    }
    bool start()
    {
        QIODevice* io = source.start();
        if (!io)
            return false;
        // Each readyRead drains what the source has gathered, so the chunks differ in length;
        // empty reads are not passed on.
        connect(io, &QIODevice::readyRead, this, [this, io] {
            const QByteArray pcm = io->readAll();
            if (!pcm.isEmpty())
                emit samples(pcm);
        });
        return true;
    }
    void stop() override { source.stop(); }

private:
    QAudioSource source;
};

class QtOutput : public PcmOutput {
public:
    QtOutput(const QByteArray& pcm, int rate, qint64 fromSample)
        : data(pcm)
        , sink(QMediaDevices::defaultAudioOutput(), monoFormat(rate))
    {
        // The buffer reads from data by pointer and the sink reads from the buffer. The members
        // are declared in that order so that they are destroyed the other way round, the sink
        // first.
        buffer.setBuffer(&data);
        // Two bytes make a sample: 16000 bytes bound the start to 0..8000, and 8000 means there is
        // nothing left to play.
        offset = qBound<qint64>(0, fromSample, data.size() / 2);
    }
    bool start()
    {
        if (!buffer.open(QIODevice::ReadOnly) || !buffer.seek(offset * 2))
            return false;
        connect(&sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // A sink also goes idle when it merely runs short of data, so the buffer must be at
            // its end too. The stopped flag keeps finished from following a stop() or coming
            // twice.
            if (state == QAudio::IdleState && !stopped && buffer.atEnd()) {
                stopped = true;
                sink.stop();
                emit finished();
            }
        });
        sink.start(&buffer);
        // Starting on a device returns nothing, so failure shows only in the sink's error.
        return sink.error() == QAudio::NoError;
    }
    void stop() override
    {
        stopped = true;
        sink.stop();
    }
    void pause() override { sink.suspend(); }
    void resume() override { sink.resume(); }
    // With offset 4000 at 8000 Hz, 500000 processed microseconds add 4000 samples, giving 8000.
    qint64 position() const override { return offset + sink.processedUSecs() * sink.format().sampleRate() / 1000000; }

private:
    QByteArray data;
    QBuffer buffer;
    QAudioSink sink;
    qint64 offset = 0;
    bool stopped = false;
};

class QtDevices : public AudioDevices {
public:
    bool hasAudioInput() const override { return !QMediaDevices::audioInputs().isEmpty(); }
    bool hasCamera() const override { return !QMediaDevices::videoInputs().isEmpty(); }
    std::unique_ptr<PcmInput> startInput(int rate) override
    {
        if (!hasAudioInput())
            return nullptr;
        auto input = std::make_unique<QtInput>(rate);
        if (!input->start()) {
            LOGE("audio input could not be started");
            return nullptr;
        }
        return input;
    }
    std::unique_ptr<PcmOutput> startOutput(const QByteArray& pcm, int rate, qint64 fromSample) override
    {
        if (QMediaDevices::audioOutputs().isEmpty())
            return nullptr;
        auto output = std::make_unique<QtOutput>(pcm, rate, fromSample);
        if (!output->start()) {
            LOGE("audio output could not be started");
            return nullptr;
        }
        return output;
    }
};

std::mutex devicesLock;
std::shared_ptr<AudioDevices>& devicesSlot()
{
    static std::shared_ptr<AudioDevices> devices;
    return devices;
}

} // namespace

std::unique_ptr<MoviePlayer> AudioDevices::moviePlayer(const QUrl& url) { return MoviePlayer::forFile(url); }

std::unique_ptr<CameraSession> AudioDevices::cameraSession() { return CameraSession::desktop(); }

// The default devices are made on the first call, and again after setCurrent was given null. The
// shared pointer keeps them alive for a caller even if the slot is replaced meanwhile.
std::shared_ptr<AudioDevices> AudioDevices::current()
{
    std::lock_guard guard(devicesLock);
    auto& slot = devicesSlot();
    if (!slot)
        slot = std::make_shared<QtDevices>();
    return slot;
}

void AudioDevices::setCurrent(std::shared_ptr<AudioDevices> devices)
{
    std::lock_guard guard(devicesLock);
    devicesSlot() = std::move(devices);
}

} // namespace widgets

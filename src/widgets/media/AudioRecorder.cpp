/*
 * Records a voice note from the capture device straight into its file and plays that file back.
 * Starting a recording creates the file, then opens the input and connects its samples to the
 * writer; stopping shuts the input before the writer puts the lengths into the header. The
 * finished recorder object is kept, so its length can still be asked for and its file deleted.
 * Recording and playback exclude each other, and the end of a playback goes to the delegate.
 */
#include "widgets/media/AudioRecorder.h"

#include "core/Log.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioDevices.h"

#include <QFile>

namespace widgets {

class VoiceFileRecorder {
public:
    std::unique_ptr<PcmInput> input;
    ALawWavWriter writer;
    QString path;
    bool recording = false;
};

namespace {
constexpr int kRate = 8000;
}

AudioRecorder::AudioRecorder(const QUrl& fileURL, QObject* parent)
    : QObject(parent)
    , fileURL_(fileURL)
{
}

AudioRecorder::~AudioRecorder() { stop(); }

std::unique_ptr<VoiceFileRecorder> AudioRecorder::recorderForFileURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return nullptr;
    // The audio session's play-and-record category has no desktop counterpart.
    const auto devices = AudioDevices::current();
    // Asked before the writer opens the file, so a machine without a microphone is left with no
    // empty file.
    if (!devices->hasAudioInput()) {
        LOGW("voice note: no audio input");
        return nullptr;
    }
    auto made = std::make_unique<VoiceFileRecorder>();
    made->path = url.toLocalFile();
    if (!made->writer.open(made->path))
        return nullptr;
    return made;
}

void AudioRecorder::startRecording()
{
    if (fileURL_.isEmpty() || isRecording())
        return;
    auto made = recorderForFileURL(fileURL_);
    if (!made)
        return;
    made->input = AudioDevices::current()->startInput(kRate);
    if (!made->input) {
        // The file already exists at this point, so a failed input has to close and remove it.
        made->writer.close();
        QFile::remove(made->path);
        return;
    }
    made->recording = true;
    // Moving the unique_ptr below does not move the object, so the pointer stays good. The input
    // belongs to that same object, and the connection ends with it.
    VoiceFileRecorder* target = made.get();
    connect(made->input.get(), &PcmInput::samples, this, [target](const QByteArray& pcm) {
        if (target->recording)
            target->writer.write(pcm);
    });
    recorder = std::move(made);
}

void AudioRecorder::stopRecording()
{
    if (!isRecording())
        return;
    // The flag goes down first, so samples still delivered while the input stops are not written
    // after this point.
    recorder->recording = false;
    recorder->input->stop();
    recorder->input.reset();
    const bool ok = recorder->writer.close();
    emit recordingFinished(ok);
}

void AudioRecorder::cancelRecording()
{
    // stop() finishes a running recording first, with its signal, so the file is closed before it
    // is removed.
    stop();
    if (recorder) {
        QFile::remove(recorder->path);
        recorder.reset();
    }
}

void AudioRecorder::deleteRecording()
{
    if (isRecording() || !recorder)
        return;
    QFile::remove(recorder->path);
    recorder.reset();
}

void AudioRecorder::startPlaying()
{
    if (isRecording() || isPlaying())
        return;
    player.reset();
    playing = false;
    const auto audio = readWavFile(fileURL_.toLocalFile());
    if (!audio)
        return;
    player = AudioDevices::current()->startOutput(audio->pcm, audio->rate, 0);
    if (!player)
        return;
    playRate = audio->rate;
    playing = true;
    connect(player.get(), &PcmOutput::finished, this, &AudioRecorder::playbackFinished);
}

void AudioRecorder::stopPlaying()
{
    if (isRecording() || !isPlaying())
        return;
    playing = false;
    // Disconnected before stopping, so a playback ended by hand is not reported to the delegate as
    // having run out.
    disconnect(player.get(), nullptr, this, nullptr);
    player->stop();
    player.reset();
}

void AudioRecorder::stop()
{
    if (isRecording())
        stopRecording();
    if (isPlaying())
        stopPlaying();
}

bool AudioRecorder::isRecording() const { return recorder && recorder->recording; }

double AudioRecorder::recordedSeconds() const
{
    // Counts samples written, not time passed: 12000 samples are 1.5 seconds. The value survives
    // the stop, as recorder is kept.
    return recorder ? double(recorder->writer.samplesWritten()) / kRate : 0.0;
}

double AudioRecorder::playedSeconds() const
{
    return isPlaying() && playRate > 0 ? double(player->position()) / playRate : 0.0;
}

void AudioRecorder::playbackFinished()
{
    // The player ended by itself; it is kept until the next playback.
    playing = false;
    // With playing already false, a delegate that calls stopPlaying from here gets an immediate
    // return, and the player is not destroyed in the middle of its own signal.
    if (delegate_)
        delegate_->didStopPlaying();
}

} // namespace widgets

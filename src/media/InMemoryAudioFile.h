#pragma once
// A whole sound file held in memory and handed out on demand by the output's render step, which
// then neither reads from disk nor allocates. Only constant-bit-rate linear PCM WAV is loaded; a
// file of another format gets no data and plays silence.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

namespace media {

// The owner of a file, told once when a non-looping play reaches the end (on the audio thread).
class InMemoryAudioFileProtocol {
public:
    virtual ~InMemoryAudioFileProtocol() = default;
    virtual void filePlayFinished() {}
};

// The file's data format.
struct AudioStreamDescription {
    static constexpr uint32_t kLinearPcm = 0x6c70636d; // 'lpcm'
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0; // 0: variable packets, not loaded
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
};

class InMemoryAudioFile {
public:
    enum Status { Opened = 0, CannotOpen = 1, NotAudioFile = 2, TooLarge = 3 };
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

    InMemoryAudioFile() = default;
    InMemoryAudioFile(const InMemoryAudioFile&) = delete;
    InMemoryAudioFile& operator=(const InMemoryAudioFile&) = delete;

    // Status of opening the file; any earlier data is dropped.
    int open(const QString& path);
    void togglePlay() { playing = !playing; }
    // Called by the render step: numFrames of the file's format into out (bufferSize bytes).
    // 0, or -1 once, when a non-looping play with an owner ended (the owner was told).
    int feedBuffer(void* out, uint32_t bufferSize, uint32_t numFrames);

    const AudioStreamDescription& asbd() const { return format; }
    void setOwner(InMemoryAudioFileProtocol* listener) { owner = listener; }
    void setShouldLoop(bool loop) { shouldLoop = loop; }
    bool isPlaying() const { return playing; }
    qint64 packetCount() const { return packets; }
    uint32_t bytesInBuffer() const { return uint32_t(audioData.size()); }
    uint32_t currentHead() const { return head; }

private:
    // The format and the samples of a RIFF/WAVE file's bytes; false when it is not one.
    bool getFileInfo(const QByteArray& file);

    AudioStreamDescription format;
    QByteArray audioData;
    qint64 packets = 0;
    std::atomic<uint32_t> head{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> shouldLoop{false};
    std::atomic<InMemoryAudioFileProtocol*> owner{nullptr};
};

} // namespace media

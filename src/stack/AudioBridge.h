#pragma once
// The conference bridge: ports that give and take audio at one clock rate, and one-way
// connections between them. Port 0 is the sound device (microphone into the bridge, speaker out
// of it); calls, tone generators, WAV players and WAV recorders are further ports. A mixing
// thread runs every 10 ms: each port's output is the sum of what its connected sources give.
#include "stack/TonePlayer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace stack {

class MediaEngine;
class PortLink;

struct SoundDevice {
    enum class Kind { None, Card, WavPair };
    Kind kind = Kind::None;
    QString card; // Kind::Card: the card's id; empty for the first one
    QString playFile; // Kind::WavPair: played as the microphone, looping
    QString recordFile; // Kind::WavPair: what the speaker gets

    static SoundDevice none() { return {}; }
    static SoundDevice soundCard(const QString& id = QString()) { return {Kind::Card, id, {}, {}}; }
    static SoundDevice wavPair(const QString& play, const QString& record) { return {Kind::WavPair, {}, play, record}; }
};

// A sound card as the system lists it.
struct SoundCardInfo {
    QString id; // what SoundDevice::soundCard takes
    QString name;
    int inputChannels = 0; // 1 when it can capture
    int outputChannels = 0; // 1 when it can play
    int defaultClockRate = 0;
};

class AudioBridge {
public:
    using PortId = int;
    static constexpr PortId SoundPort = 0;
    static constexpr PortId NoPort = -1;
    enum class PortKind { SoundDevice, Call, Tone, WavPlayer, WavRecorder };

    explicit AudioBridge(MediaEngine& engine, int clockRate = 16000);
    ~AudioBridge();
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;

    int clockRate() const { return m_clockRate; }
    MediaEngine& engine() const { return m_engine; }

    // Replaces the sound device; the old one is closed. false when the new one cannot open
    // (the bridge then has no device).
    [[nodiscard]] bool setSoundDevice(const SoundDevice& device);
    static QList<SoundCardInfo> soundCards(MediaEngine& engine);
    SoundDevice soundDevice() const;
    bool soundDeviceOpen() const;

    PortId addTone(const TonePlayer& tone, const QString& name = QStringLiteral("tone"));
    // Restarts a tone port from its first tone.
    [[nodiscard]] bool rewindTone(PortId port);
    // Replaces what a tone port plays (in-band DTMF reuses one port per call).
    [[nodiscard]] bool setTone(PortId port, const TonePlayer& tone);
    // Plays the file once (or looping); onEnd runs from processEvents() when a one-shot file ended.
    PortId addWavPlayer(const QString& path, bool loop, std::function<void(PortId)> onEnd = {});
    PortId addWavRecorder(const QString& path);
    // A port fed by and feeding a media graph (MediaSession uses it for its stream).
    PortId addLinkPort(const std::shared_ptr<PortLink>& link, const QString& name);
    bool removePort(PortId port);
    bool hasPort(PortId port) const;
    PortKind kind(PortId port) const;
    QList<PortId> ports() const;

    [[nodiscard]] bool connect(PortId source, PortId sink);
    [[nodiscard]] bool disconnect(PortId source, PortId sink);
    bool isConnected(PortId source, PortId sink) const;
    // Removes every connection from and to the port.
    void disconnectAll(PortId port);

    // Level of what the port gives to the bridge (microphone gain) and of what the bridge gives
    // to the port (speaker gain); 1.0 is unchanged.
    [[nodiscard]] bool setInputLevel(PortId port, float level);
    [[nodiscard]] bool setOutputLevel(PortId port, float level);
    [[nodiscard]] bool setMuted(PortId port, bool muted);
    float inputLevel(PortId port) const;
    float outputLevel(PortId port) const;
    bool isMuted(PortId port) const;

    // Runs the callbacks the mixing thread queued (end of file, sound device opened or closed)
    // on the calling thread.
    void processEvents();
    std::function<void(bool opened)> onSoundDeviceEvent;

    // Mixes one 10 ms frame at once; the mixing thread calls it, tests may too after stop().
    void mixFrame();
    void stop();

private:
    struct Port;
    struct Device;
    void run();
    void post(std::function<void()> event);
    Port* find(PortId port) const;

    MediaEngine& m_engine;
    const int m_clockRate;
    struct State;
    std::unique_ptr<State> d;
};

} // namespace stack

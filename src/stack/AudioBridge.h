#pragma once
// The conference bridge: ports that give and take audio, each at its own rate, and one-way
// connections between them. The mix runs at the rate the connected ports share, so a port is
// resampled only where its rate differs, once each way. Port 0 is the sound device (microphone into the bridge, speaker
// out of it); calls, tone generators, WAV players and WAV recorders are further ports. Every 10 ms each port's output
// is the sum of what its connected sources give. With a sound card in use its playback sets that pace, asking for
// each frame as it plays it; otherwise (a WAV pair, no device, a card that cannot open) the bridge's own thread does,
// and only while something is connected. A card's capture, like each call's stream, meets the mix through a queue that
// follows its clock (PortLink), so a capture that is late, delivers in bursts or stops never holds up the speaker or
// the calls. WAV files are read and written on a thread of their own, never under the mixing lock.
#include "stack/SoundTypes.h"
#include "stack/TonePlayer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct _MSTicker;

namespace stack {

class MediaEngine;
class PortLink;

struct SoundDevice {
    enum class Kind { None, Card, WavPair };
    Kind kind = Kind::None;
    QString card; // Kind::Card: the card's id; empty for the first one
    QString playFile; // Kind::WavPair: played as the microphone, looping
    QString recordFile; // Kind::WavPair: what the speaker gets

    // Kind::Card with separate cards; empty: `card`.
    QString captureCard;
    QString playbackCard;
    // Played through while the loudspeaker is on; empty: the playback card.
    QString loudspeakerCard;

    static SoundDevice none() { return {}; }
    static SoundDevice soundCard(const QString& id = QString()) { return {Kind::Card, id, {}, {}, {}, {}, {}}; }
    static SoundDevice soundCards(const QString& capture, const QString& playback,
                                  const QString& loudspeaker = QString())
    {
        return {Kind::Card, {}, {}, {}, capture, playback, loudspeaker};
    }
    static SoundDevice wavPair(const QString& play, const QString& record)
    {
        return {Kind::WavPair, {}, play, record, {}, {}, {}};
    }
    QString captureId() const { return captureCard.isEmpty() ? card : captureCard; }
    QString playbackId(bool loudspeaker = false) const
    {
        if (loudspeaker && !loudspeakerCard.isEmpty())
            return loudspeakerCard;
        return playbackCard.isEmpty() ? card : playbackCard;
    }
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

    // The preferred and highest rate: links, recordings and the sound card run at it.
    int clockRate() const { return m_clockRate; }
    // The rate of the latest mix: the narrowest that loses nothing its connections carry (an
    // 8 kHz call heard on an 8 kHz file mixes at 8 kHz); ports at another rate are converted at
    // their boundary.
    int mixingRate() const;
    MediaEngine& engine() const { return m_engine; }

    // Replaces the sound device; the old one is closed. false when the new one cannot open
    // (the bridge then has no device). A WAV pair opens at once; a sound card is checked now and
    // opened when a port is first connected to or from port 0, and closed after the last such
    // connection goes. Replacing an open card opens the new one at once: calls go on.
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
    // Its rate runs from 8 kHz to clockRate(), in steps of 100 Hz.
    PortId addLinkPort(const std::shared_ptr<PortLink>& link, const QString& name);
    // Another link for a link port, keeping its connections and levels (a stream restarted at
    // another codec rate brings its own).
    [[nodiscard]] bool setPortLink(PortId port, const std::shared_ptr<PortLink>& link);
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
    std::function<void(SoundDeviceEvent event)> onDeviceEvent;
    // A card that cannot be opened, or whose capture stopped; the calls go on meanwhile.
    std::function<void(const SoundDeviceError& error)> onDeviceError;
    // Hands each event to dispatch (which runs it later on its own thread) instead of queueing it
    // for processEvents(); events queued so far go first. dispatch answers false when it cannot
    // take one (the event is then queued). An empty function goes back to queueing.
    void setEventDispatcher(std::function<bool(std::function<void()>)> dispatch);

    // Applies to the card from its next opening; an open card is opened again at once.
    void setProcessing(const SoundProcessing& processing);
    SoundProcessing processing() const;
    // The echo canceller filter in the open card's graph, empty when none.
    QString echoCanceller() const;
    // Plays through the device's loudspeaker card (where it has one).
    void setLoudspeaker(bool on);
    bool loudspeaker() const;
    // Whether a sound card is open (its playback clocks the bridge), and whether the bridge's
    // own clock is ticking.
    bool soundCardOpen() const;
    bool ownClockRunning() const;
    // The ticker a call's stream shares with the card's playback, which asks the bridge for each
    // frame as it plays it: one wake-up a tick then serves the card and every call on it. It
    // lives while a stream or the open card holds it. Null where a stream keeps its own: no card
    // in use (the bridge's own clock, or none, sets the pace), or an echo canceller that ties the
    // card's capture to its playback on one ticker of 10 ms.
    std::shared_ptr<_MSTicker> streamTicker();

    // Mixes one 10 ms frame at once; the mixing thread calls it, tests may too after stop().
    void mixFrame();
    void stop();

private:
    struct Port;
    struct Device;
    void run();
    void post(std::function<void()> event);
    void postDeviceEvent(SoundDeviceEvent event);
    void postDeviceError(const SoundDeviceError& error);
    void mixForCard(const PortLink* link, int count);
    void skipForCard(const PortLink* link, int count);
    void reportCard(int frames);
    static QString cardName(const SoundDevice& device, bool loudspeaker);
    Port* find(PortId port) const;
    void mixLocked();
    // The steps of a mixed frame, under the mixing lock.
    void takeFromPort(PortId id, Port& port, int mixRate);
    void readPort(PortId id, Port& port, int16_t* f, int m, int mixRate);
    void giveToPort(PortId id, Port& port, int mixRate);
    int16_t* mixFor(PortId id, Port& port, int mixRate, int rate);
    void writePort(Port& port, const int16_t* out, int m);
    int chooseMixRate();
    int portRate(const Port& port, bool gives) const;
    bool validLink(const std::shared_ptr<PortLink>& link) const;
    // After a change of connections or device: opens or closes the card, starts or parks the
    // own clock.
    void refreshClock();
    bool openCard(const SoundDevice& device);
    void closeCard();
    void reopenCard();
    void closeWavPair();
    std::shared_ptr<_MSTicker> playbackTicker();

    MediaEngine& m_engine;
    const int m_clockRate;
    struct State;
    std::unique_ptr<State> d;
};

} // namespace stack

#pragma once
// One call's audio: a mediastreamer2 AudioStream on the negotiated codec whose microphone and
// speaker are a port of the bridge. The RTP port is bound at construction so that it can go
// into the offer; start() and update() take a negotiation result. Events (received DTMF, the
// peer's receiver reports) are read in iterate(), which the owner calls from its own thread.
#include "stack/AudioBridge.h"
#include "stack/CallStatistics.h"
#include "stack/SdpNegotiator.h"
#include "stack/StreamUpkeep.h"

#include <QChar>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

struct _AudioStream;
struct _MSSndCard;
struct _MSTicker;
struct _RtpProfile;

namespace stack {

class PortLink;
class MediaTransportModifier;
class IceAgent;

enum class DtmfMode { Rfc2833, InBand };

class MediaSession {
public:
    // rtpPort 0 picks a free port; RTCP goes on the next one.
    MediaSession(AudioBridge& bridge, const QString& bindAddress = QStringLiteral("127.0.0.1"), int rtpPort = 0);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    bool isValid() const { return m_stream != nullptr; }
    int localPort() const { return m_localPort; }
    int localRtcpPort() const { return m_localRtcpPort; }
    // The given media description with this session's address and ports filled in.
    LocalMedia describe(LocalMedia media) const;
    const QString& bindAddress() const { return m_bindAddress; }
    // The call's port on the bridge; it lives as long as the session.
    AudioBridge::PortId port() const { return m_port; }

    // Starts the stream from a negotiation (false, with a logged reason, when it cannot).
    [[nodiscard]] bool start(const MediaNegotiation& negotiation);
    // Applies a new negotiation: the same codec, peer and keys only change the direction; else
    // the stream restarts on the same local port.
    [[nodiscard]] bool update(const MediaNegotiation& negotiation);
    // A new RTP socket on that address and port (0: any); a running stream goes on from it with
    // the same negotiation. False, with no socket left, when it cannot be bound.
    [[nodiscard]] bool rebind(const QString& bindAddress, int rtpPort);
    void stop();
    bool isRunning() const { return m_running; }
    const MediaNegotiation& negotiation() const { return m_negotiation; }
    MediaDirection direction() const { return m_running ? m_negotiation.direction : MediaDirection::Inactive; }

    // Telephone events (one digit at a time, the rest queued and paced), or tones mixed into what the peer hears (not
    // into the local speaker).
    [[nodiscard]] bool sendDtmf(const QString& digits, DtmfMode mode);
    std::function<void(QChar digit)> onDtmf;

    // Pumps the stream's events; call every 20-100 ms from the owning thread.
    void iterate();
    CallStatistics statistics() const;
    // Milliseconds since RTP or RTCP last came in, counted from the stream's start.
    qint64 idleMs() const;
    void resetIdle();
    struct Options {
        int rtcpIntervalMs = 5000;
        int jitterMs = 80; // nominal jitter-buffer delay, adaptive
        bool echoCanceller = false;
        int targetBitrate = 0; // bit/s; 0: 64 kbit/s for opus, 80 kbit/s otherwise
        int dscp = 46; // EF; -1 leaves the socket's default
        // While the stream sends nothing (held, inactive), a comfort-noise packet this often
        // keeps NAT bindings open; 0: none.
        int keepAliveMs = 0;
    };
    // Applies from the next start.
    void setOptions(const Options& options) { m_options = options; }
    const Options& options() const { return m_options; }

    // Sees the packets of every later start (MediaHooks.h).
    void setTransportModifier(std::shared_ptr<MediaTransportModifier> modifier) { m_modifier = std::move(modifier); }
    // ICE on this session's RTP socket: host candidates of address, then gathering, bounded by
    // waitMs, before the caller describes the media. A new agent replaces the one it had.
    void enableIce(std::shared_ptr<IceAgent> agent, const QString& address, int waitMs);
    IceAgent* ice() const { return m_ice.get(); }

    // The modifier's certificate fingerprint for DTLS-SRTP; empty: none.
    QString dtlsFingerprint() const;
    // Whether the running stream converts between its codec's rate and its bridge port's (its
    // graph always holds resamplers; at one rate they only pass the samples on).
    bool streamResamples() const;
    // RTP packets taken in since the stream's last start.
    quint64 receivedRtpPackets() const;

private:
    [[nodiscard]] bool createStream();
    void destroyStream();
    _RtpProfile* buildProfile(const MediaNegotiation& negotiation) const;
    void applyDirection(MediaDirection direction);
    void sendQueuedDigit();
    void sendKeepAlive();
    void shareTicker(const MediaNegotiation& negotiation);
    void leaveSharedTicker();

    AudioBridge& m_bridge;
    QString m_bindAddress;
    int m_localPort = 0;
    int m_localRtcpPort = 0;
    std::shared_ptr<PortLink> m_link;
    AudioBridge::PortId m_port = AudioBridge::NoPort;
    AudioBridge::PortId m_dtmfPort = AudioBridge::NoPort;
    _AudioStream* m_stream = nullptr;
    _RtpProfile* m_profile = nullptr;
    _MSSndCard* m_card = nullptr;
    std::shared_ptr<_MSTicker> m_sharedTicker; // the bridge's, while the stream runs on it
    void* m_events = nullptr; // OrtpEvQueue, an anonymous struct
    bool m_running = false;
    QString m_pendingDigits;
    QElapsedTimer m_lastDigit;
    Options m_options;
    MediaNegotiation m_negotiation;
    // The peer's last receiver report about our stream.
    qint64 m_txLost = -1;
    int m_txFractionLost = -1;
    qint32 m_txJitterMs = -1;
    QElapsedTimer m_lastKeepAlive;
    quint16 m_keepAliveSeq = 0;
    quint64 m_keepAlivesSent = 0;
    ReceiveClock m_received;
    std::shared_ptr<MediaTransportModifier> m_modifier;
    std::shared_ptr<IceAgent> m_ice;
    QString m_iceAddress;
};

} // namespace stack

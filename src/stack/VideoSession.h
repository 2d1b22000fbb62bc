#pragma once
// One call's video: a mediastreamer2 VideoStream on the negotiated codec, whose camera is a
// capture device of the media engine and whose display is our own filter, which hands the peer's
// pictures and our preview to the call's VideoSink. The RTP port is bound at construction so that
// it can go into the offer.
#include "stack/StreamUpkeep.h"
#include "stack/VideoFilters.h"
#include "stack/VideoTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct _VideoStream;
struct _RtpProfile;

namespace stack {

class MediaEngine;
class MediaTransportModifier;
class IceAgent;

class VideoSession {
public:
    // rtpPort 0 picks a free port; RTCP goes on the next one.
    VideoSession(MediaEngine& engine, const QString& bindAddress, int rtpPort);
    ~VideoSession();
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;

    bool isValid() const { return m_stream != nullptr; }
    int localPort() const { return m_localPort; }
    int localRtcpPort() const { return m_localRtcpPort; }
    LocalVideo describe(LocalVideo video) const;
    const QString& bindAddress() const { return m_bindAddress; }

    // Starts from a negotiation (false, logged, when it cannot); the camera is a capture index
    // of MediaEngine::videoDevices().
    [[nodiscard]] bool start(const VideoNegotiation& negotiation, const VideoParams& params, int camera);
    // The same codec, peer, size and camera only change the direction; else a restart.
    [[nodiscard]] bool update(const VideoNegotiation& negotiation, const VideoParams& params, int camera);
    void stop();
    // A new RTP socket on that address and port (0: any); a running stream goes on from it with
    // the same negotiation. False, with no socket left, when it cannot be bound.
    [[nodiscard]] bool rebind(const QString& bindAddress, int rtpPort);
    bool isRunning() const { return m_running; }
    const VideoNegotiation& negotiation() const { return m_negotiation; }
    MediaDirection direction() const { return m_running ? m_negotiation.direction : MediaDirection::Inactive; }

    // Another capture device; a device that is no camera, or whose reader cannot be made, is
    // refused and the previous camera keeps sending.
    [[nodiscard]] bool setCamera(int camera);
    int camera() const { return m_camera; }
    // Asks the peer for a key frame (RTCP FIR).
    void requestKeyFrame();
    // Has our encoder send a key frame now.
    void sendKeyFrame();

    // Sees the packets of every later start (MediaHooks.h); its fingerprint keys DTLS-SRTP.
    void setTransportModifier(std::shared_ptr<MediaTransportModifier> modifier) { m_modifier = std::move(modifier); }
    QString dtlsFingerprint() const;
    // ICE on this stream's RTP socket, as MediaSession::enableIce.
    void enableIce(std::shared_ptr<IceAgent> agent, const QString& address, int waitMs);
    IceAgent* ice() const { return m_ice.get(); }

    // Called when the decoder lost its reference, after the RTCP request went out.
    std::function<void()> onKeyFrameWanted;

    void setSink(std::shared_ptr<VideoSink> sink) { m_output->setSink(std::move(sink)); }
    void iterate();
    // Milliseconds since RTP or RTCP last came in, counted from the stream's start.
    qint64 idleMs() const;
    void resetIdle() { m_received.reset(); }
    VideoStatistics statistics() const;

private:
    [[nodiscard]] bool createStream();
    void destroyStream();

    MediaEngine& m_engine;
    QString m_bindAddress;
    int m_localPort = 0;
    int m_localRtcpPort = 0;
    _VideoStream* m_stream = nullptr;
    _RtpProfile* m_profile = nullptr;
    bool m_running = false;
    VideoNegotiation m_negotiation;
    VideoParams m_params;
    int m_camera = -1;
    std::atomic<int> m_keyFrameRequests = 0; // also counted on the media thread
    std::shared_ptr<VideoOutput> m_output = std::make_shared<VideoOutput>();
    std::shared_ptr<MediaTransportModifier> m_modifier;
    std::shared_ptr<IceAgent> m_ice;
    QString m_iceAddress;
    bool m_prepared = false; // a receiving graph for the ICE checks before the stream starts
    ReceiveClock m_received;
};

} // namespace stack

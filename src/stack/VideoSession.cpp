/*
 * Runs one call's video stream from its socket to its statistics. createStream() binds the RTP and
 * RTCP ports before anything is negotiated, start() keys, configures and starts that same stream,
 * and stop() replaces it at once, since a stream serves for one start only. m_stream is null after
 * a failed bind or start, while m_running tells whether a start succeeded. An ICE agent, when set,
 * is attached to each new stream and detached before the old one goes. The owner has to keep
 * calling iterate(), where stream events, receive times and ICE are handled.
 */
#include "stack/VideoSession.h"

#include "core/Log.h"
#include "stack/IceAgent.h"
#include "stack/MediaEngine.h"
#include "stack/MediaHooks.h"
#include "stack/StreamUpkeep.h"

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/mswebcam.h>
#include <ortp/ortp.h>

namespace stack {

namespace {

// The largest UDP payload.
constexpr int kLargestDatagram = 65507;

// The oRTP payload types are shared globals, so they are cloned before this call's bit rate and
// fmtp are written into them.
PayloadType* videoPayload(const CodecSpec& c, int bitrate)
{
    const QString n = c.name.toLower();
    PayloadType* pt = nullptr;
    if (n == QLatin1String("vp8"))
        pt = payload_type_clone(&payload_type_vp8);
    else if (n == QLatin1String("h264"))
        pt = payload_type_clone(&payload_type_h264);
    else if (n == QLatin1String("h263"))
        pt = payload_type_clone(&payload_type_h263);
    else if (n == QLatin1String("h263-1998"))
        pt = payload_type_clone(&payload_type_h263_1998);
    // A codec without an oRTP template gets a bare entry made from its name and clock rate.
    if (!pt) {
        pt = payload_type_new();
        pt->type = PAYLOAD_VIDEO;
        pt->clock_rate = c.rtpClockRate;
        pt->mime_type = ortp_strdup(c.name.toUtf8().constData());
    }
    pt->normal_bitrate = bitrate;
    // The two fmtp strings stay apart: c.fmtp goes to the receiving side, encoderFmtp to the
    // sending side, and an empty one leaves the entry as it was.
    if (!c.fmtp.isEmpty())
        payload_type_set_recv_fmtp(pt, c.fmtp.toUtf8().constData());
    if (!c.params.encoderFmtp.isEmpty())
        payload_type_set_send_fmtp(pt, c.params.encoderFmtp.toUtf8().constData());
    return pt;
}

MediaStreamDir streamDirection(MediaDirection d)
{
    switch (d) {
    case MediaDirection::SendOnly: return MediaStreamSendOnly;
    case MediaDirection::RecvOnly: return MediaStreamRecvOnly;
    default: return MediaStreamSendRecv;
    }
}

// Registered by createStream() with the session as user. A decoder that reports errors or asks for
// a PLI or FIR needs a fresh key frame: the peer is asked over RTCP first, then the owner is told.
void onStreamEvent(void* user, const MSFilter*, const unsigned int id, const void*)
{
    auto* self = static_cast<VideoSession*>(user);
    if (id == MS_VIDEO_DECODER_DECODING_ERRORS || id == MS_VIDEO_DECODER_SEND_PLI || id == MS_VIDEO_DECODER_SEND_FIR) {
        self->requestKeyFrame();
        if (self->onKeyFrameWanted)
            self->onKeyFrameWanted();
    }
}

} // namespace

// A failed bind does not throw: isValid() is then false, and start() tries to open the socket
// again.
VideoSession::VideoSession(MediaEngine& engine, const QString& bindAddress, int rtpPort)
    : m_engine(engine)
    , m_bindAddress(bindAddress)
    , m_localPort(rtpPort)
{
    if (!createStream())
        LOGW("Cannot open video RTP on %@ port %d", m_bindAddress, rtpPort);
}

VideoSession::~VideoSession()
{
    m_running = false;
    // The ICE session frees its TURN allocations through the stream's socket: it goes first.
    if (m_ice && m_stream)
        m_ice->detach(&m_stream->ms);
    // With m_ice empty, destroyStream() below does not detach a second time.
    m_ice.reset();
    destroyStream();
}

LocalVideo VideoSession::describe(LocalVideo video) const
{
    video.port = m_localPort;
    video.rtcpPort = m_localRtcpPort;
    return video;
}

QString VideoSession::dtlsFingerprint() const { return m_modifier ? m_modifier->localFingerprint() : QString(); }

void VideoSession::enableIce(std::shared_ptr<IceAgent> agent, const QString& address, int waitMs)
{
    // Kept because createStream() attaches the agent again with this address whenever the stream
    // is replaced.
    m_iceAddress = address;
    if (!replaceIce(m_ice, std::move(agent), m_stream ? &m_stream->ms : nullptr, address, m_localPort, m_localRtcpPort))
        return;
    // The answers to the gathering requests are read by the stream's receiver.
    if (!m_running && !m_prepared) {
        video_stream_prepare_video(m_stream);
        m_prepared = true;
    }
    (void)gatherIce(
        *m_ice, [this] { video_stream_iterate(m_stream); }, waitMs, QStringLiteral("video gathering"));
}

// Opens a stream on m_localPort, or on a free port when that is 0, and stores the ports really
// bound. A later call therefore asks for the same port, which keeps the one already told to the
// peer.
bool VideoSession::createStream()
{
    const QByteArray ip = m_bindAddress.toUtf8();
    // Port 7078 asks for RTCP on 7079; with 0 both become -1, which lets oRTP choose.
    const int rtp = m_localPort > 0 ? m_localPort : -1;
    const int rtcp = m_localPort > 0 ? m_localPort + 1 : -1;
    m_stream = video_stream_new2(m_engine.factory(), ip.constData(), rtp, rtcp);
    if (!m_stream)
        return false;
    RtpSession* session = m_stream->ms.sessions.rtp_session;
    // A peer without an MTU (linphonec with mtu=0) sends a whole picture in one datagram: read up
    // to the largest, not cut at the 1500 bytes the factory's MTU would leave.
    rtp_session_set_recv_buf_size(session, kLargestDatagram);
    m_localPort = rtp_session_get_local_port(session);
    m_localRtcpPort = rtp_session_get_local_rtcp_port(session);
    if (m_localPort <= 0 || !MediaEngine::bindExclusively(session, ip, m_localPort, m_localRtcpPort)) {
        // Back to the port that was asked for: after a request for 0, the next attempt may choose
        // freely again instead of insisting on the port that just failed.
        m_localPort = rtp > 0 ? rtp : 0;
        video_stream_stop(m_stream);
        m_stream = nullptr;
        return false;
    }
    video_stream_set_event_callback(m_stream, onStreamEvent, this);
    video_stream_set_display_filter_name(m_stream, kVideoDisplayFilter);
    if (m_ice) {
        m_ice->attach(&m_stream->ms, m_iceAddress, m_localPort, m_localRtcpPort);
        // The checks go on while no stream runs.
        video_stream_prepare_video(m_stream);
        m_prepared = true;
    }
    return true;
}

// The order matters: ICE lets go of the stream while it still exists, the receiving graph is taken
// down before the stream is stopped, and the profile is freed last because the stream refers to
// it. The port numbers are kept for the next createStream().
void VideoSession::destroyStream()
{
    if (!m_stream)
        return;
    if (m_ice)
        m_ice->detach(&m_stream->ms);
    if (m_prepared) {
        video_stream_unprepare_video(m_stream);
        m_prepared = false;
    }
    video_stream_stop(m_stream); // also releases the RTP session
    m_stream = nullptr;
    if (m_profile) {
        rtp_profile_destroy(m_profile);
        m_profile = nullptr;
    }
}

// The negotiation and codec are checked before the stream is touched, so a refusal there leaves
// the bound socket and its ICE graph in place. A session that was running has been stopped by
// then, whatever the result.
bool VideoSession::start(const VideoNegotiation& negotiation, const VideoParams& params, int camera)
{
    if (m_running)
        stop();
    if (!negotiation.ok || negotiation.codecs.isEmpty() || negotiation.remotePort <= 0) {
        LOGW("No video to start");
        return false;
    }
    if (!m_stream && !createStream())
        return false;
    const CodecSpec codec = negotiation.codec();
    // RTP payload types are seven bits wide, hence 0 to 127.
    if (!m_engine.supports(codec) || codec.payloadType < 0 || codec.payloadType > 127) {
        LOGE("Video codec %@ has no encoder", videoCodecId(codec));
        return false;
    }
    // The receiving graph made for the ICE checks has to go before the full graph is built on the
    // same stream.
    if (m_prepared) {
        video_stream_unprepare_video(m_stream);
        m_prepared = false;
    }
    // Keyed before the stream starts, so that no picture goes out before its keys.
    if (negotiation.srtp && !keySdesSrtp(&m_stream->ms, negotiation.sendKey, negotiation.recvKey)) {
        // The stream whose keying failed is not used again; a new one takes over its port and the
        // ICE agent.
        destroyStream();
        (void)createStream();
        return false;
    }
    if (m_modifier)
        m_modifier->onKeying(negotiation.dtls);
    attachTransportModifier(&m_stream->ms, m_modifier);
    MSWebCam* cam = m_engine.camera(camera);
    if (!cam) {
        LOGW("Video device %d is no camera: the test pattern sends", camera);
        // The index is replaced too, so that m_camera and the log name the device that really
        // sends.
        camera = m_engine.testPatternDevice();
        cam = m_engine.camera(camera);
    }
    m_profile = rtp_profile_new("video");
    // Each agreed codec gets its slot, not just the one we send, so the stream also knows the
    // payload types of the others.
    for (const CodecSpec& c : negotiation.codecs)
        if (c.payloadType >= 0 && c.payloadType <= 127)
            rtp_profile_set_payload(m_profile, c.payloadType, videoPayload(c, params.bitrate));

    video_stream_set_sent_video_size(m_stream, MSVideoSize{params.width, params.height});
    video_stream_set_fps(m_stream, float(params.fps));
    video_stream_enable_self_view(m_stream, TRUE);
    media_stream_set_direction(&m_stream->ms, streamDirection(negotiation.direction));
    media_stream_set_target_network_bitrate(&m_stream->ms, params.bitrate);

    MSMediaStreamIO io = MS_MEDIA_STREAM_IO_INITIALIZER;
    io.input.type = MSResourceCamera;
    io.input.camera = cam;
    io.output.type = MSResourceDefault;
    const QByteArray remote = negotiation.remoteAddress.toUtf8();
    // Without a stated RTCP port the next one is taken: remote RTP port 5006 gives 5007.
    const int rtcp = negotiation.remoteRtcpPort > 0 ? negotiation.remoteRtcpPort : negotiation.remotePort + 1;
    if (video_stream_start_from_io(m_stream, m_profile, remote.constData(), negotiation.remotePort, remote.constData(),
                                   rtcp, codec.payloadType, &io)
        != 0) {
        LOGE("Cannot start the video stream to %@:%d with %@", negotiation.remoteAddress, negotiation.remotePort,
             videoCodecId(codec));
        // No new stream is made here: m_stream stays null until a later start() opens one on the
        // same port.
        destroyStream();
        return false;
    }
    if (!attachVideoOutput(m_stream->output, m_output))
        LOGW("The video stream has no display of ours: pictures are not shown");
    if (m_ice)
        m_ice->streamStarted();
    // Recorded only after a successful start, because update() compares against these values and
    // rebind() starts again from them.
    m_negotiation = negotiation;
    m_params = params;
    m_camera = camera;
    m_running = true;
    resetIdle();
    LOGI("Video %@ %dx%d@%d to %@:%d, %@, camera %d%@", videoCodecId(codec), params.width, params.height, params.fps,
         negotiation.remoteAddress, negotiation.remotePort, directionName(negotiation.direction), camera,
         negotiation.srtp          ? QStringLiteral(", SRTP")
             : negotiation.dtls.on ? QStringLiteral(", DTLS-SRTP")
                                   : QString());
    return true;
}

// A running stream is left alone only when codecs, peer address and port, direction, keys,
// parameters and camera are all unchanged. Any difference, a new direction included, stops it and
// starts a new one.
bool VideoSession::update(const VideoNegotiation& negotiation, const VideoParams& params, int camera)
{
    if (!m_running)
        return start(negotiation, params, camera);
    const bool same = negotiation.ok && negotiation.codecs == m_negotiation.codecs
        && negotiation.remoteAddress == m_negotiation.remoteAddress
        && negotiation.remotePort == m_negotiation.remotePort && negotiation.direction == m_negotiation.direction
        && negotiation.srtp == m_negotiation.srtp && negotiation.sendKey == m_negotiation.sendKey
        && negotiation.recvKey == m_negotiation.recvKey && negotiation.dtls == m_negotiation.dtls && params == m_params
        && camera == m_camera;
    if (same) {
        // Fields outside the comparison, such as the line's index or the remote ICE description,
        // are still refreshed.
        m_negotiation = negotiation;
        return true;
    }
    stop();
    return start(negotiation, params, camera);
}

void VideoSession::stop()
{
    // A stream that has not started stays as it is, so ICE checks on it are not interrupted.
    if (!m_running)
        return;
    m_running = false;
    // A stopped stream cannot start again: the next start gets a new one on the same port.
    destroyStream();
    (void)createStream();
}

// The old stream is destroyed while the old address is still set, then the new address and port
// are stored for createStream() to read. On failure the session is left stopped, without a socket.
bool VideoSession::rebind(const QString& bindAddress, int rtpPort)
{
    const bool wasRunning = m_running;
    const VideoNegotiation negotiation = m_negotiation;
    m_running = false;
    destroyStream();
    m_bindAddress = bindAddress;
    m_localPort = rtpPort;
    m_localRtcpPort = 0;
    if (!createStream()) {
        LOGW("Cannot open video RTP on %@ port %d", m_bindAddress, rtpPort);
        return false;
    }
    LOGI("Video RTP now on %@:%d", m_bindAddress, m_localPort);
    // A session that was idle is done once the socket is bound; one that was running succeeds only
    // if it starts again.
    return !wasRunning || start(negotiation, m_params, m_camera);
}

bool VideoSession::setCamera(int camera)
{
    MSWebCam* cam = m_engine.camera(camera);
    if (!cam) {
        LOGW("Video device %d is no camera; camera %d stays", camera, m_camera);
        return false;
    }
    if (!m_running) {
        // Only noted while idle: start() takes the camera from its own argument and overwrites
        // this.
        m_camera = camera;
        return true;
    }
    // The new reader is made before the running graph is touched, so a device that does not open
    // leaves the current picture going. FALSE lets the stream destroy the old source.
    MSFilter* reader = ms_web_cam_create_reader(cam);
    if (!reader) {
        LOGW("Camera %d does not open; camera %d stays", camera, m_camera);
        return false;
    }
    video_stream_change_source_filter(m_stream, cam, reader, FALSE);
    m_camera = camera;
    LOGI("Video camera %d", camera);
    return true;
}

void VideoSession::requestKeyFrame()
{
    if (!m_running)
        return;
    // Never reset, so the count covers the whole session across restarts.
    ++m_keyFrameRequests;
    video_stream_send_fir(m_stream);
}

void VideoSession::sendKeyFrame()
{
    if (m_running)
        video_stream_send_vfu(m_stream);
}

void VideoSession::iterate()
{
    if (!m_stream)
        return;
    // An idle stream without ICE has nothing to process and is skipped.
    if (m_running || m_ice)
        video_stream_iterate(m_stream); // the checks go on before the stream starts
    if (m_running)
        m_received.note(m_stream->ms.sessions.rtp_session);
    if (m_ice)
        m_ice->process();
}

qint64 VideoSession::idleMs() const { return m_received.idleMs(m_running); }

VideoStatistics VideoSession::statistics() const
{
    VideoStatistics s;
    s.running = m_running;
    // m_output outlives each stream, so these counts go on across restarts and are reported even
    // while stopped.
    s.framesShown = m_output->shown();
    s.previewFrames = m_output->previews();
    s.keyFrameRequestsSent = m_keyFrameRequests;
    if (!m_running || !m_stream)
        return s;
    s.srtp = m_negotiation.srtp;
    s.srtpSuite = m_negotiation.srtp ? m_negotiation.sendKey.suite : QString();
    // SDES keys are in use as soon as the stream runs, because start() fails when they cannot be
    // set.
    s.srtpKeyed = m_negotiation.srtp;
    if (m_negotiation.dtls.on) {
        s.srtp = true;
        // DTLS keys come from a handshake after the start, so this stays false until the modifier
        // reports encryption, which also fills in the suite.
        s.srtpKeyed = m_modifier && m_modifier->encrypting(&s.srtpSuite);
    }
    if (m_ice) {
        s.iceState = m_ice->state();
        s.icePair = m_ice->selectedPair();
    }
    s.codec = m_negotiation.codec().name;
    s.payloadType = m_negotiation.codec().payloadType;
    s.clockRate = m_negotiation.codec().rtpClockRate;
    s.direction = m_negotiation.direction;
    const MSVideoSize sent = video_stream_get_sent_video_size(m_stream);
    const MSVideoSize received = video_stream_get_received_video_size(m_stream);
    s.sentWidth = sent.width;
    s.sentHeight = sent.height;
    s.receivedWidth = received.width;
    s.receivedHeight = received.height;
    s.sentFps = video_stream_get_sent_framerate(m_stream);
    s.receivedFps = video_stream_get_received_framerate(m_stream);
    // Our decoders do not measure it: the pictures that reached the display say it.
    if (s.receivedFps <= 0)
        s.receivedFps = m_output->shownFps();
    if (const rtp_stats_t* stats = rtp_session_get_stats(m_stream->ms.sessions.rtp_session)) {
        s.rtpReceived = stats->packet_recv;
        s.rtpSent = stats->packet_sent;
        s.rtpLost = stats->cum_packet_loss;
        s.rtpDuplicated = stats->packet_dup_recv;
        s.rtpDiscarded = stats->discarded;
    }
    return s;
}

} // namespace stack

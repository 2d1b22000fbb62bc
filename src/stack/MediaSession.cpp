#include "stack/MediaSession.h"

#include "core/Log.h"
#include "stack/CodecParams.h"
#include "stack/IceAgent.h"
#include "stack/MediaEngine.h"
#include "stack/MediaHooks.h"
#include "stack/PortLink.h"
#include "stack/Resampler.h"
#include "stack/StreamUpkeep.h"

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/mssndcard.h>
#include <ortp/event.h>
#include <ortp/ortp.h>
#include <ortp/rtcp.h>

#include <QRandomGenerator>
#include <QtEndian>
#include <netdb.h>
#include <sys/socket.h>

namespace stack {

namespace {

PayloadType* basePayload(const CodecSpec& c)
{
    const QString n = c.name.toLower();
    if (n == QLatin1String("pcmu"))
        return &payload_type_pcmu8000;
    if (n == QLatin1String("pcma"))
        return &payload_type_pcma8000;
    if (n == QLatin1String("g722"))
        return &payload_type_g722;
    if (n == QLatin1String("gsm"))
        return &payload_type_gsm;
    if (n == QLatin1String("g729"))
        return &payload_type_g729;
    if (n == QLatin1String("opus"))
        return &payload_type_opus;
    if (n == QLatin1String("speex") && c.rtpClockRate == 8000)
        return &payload_type_speex_nb;
    if (n == QLatin1String("speex") && c.rtpClockRate == 16000)
        return &payload_type_speex_wb;
    return nullptr;
}

// A codec of our own registration: a payload type built from its SDP description.
PayloadType* newPayload(const CodecSpec& c)
{
    if (PayloadType* base = basePayload(c))
        return payload_type_clone(base);
    PayloadType* pt = payload_type_new();
    pt->type = PAYLOAD_AUDIO_PACKETIZED;
    pt->clock_rate = c.rtpClockRate;
    pt->channels = c.channels;
    pt->mime_type = ortp_strdup(c.name.toUtf8().constData());
    return pt;
}

QChar eventDigit(int event)
{
    static const char digits[] = "0123456789*#ABCD";
    return event >= 0 && event < 16 ? QChar::fromLatin1(digits[event]) : QChar();
}

OrtpEvQueue* queue(void* q) { return static_cast<OrtpEvQueue*>(q); }

RtpSession* rtpOf(AudioStream* stream) { return stream ? stream->ms.sessions.rtp_session : nullptr; }

// A codec faster than the bridge (opus at 48 kHz) is resampled by its stream, as the bridge
// would only throw the extra band away.
int linkRate(int codecRate, int bridgeRate)
{
    return Resampler::validRate(codecRate) && codecRate <= bridgeRate ? codecRate : bridgeRate;
}

} // namespace

MediaSession::MediaSession(AudioBridge& bridge, const QString& bindAddress, int rtpPort)
    : m_bridge(bridge)
    , m_bindAddress(bindAddress)
    , m_localPort(rtpPort)
    , m_link(std::make_shared<PortLink>(bridge.clockRate()))
{
    m_port = m_bridge.addLinkPort(m_link, QStringLiteral("call"));
    m_events = ortp_ev_queue_new();
    if (!createStream())
        LOGW("Cannot open RTP on %@ port %d", m_bindAddress, rtpPort);
}

MediaSession::~MediaSession()
{
    m_running = false;
    // The ICE session frees its TURN allocations through the stream's socket: it goes first.
    if (m_ice && m_stream)
        m_ice->detach(&m_stream->ms);
    m_ice.reset();
    destroyStream();
    if (m_events)
        ortp_ev_queue_destroy(queue(m_events));
    if (m_dtmfPort != AudioBridge::NoPort)
        m_bridge.removePort(m_dtmfPort);
    m_bridge.removePort(m_port);
}

LocalMedia MediaSession::describe(LocalMedia media) const
{
    if (m_bindAddress != QLatin1String("0.0.0.0") && m_bindAddress != QLatin1String("::"))
        media.address = m_bindAddress;
    media.port = m_localPort;
    media.rtcpPort = m_localRtcpPort;
    return media;
}

bool MediaSession::createStream()
{
    const QByteArray ip = m_bindAddress.toUtf8();
    const int rtp = m_localPort > 0 ? m_localPort : -1;
    const int rtcp = m_localRtcpPort > 0 ? m_localRtcpPort : (m_localPort > 0 ? m_localPort + 1 : -1);
    m_stream = audio_stream_new2(m_bridge.engine().factory(), ip.constData(), rtp, rtcp);
    if (!m_stream)
        return false;
    RtpSession* session = rtpOf(m_stream);
    m_localPort = rtp_session_get_local_port(session);
    m_localRtcpPort = rtp_session_get_local_rtcp_port(session);
    if (m_localPort <= 0 || !MediaEngine::bindExclusively(session, ip, m_localPort, m_localRtcpPort)) {
        m_localPort = rtp > 0 ? rtp : 0;
        m_localRtcpPort = 0;
        audio_stream_stop(m_stream);
        m_stream = nullptr;
        return false;
    }
    if (m_options.dscp >= 0 && rtp_session_set_dscp(session, m_options.dscp) != 0)
        LOGW("DSCP %d not set on RTP port %d", m_options.dscp, m_localPort);
    rtp_session_register_event_queue(session, queue(m_events));
    if (m_ice)
        m_ice->attach(&m_stream->ms, m_iceAddress, m_localPort, m_localRtcpPort);
    return true;
}

void MediaSession::enableIce(std::shared_ptr<IceAgent> agent, const QString& address, int waitMs)
{
    m_iceAddress = address;
    if (!replaceIce(m_ice, std::move(agent), m_stream ? &m_stream->ms : nullptr, address, m_localPort, m_localRtcpPort))
        return;
    // The answers to the gathering requests are read by the stream's receiver, which needs a
    // running graph before the call's own one starts.
    if (!m_running)
        audio_stream_prepare_sound(m_stream, nullptr, nullptr);
    (void)gatherIce(
        *m_ice, [this] { audio_stream_iterate(m_stream); }, waitMs, QStringLiteral("gathering"));
}

void MediaSession::destroyStream()
{
    if (!m_stream)
        return;
    if (m_ice)
        m_ice->detach(&m_stream->ms);
    rtp_session_unregister_event_queue(rtpOf(m_stream), queue(m_events));
    leaveSharedTicker();
    audio_stream_stop(m_stream); // also releases the profile's use and the RTP session
    m_stream = nullptr;
    if (m_profile) {
        rtp_profile_destroy(m_profile);
        m_profile = nullptr;
    }
    if (m_card) {
        ms_snd_card_unref(m_card);
        m_card = nullptr;
    }
    while (OrtpEvent* ev = ortp_ev_queue_get(queue(m_events)))
        ortp_event_destroy(ev);
}

RtpProfile* MediaSession::buildProfile(const MediaNegotiation& negotiation) const
{
    RtpProfile* profile = rtp_profile_new("call");
    for (const CodecSpec& c : negotiation.codecs) {
        if (c.payloadType < 0 || c.payloadType > 127) {
            LOGW("Bad payload type %d for codec %@", c.payloadType, c.id());
            continue;
        }
        PayloadType* pt = newPayload(c);
        if (!c.fmtp.isEmpty())
            payload_type_set_recv_fmtp(pt, c.fmtp.toUtf8().constData());
        if (const QByteArray send = encoderFmtp(c); !send.isEmpty())
            payload_type_set_send_fmtp(pt, send.constData());
        if (negotiation.ptime > 0)
            payload_type_append_send_fmtp(pt, QByteArray("ptime=" + QByteArray::number(negotiation.ptime)).constData());
        rtp_profile_set_payload(profile, c.payloadType, pt);
    }
    if (negotiation.telephoneEventPayloadType >= 0 && negotiation.telephoneEventPayloadType <= 127) {
        PayloadType* te = payload_type_clone(&payload_type_telephone_event);
        te->clock_rate = negotiation.telephoneEventClockRate;
        payload_type_set_flag(te, PAYLOAD_TYPE_FLAG_CAN_SEND);
        payload_type_set_flag(te, PAYLOAD_TYPE_FLAG_CAN_RECV);
        rtp_profile_set_payload(profile, negotiation.telephoneEventPayloadType, te);
    }
    return profile;
}

bool MediaSession::start(const MediaNegotiation& negotiation)
{
    if (m_running)
        stop();
    if (!negotiation.ok || negotiation.declined || negotiation.codecs.isEmpty() || negotiation.remotePort <= 0) {
        LOGW("No audio to start: %@", negotiation.ok ? QStringLiteral("declined or empty") : negotiation.error);
        return false;
    }
    if (!m_stream && !createStream())
        return false;
    const CodecSpec codec = negotiation.codec();
    if (!m_bridge.engine().supports(codec) || codec.payloadType < 0 || codec.payloadType > 127) {
        LOGE("Codec %@ has no encoder", codec.id());
        return false;
    }
    m_profile = buildProfile(negotiation);
    // The link takes the codec's rate before the stream is built on it, so the stream needs no
    // resampler of its own; the bridge converts at its boundary if its mix runs at another rate.
    const int rate = linkRate(codec.audioRate(), m_bridge.clockRate());
    if (rate != m_link->rate()) {
        auto link = std::make_shared<PortLink>(rate);
        if (m_bridge.setPortLink(m_port, link))
            m_link = std::move(link);
    }
    m_card = createPortCard(m_bridge.engine().factory(), m_link, "call port");
    m_link->clear();

    audio_stream_enable_echo_canceller(m_stream, m_options.echoCanceller ? TRUE : FALSE);
    audio_stream_play_received_dtmfs(m_stream, FALSE);
    // Without a target the opus encoder falls to a few kbit/s.
    const int bitrate = m_options.targetBitrate > 0                           ? m_options.targetBitrate
        : codec.name.compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0 ? 64000
                                                                              : 80000;
    prepareStream(m_stream, codec, bitrate);
    leaveOutStreamFiles(m_stream);
    rtp_session_set_jitter_compensation(rtpOf(m_stream), m_options.jitterMs);
    rtp_session_enable_adaptive_jitter_compensation(rtpOf(m_stream), TRUE);

    if (negotiation.srtp && !keySdesSrtp(&m_stream->ms, negotiation.sendKey, negotiation.recvKey)) {
        destroyStream();
        return false;
    }
    if (m_modifier)
        m_modifier->onKeying(negotiation.dtls);
    attachTransportModifier(&m_stream->ms, m_modifier);

    rtp_session_set_rtcp_report_interval(rtpOf(m_stream), m_options.rtcpIntervalMs);
    MSMediaStreamIO io = MS_MEDIA_STREAM_IO_INITIALIZER;
    io.input.type = MSResourceSoundcard;
    io.input.soundcard = m_card;
    io.output.type = MSResourceSoundcard;
    io.output.soundcard = m_card;
    const QByteArray remote = negotiation.remoteAddress.toUtf8();
    const int rtcp = negotiation.remoteRtcpPort > 0 ? negotiation.remoteRtcpPort : negotiation.remotePort + 1;
    shareTicker(negotiation);
    if (audio_stream_start_from_io(m_stream, m_profile, remote.constData(), negotiation.remotePort, remote.constData(),
                                   rtcp, codec.payloadType, &io)
        != 0) {
        LOGE("Cannot start the audio stream to %@:%d with %@", negotiation.remoteAddress, negotiation.remotePort,
             codec.id());
        destroyStream();
        return false;
    }
    rtp_session_set_rtcp_report_interval(rtpOf(m_stream), m_options.rtcpIntervalMs);
    if (m_options.dscp >= 0)
        rtp_session_set_dscp(rtpOf(m_stream), m_options.dscp);
    tuneEncoder(m_stream, codec);
    if (m_ice)
        m_ice->streamStarted();
    m_negotiation = negotiation;
    m_running = true;
    resetIdle();
    m_lastKeepAlive.invalidate();
    m_txLost = -1;
    m_txFractionLost = -1;
    m_txJitterMs = -1;
    applyDirection(negotiation.direction);
    LOGI("Audio %@ to %@:%d, %@%@", codec.id(), negotiation.remoteAddress, negotiation.remotePort,
         directionName(negotiation.direction), negotiation.srtp ? QStringLiteral(", SRTP") : QString());
    return true;
}

// The stream ticks with the card's playback where it can: the same 20 ms wake-up then mixes the
// card's frames and runs the call, in one order every tick, so its link's two sides are on one
// clock. A packet time that is no whole number of such ticks, the stream's own echo canceller
// and a graph ICE has already started keep a ticker of the stream's own.
void MediaSession::shareTicker(const MediaNegotiation& negotiation)
{
    if (m_stream->ms.sessions.ticker || m_options.echoCanceller || negotiation.ptime % 20 != 0)
        return;
    m_sharedTicker = m_bridge.streamTicker();
    m_stream->ms.sessions.ticker = m_sharedTicker.get();
}

// mediastreamer2 detaches a stopping stream's graph from its ticker and then destroys that ticker,
// which the card and the other calls still run on: the graph leaves it here, and the stream gets a
// ticker of its own that it runs nothing on and destroys.
void MediaSession::leaveSharedTicker()
{
    if (!m_sharedTicker)
        return;
    if (m_stream->soundread)
        ms_ticker_detach(m_sharedTicker.get(), m_stream->soundread);
    if (m_stream->ms.rtprecv)
        ms_ticker_detach(m_sharedTicker.get(), m_stream->ms.rtprecv);
    const MSTickerParams params{MS_TICKER_PRIO_NORMAL, "stopping stream"};
    MSTicker* own = ms_ticker_new_with_params(&params);
    // Its thread, which runs nothing, then ends within a millisecond of the stop asking it to.
    setTickMs(own, 1);
    m_stream->ms.sessions.ticker = own;
    m_sharedTicker.reset();
}

bool MediaSession::update(const MediaNegotiation& negotiation)
{
    if (!m_running)
        return start(negotiation);
    const bool same = negotiation.ok && !negotiation.declined && negotiation.codecs == m_negotiation.codecs
        && negotiation.remoteAddress == m_negotiation.remoteAddress
        && negotiation.remotePort == m_negotiation.remotePort
        && negotiation.telephoneEventPayloadType == m_negotiation.telephoneEventPayloadType
        && negotiation.srtp == m_negotiation.srtp && negotiation.sendKey == m_negotiation.sendKey
        && negotiation.recvKey == m_negotiation.recvKey && negotiation.dtls == m_negotiation.dtls;
    if (!same) {
        stop();
        return start(negotiation);
    }
    m_negotiation = negotiation;
    applyDirection(negotiation.direction);
    return true;
}

void MediaSession::applyDirection(MediaDirection direction)
{
    audio_stream_mute_rtp(m_stream, sends(direction) ? FALSE : TRUE);
    m_link->setAccepting(receives(direction));
}

bool MediaSession::rebind(const QString& bindAddress, int rtpPort)
{
    const bool wasRunning = m_running;
    const MediaNegotiation negotiation = m_negotiation;
    m_running = false;
    m_pendingDigits.clear();
    destroyStream();
    m_link->clear();
    m_bindAddress = bindAddress;
    m_localPort = rtpPort;
    m_localRtcpPort = 0;
    if (!createStream()) {
        LOGW("Cannot open RTP on %@ port %d", m_bindAddress, rtpPort);
        return false;
    }
    LOGI("RTP now on %@:%d", m_bindAddress, m_localPort);
    return !wasRunning || start(negotiation);
}

void MediaSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_pendingDigits.clear();
    destroyStream();
    m_link->clear();
    // Keep the port bound for a later start or re-offer.
    if (!createStream())
        LOGE("audio stream on port %d not made again after stop", m_localPort);
}

bool MediaSession::sendDtmf(const QString& digits, DtmfMode mode)
{
    if (!m_running)
        return false;
    if (mode == DtmfMode::InBand) {
        if (m_dtmfPort == AudioBridge::NoPort) {
            m_dtmfPort = m_bridge.addTone(TonePlayer(), QStringLiteral("dtmf"));
            if (!m_bridge.connect(m_dtmfPort, m_port)) {
                LOGE("in-band DTMF tone not joined to the call's port");
                return false;
            }
        }
        return m_bridge.setTone(m_dtmfPort, TonePlayer::dtmf(digits));
    }
    if (m_negotiation.telephoneEventPayloadType < 0) {
        LOGW("The peer takes no telephone events");
        return false;
    }
    for (QChar c : digits) {
        int low = 0;
        int high = 0;
        if (!TonePlayer::dtmfFrequencies(c, &low, &high)) {
            LOGW("Not a DTMF digit: %@", QString(c));
            return false;
        }
    }
    m_pendingDigits += digits.toUpper();
    sendQueuedDigit();
    return true;
}

void MediaSession::sendQueuedDigit()
{
    // A telephone event lasts about 100 ms; the next one starts after a gap.
    constexpr int kDigitSpacingMs = 250;
    if (m_pendingDigits.isEmpty() || !m_running)
        return;
    if (m_lastDigit.isValid() && m_lastDigit.elapsed() < kDigitSpacingMs)
        return;
    const char digit = m_pendingDigits.at(0).toLatin1();
    m_pendingDigits.remove(0, 1);
    if (audio_stream_send_dtmf(m_stream, digit) != 0)
        LOGW("Cannot send the telephone event %@", QString(QChar::fromLatin1(digit)));
    m_lastDigit.start();
}

void MediaSession::iterate()
{
    if (!m_stream)
        return;
    if (m_running) {
        audio_stream_iterate(m_stream);
        sendQueuedDigit();
        m_received.note(rtpOf(m_stream));
        // ICE keeps its own pair alive, through the relay where it goes by one.
        if (!sends(m_negotiation.direction) && !(m_ice && m_ice->completed()))
            sendKeepAlive();
    } else if (m_ice) {
        audio_stream_iterate(m_stream); // the checks go on before the stream starts
    }
    if (m_ice)
        m_ice->process();
    while (OrtpEvent* ev = ortp_ev_queue_get(queue(m_events))) {
        const OrtpEventType type = ortp_event_get_type(ev);
        OrtpEventData* data = ortp_event_get_data(ev);
        if (type == ORTP_EVENT_TELEPHONE_EVENT) {
            const QChar digit = eventDigit(data->info.telephone_event);
            if (!digit.isNull() && onDtmf)
                onDtmf(digit);
        } else if (type == ORTP_EVENT_RTCP_PACKET_RECEIVED && data->packet) {
            mblk_t* m = data->packet;
            do {
                const report_block_t* rb = nullptr;
                if (rtcp_is_SR(m))
                    rb = rtcp_SR_get_report_block(m, 0);
                else if (rtcp_is_RR(m))
                    rb = rtcp_RR_get_report_block(m, 0);
                if (rb) {
                    const int rate = qMax(1, m_negotiation.codec().rtpClockRate);
                    m_txLost = report_block_get_cum_packet_lost(rb);
                    m_txFractionLost = static_cast<int>(report_block_get_fraction_lost(rb));
                    m_txJitterMs = static_cast<qint32>(static_cast<qint64>(report_block_get_interarrival_jitter(rb))
                                                       * 1000 / rate);
                }
            } while (rtcp_next_packet(m));
            rtcp_rewind(m);
        }
        ortp_event_destroy(ev);
    }
}

QString MediaSession::dtlsFingerprint() const { return m_modifier ? m_modifier->localFingerprint() : QString(); }

bool MediaSession::streamResamples() const { return m_running && portCardConverted(m_card); }

quint64 MediaSession::receivedRtpPackets() const
{
    const rtp_stats_t* st = m_running ? rtp_session_get_stats(rtpOf(m_stream)) : nullptr;
    return st ? st->packet_recv : 0;
}

qint64 MediaSession::idleMs() const { return m_received.idleMs(m_running); }

void MediaSession::resetIdle() { m_received.reset(); }

// An RTP comfort-noise packet (payload type 13, the lowest noise level) from the stream's own
// socket and SSRC: the NAT binding kept open is the one the audio uses. Sent beside oRTP, which
// sends nothing while the stream is muted.
void MediaSession::sendKeepAlive()
{
    if (m_options.keepAliveMs <= 0 || (m_lastKeepAlive.isValid() && m_lastKeepAlive.elapsed() < m_options.keepAliveMs))
        return;
    // Written beside oRTP, the packet would skip its SRTP layer: a clear packet in an encrypted
    // call tells the path about the call and is dropped by the peer. The call's SRTCP reports
    // still cross the path.
    if (m_negotiation.srtp || m_negotiation.dtls.on)
        return;
    m_lastKeepAlive.start();
    RtpSession* session = rtpOf(m_stream);
    // The socket itself: asking the session goes to its transport, and a TURN one has none to give.
    const int fd = session->rtp.gs.socket;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* to = nullptr;
    const QByteArray host = m_negotiation.remoteAddress.toUtf8();
    const QByteArray port = QByteArray::number(m_negotiation.remotePort);
    if (fd < 0 || getaddrinfo(host.constData(), port.constData(), &hints, &to) != 0 || !to) {
        LOGW("RTP keep-alive: no address for %@:%d", m_negotiation.remoteAddress, m_negotiation.remotePort);
        return;
    }
    if (m_keepAliveSeq == 0)
        m_keepAliveSeq = quint16(QRandomGenerator::global()->bounded(1, 0x7fff));
    uchar packet[13] = {0x80, 13};
    qToBigEndian<quint16>(m_keepAliveSeq, packet + 2);
    qToBigEndian<quint32>(quint32(m_keepAliveSeq) * 160, packet + 4);
    qToBigEndian<quint32>(rtp_session_get_send_ssrc(session), packet + 8);
    packet[12] = 127; // -127 dBov
    ++m_keepAliveSeq;
    if (::sendto(fd, packet, sizeof packet, 0, to->ai_addr, to->ai_addrlen) == ssize_t(sizeof packet))
        ++m_keepAlivesSent;
    else
        LOGW("RTP keep-alive to %@:%d not sent", m_negotiation.remoteAddress, m_negotiation.remotePort);
    freeaddrinfo(to);
}

CallStatistics MediaSession::statistics() const
{
    CallStatistics s;
    s.active = m_running;
    s.direction = direction();
    if (!m_running || !m_stream)
        return s;
    const CodecSpec codec = m_negotiation.codec();
    RtpSession* session = rtpOf(m_stream);
    s.codec = codec.name;
    s.clockRate = codec.audioRate();
    s.txPayloadType = rtp_session_get_send_payload_type(session);
    s.rxPayloadType = rtp_session_get_recv_payload_type(session);
    s.ptime = m_negotiation.ptime;
    if (const rtp_stats_t* st = rtp_session_get_stats(session)) {
        s.txPackets = st->packet_sent;
        s.txBytes = st->sent;
        s.rxPackets = st->packet_recv;
        s.rxBytes = st->hw_recv;
        s.rxLost = st->cum_packet_loss;
        s.rxDuplicated = st->packet_dup_recv;
        s.rxLate = st->outoftime;
        s.rxDiscarded = st->discarded;
        s.rtcpSent = st->sent_rtcp_packets;
        s.rtcpReceived = st->recv_rtcp_packets;
    }
    if (const jitter_stats_t* js = rtp_session_get_jitter_stats(session)) {
        const int rate = qMax(1, codec.rtpClockRate);
        s.rxJitterMs = static_cast<quint32>(static_cast<quint64>(js->jitter) * 1000 / rate);
        s.rxMaxJitterMs = static_cast<quint32>(static_cast<quint64>(js->max_jitter) * 1000 / rate);
        s.jitterBufferMs = js->jitter_buffer_size_ms;
    }
    const float rtt = rtp_session_get_round_trip_propagation(session);
    s.rttMs = rtt > 0 ? rtt * 1000.0 : -1.0;
    s.txLost = m_txLost;
    s.txFractionLost = m_txFractionLost;
    s.txJitterMs = m_txJitterMs;
    s.keepAlivesSent = m_keepAlivesSent;
    s.srtp = m_negotiation.srtp;
    s.srtpSuite = m_negotiation.srtp ? m_negotiation.sendKey.suite : QString();
    if (m_negotiation.dtls.on) {
        s.srtp = true;
        s.srtpKeyed = m_modifier && m_modifier->encrypting(&s.srtpSuite);
    }
    s.plainFallback = m_negotiation.dtls.fellBack;
    s.encoderBitrate = stack::encoderBitrate(m_stream);
    if (m_ice) {
        s.iceState = m_ice->state();
        s.iceRole = m_ice->role();
        s.icePair = m_ice->selectedPair();
    }
    return s;
}

} // namespace stack

/*
 * Joins a call's MediaTransportModifier to oRTP: one oRTP modifier on the RTP transport and one on
 * the RTCP transport copy each message into a MediaPacket, hand it to the shared modifier and
 * write the answer back. Both share a Wire, through which the modifier sends datagrams of its own
 * until either of the two is destroyed. SDES keys have to be set before the modifier is attached,
 * as the order of appending decides which side of the encryption it sees. The rest runs the
 * process-wide audio session start and, for the endpoint, asks the hook for each call's modifier
 * and reports the first RTP packet.
 */
#include "stack/MediaHooks.h"

#include "core/Log.h"
#include "stack/EndpointPrivate.h"

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/ms_srtp.h>
#include <ortp/ortp.h>

#include <cstring>
#include <mutex>
#include <netinet/in.h>

namespace stack {

namespace {

// A function-local static is made on first use, so a hook may be set even while other globals are
// still being constructed.
std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

AudioSessionInit& audioSessionInit()
{
    static AudioSessionInit init;
    return init;
}

// Sends through the transports the modifier sits on, past it, while they exist.
class Wire : public MediaWire {
public:
    // The lock is held through the injection, so bind(nullptr, nullptr) from a stream being torn
    // down waits for a send in progress and the modifier cannot vanish under it.
    bool send(const QByteArray& datagram, bool rtcp) override
    {
        std::lock_guard lock(m_mutex);
        RtpTransportModifier* at = rtcp ? m_rtcp : m_rtp;
        if (!at || !at->transport || datagram.isEmpty())
            return false;
        mblk_t* msg = allocb(size_t(datagram.size()), 0);
        std::memcpy(msg->b_wptr, datagram.constData(), size_t(datagram.size()));
        // allocb leaves the message empty; its length is what lies between b_rptr and b_wptr.
        msg->b_wptr += datagram.size();
        const int sent = meta_rtp_transport_modifier_inject_packet_to_send(at->transport, at, msg, 0);
        freemsg(msg);
        return sent > 0;
    }
    void bind(RtpTransportModifier* rtp, RtpTransportModifier* rtcp)
    {
        std::lock_guard lock(m_mutex);
        m_rtp = rtp;
        m_rtcp = rtcp;
    }

private:
    std::mutex m_mutex;
    RtpTransportModifier* m_rtp = nullptr;
    RtpTransportModifier* m_rtcp = nullptr;
};

// Each oRTP modifier owns one of these. The shared pointers keep the call's modifier and the wire
// alive for as long as a transport can still call back.
struct ModifierGlue {
    std::shared_ptr<MediaTransportModifier> modifier;
    bool rtcp = false;
    std::shared_ptr<Wire> wire;
};

// Compares family, port and address only, as the rest of a sockaddr_storage (padding, flow label)
// may differ for the same peer. An unset address, with length 0, matches nothing.
bool sameAddress(const sockaddr_storage& a, socklen_t aLen, const sockaddr_storage& b, socklen_t bLen)
{
    if (aLen == 0 || bLen == 0 || a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// Whether a received datagram came from where the session sends.
bool fromPeer(const RtpTransportModifier* t, const mblk_t* msg, bool rtcp)
{
    if (!t->session)
        return false;
    // RTP and RTCP each have their own remote address, usually differing in the port.
    const OrtpStream& stream = rtcp ? t->session->rtcp.gs : t->session->rtp.gs;
    return sameAddress(msg->net_addr, msg->net_addrlen, stream.rem_addr, stream.rem_addrlen);
}

// oRTP moves the message's write pointer by the size difference we return, so the packet is
// copied back without touching it; a grown packet gets a larger buffer first.
int process(RtpTransportModifier* t, mblk_t* msg, bool sending)
{
    auto* glue = static_cast<ModifierGlue*>(t->data);
    // The size below is taken from the first block alone, so a chained message is first joined
    // into one.
    if (msg->b_cont)
        msgpullup(msg, size_t(-1));
    const int size = int(msg->b_wptr - msg->b_rptr);
    MediaPacket packet{QByteArray(reinterpret_cast<const char*>(msg->b_rptr), size), glue->rtcp};
    if (!sending)
        packet.fromPeer = fromPeer(t, msg, glue->rtcp);
    const bool keep = sending ? glue->modifier->onSend(packet) : glue->modifier->onReceive(packet);
    // A size of 0 tells oRTP that nothing is left to pass on; a packet the modifier emptied counts
    // as dropped.
    if (!keep || packet.data.isEmpty())
        return 0;
    const int newSize = int(packet.data.size());
    // Room is counted from b_rptr to the end of the buffer, not from the packet's end. msgpullup
    // may put the message in a new buffer, so b_rptr is read afresh afterwards.
    if (newSize > int(dblk_lim(msg->b_datap) - msg->b_rptr))
        msgpullup(msg, size_t(newSize));
    // The sizes are compared first: memcmp runs only when they are equal and so stays within both
    // buffers.
    if (newSize != size || std::memcmp(msg->b_rptr, packet.data.constData(), size_t(size)) != 0)
        std::memcpy(msg->b_rptr, packet.data.constData(), size_t(newSize));
    // For a packet of 172 bytes grown to 182, oRTP moves b_wptr on by 10.
    return newSize;
}

int onSend(RtpTransportModifier* t, mblk_t* msg) { return process(t, msg, true); }
int onReceive(RtpTransportModifier* t, mblk_t* msg) { return process(t, msg, false); }

// Both transports are scheduled, but only the RTP one passes the tick on; otherwise the modifier
// would be ticked twice a round.
void onSchedule(RtpTransportModifier* t)
{
    auto* glue = static_cast<ModifierGlue*>(t->data);
    if (!glue->rtcp)
        glue->modifier->onTick();
}

// Whichever of the pair goes first unbinds both; the second unbinding changes nothing. A modifier
// still holding the wire then gets false from send.
void destroyModifier(RtpTransportModifier* t)
{
    auto* glue = static_cast<ModifierGlue*>(t->data);
    glue->wire->bind(nullptr, nullptr);
    delete glue;
    delete t;
}

RtpTransportModifier* newModifier(const std::shared_ptr<MediaTransportModifier>& modifier, bool rtcp,
                                  const std::shared_ptr<Wire>& wire)
{
    // The braces zero the fields not set here, among them the transport pointer that Wire::send
    // tests.
    auto* t = new RtpTransportModifier{};
    t->data = new ModifierGlue{modifier, rtcp, wire};
    t->t_process_on_send = onSend;
    t->t_process_on_receive = onReceive;
    t->t_process_on_schedule = onSchedule;
    t->t_destroy = destroyModifier;
    return t;
}

} // namespace

void setAudioSessionInit(AudioSessionInit init)
{
    std::lock_guard lock(hookMutex());
    audioSessionInit() = std::move(init);
}

void startAudioSession()
{
    AudioSessionInit init;
    {
        // Only the copy is made under the lock. The function itself runs outside it, so it may
        // take its time or call setAudioSessionInit without a deadlock.
        std::lock_guard lock(hookMutex());
        init = audioSessionInit();
    }
    if (init) {
        if (const int result = init(); result != 0)
            LOGW("Warning: cannot initialize audio session services (%d)", result);
    }
    LOGI("core audio initialized");
}

void attachTransportModifier(MediaStream* stream, const std::shared_ptr<MediaTransportModifier>& modifier)
{
    if (!stream || !modifier)
        return;
    RtpTransport* rtp = nullptr;
    RtpTransport* rtcp = nullptr;
    rtp_session_get_transports(stream->sessions.rtp_session, &rtp, &rtcp);
    if (!rtp || !rtcp) {
        LOGE("media: the RTP session has no transport to put the modifier on");
        return;
    }
    // Under the encryption, next to the wire, as a transport adapter sits: appended after the
    // SRTP keys were set, it sees what is sent and received on the network.
    auto wire = std::make_shared<Wire>();
    RtpTransportModifier* onRtp = newModifier(modifier, false, wire);
    RtpTransportModifier* onRtcp = newModifier(modifier, true, wire);
    meta_rtp_transport_append_modifier(rtp, onRtp);
    meta_rtp_transport_append_modifier(rtcp, onRtcp);
    // Bound after both are appended and before onAttach, so that the modifier can use the wire
    // from that call on.
    wire->bind(onRtp, onRtcp);
    modifier->onAttach(wire);
}

bool keySdesSrtp(MediaStream* stream, const CryptoAttribute& send, const CryptoAttribute& recv)
{
    const auto suiteOf = [](const QString& name) {
        const QByteArray n = name.toLatin1();
        MSCryptoSuiteNameParams params{n.constData(), nullptr};
        return ms_crypto_suite_build_from_name_params(&params);
    };
    MSMediaStreamSessions* sessions = &stream->sessions;
    const MSCryptoSuite sendSuite = suiteOf(send.suite);
    const MSCryptoSuite recvSuite = suiteOf(recv.suite);
    const QByteArray sendKey = send.inlineKey().toLatin1();
    const QByteArray recvKey = recv.inlineKey().toLatin1();
    // The tests stop at the first failure, so no key is set unless both suites are known. The send
    // key may already be in place when the receive key is refused, which is why
    // MediaSession::start destroys the stream on false.
    if (!ms_srtp_supported() || sendSuite == MS_CRYPTO_SUITE_INVALID || recvSuite == MS_CRYPTO_SUITE_INVALID
        || ms_media_stream_sessions_set_srtp_send_key_b64(sessions, sendSuite, sendKey.constData()) != 0
        || ms_media_stream_sessions_set_srtp_recv_key_b64(sessions, recvSuite, recvKey.constData()) != 0) {
        LOGE("Cannot key SRTP with suite %@", send.suite);
        return false;
    }
    ms_media_stream_sessions_set_encryption_mandatory(sessions, TRUE);
    return true;
}

// The hook is stored through the stack's loop, the thread it is asked on, so the member needs no
// lock.
void Endpoint::setMediaTransportHook(MediaTransportHook hook)
{
    d->loop.tryCall([&] { d->mediaTransportHook = std::move(hook); });
}

// A marker known by its pointer, the same one on every call. As a plain base object it would let
// packets through unchanged, so it has to be recognised before anything is attached.
std::shared_ptr<MediaTransportModifier> failedMediaTransport()
{
    static const auto failed = std::make_shared<MediaTransportModifier>();
    return failed;
}

bool isFailedMediaTransport(const std::shared_ptr<MediaTransportModifier>& modifier)
{
    return modifier && modifier == failedMediaTransport();
}

// False only for the failure marker. Without a hook, without media or with a null modifier the
// call goes on with its packets untouched.
bool Endpoint::Impl::attachMediaHooks(CallSlot& c)
{
    if (!mediaTransportHook || !c.media)
        return true;
    std::shared_ptr<MediaTransportModifier> modifier = mediaTransportHook(c.id, 0);
    if (isFailedMediaTransport(modifier)) {
        LOGE("call %d: the engine could not make the call's media transport", c.id);
        return false;
    }
    if (modifier) {
        c.media->setTransportModifier(std::move(modifier));
        LOGI("call %d: the engine's modifier is on its RTP transport", c.id);
    }
    return true;
}

void Endpoint::Impl::noteFirstRtp(CallSlot& c)
{
    if (c.firstRtpReported || !c.media || c.media->receivedRtpPackets() == 0)
        return;
    // Set before the listeners are told, so the report is made once per slot even though a
    // restarted stream counts its packets from 0 again.
    c.firstRtpReported = true;
    const int id = c.id;
    LOGI("call %d: first RTP packet received", id);
    // The lambda carries the call's number rather than the slot, so it does not depend on how long
    // the slot lives.
    notify([id](EndpointListener& l) { l.onCallFirstRtp(id); });
}

} // namespace stack

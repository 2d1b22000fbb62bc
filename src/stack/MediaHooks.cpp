#include "stack/MediaHooks.h"

#include "core/Log.h"
#include "stack/EndpointPrivate.h"

#include <mediastreamer2/mediastream.h>
#include <ortp/ortp.h>

#include <cstring>
#include <mutex>

namespace stack {

namespace {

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

struct ModifierGlue {
    std::shared_ptr<MediaTransportModifier> modifier;
    bool rtcp = false;
};

// oRTP moves the message's write pointer by the size difference we return, so the packet is
// copied back without touching it; a grown packet gets a larger buffer first.
int process(RtpTransportModifier* t, mblk_t* msg, bool sending)
{
    auto* glue = static_cast<ModifierGlue*>(t->data);
    if (msg->b_cont)
        msgpullup(msg, size_t(-1));
    const int size = int(msg->b_wptr - msg->b_rptr);
    MediaPacket packet{QByteArray(reinterpret_cast<const char*>(msg->b_rptr), size), glue->rtcp};
    const bool keep = sending ? glue->modifier->onSend(packet) : glue->modifier->onReceive(packet);
    if (!keep || packet.data.isEmpty())
        return 0;
    const int newSize = int(packet.data.size());
    if (newSize > int(dblk_lim(msg->b_datap) - msg->b_rptr))
        msgpullup(msg, size_t(newSize));
    if (newSize != size || std::memcmp(msg->b_rptr, packet.data.constData(), size_t(size)) != 0)
        std::memcpy(msg->b_rptr, packet.data.constData(), size_t(newSize));
    return newSize;
}

int onSend(RtpTransportModifier* t, mblk_t* msg) { return process(t, msg, true); }
int onReceive(RtpTransportModifier* t, mblk_t* msg) { return process(t, msg, false); }

void destroyModifier(RtpTransportModifier* t)
{
    delete static_cast<ModifierGlue*>(t->data);
    delete t;
}

RtpTransportModifier* newModifier(const std::shared_ptr<MediaTransportModifier>& modifier, bool rtcp)
{
    auto* t = new RtpTransportModifier{};
    t->data = new ModifierGlue{modifier, rtcp};
    t->t_process_on_send = onSend;
    t->t_process_on_receive = onReceive;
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
        std::lock_guard lock(hookMutex());
        init = audioSessionInit();
    }
    if (init) {
        if (const int result = init(); result != 0)
            LOGW("Warning: cannot initialize audio session services (%d)", result);
    }
    LOGI("core audio initialized");
}

void attachTransportModifier(AudioStream* stream, const std::shared_ptr<MediaTransportModifier>& modifier)
{
    if (!stream || !modifier)
        return;
    RtpTransport* rtp = nullptr;
    RtpTransport* rtcp = nullptr;
    rtp_session_get_transports(stream->ms.sessions.rtp_session, &rtp, &rtcp);
    if (!rtp || !rtcp) {
        LOGE("media: the RTP session has no transport to put the modifier on");
        return;
    }
    // Under the encryption, next to the wire, as a transport adapter sits: appended after the
    // SRTP keys were set, it sees what is sent and received on the network.
    meta_rtp_transport_append_modifier(rtp, newModifier(modifier, false));
    meta_rtp_transport_append_modifier(rtcp, newModifier(modifier, true));
}

void Endpoint::setMediaTransportHook(MediaTransportHook hook)
{
    d->loop.tryCall([&] { d->mediaTransportHook = std::move(hook); });
}

void Endpoint::Impl::attachMediaHooks(CallSlot& c)
{
    if (!mediaTransportHook || !c.media)
        return;
    if (std::shared_ptr<MediaTransportModifier> modifier = mediaTransportHook(c.id, 0)) {
        c.media->setTransportModifier(std::move(modifier));
        LOGI("call %d: the engine's modifier is on its RTP transport", c.id);
    }
}

void Endpoint::Impl::noteFirstRtp(CallSlot& c)
{
    if (c.firstRtpReported || !c.media || c.media->receivedRtpPackets() == 0)
        return;
    c.firstRtpReported = true;
    const int id = c.id;
    LOGI("call %d: first RTP packet received", id);
    notify([id](EndpointListener& l) { l.onCallFirstRtp(id); });
}

} // namespace stack

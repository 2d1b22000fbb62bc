/*
 * Opens a call's audio, describes it for the SDP and applies what a negotiation agreed.
 * ensureMedia must succeed first, as applyNegotiation does nothing without a session. localMedia
 * collects codecs, addresses, ICE, DTLS and video into the description from which offers and
 * answers are made. One timer serves the media of all calls and runs for as long as one of them
 * has a session.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"

namespace stack {

QList<CodecSpec> Endpoint::Impl::offeredCodecs() const
{
    QList<CodecSpec> codecs;
    // A configured list wins even when it is empty, which means that no codec is allowed. Only an
    // unset one falls back to the engine's table.
    if (audioCodecs)
        codecs = *audioCodecs;
    else if (bridge)
        codecs = bridge->engine().codecTable();
    if (bridge)
        codecs = bridge->engine().available(codecs);
    return codecs;
}

LocalMedia Endpoint::Impl::localMedia(CallSlot& c)
{
    LocalMedia m;
    m.srtp = srtpPolicy(c);
    m.codecs = offeredCodecs();
    // The allowed codecs were emptied during the call: its re-offers keep the codec it talks
    // with rather than an offer without one, which no peer could answer.
    if (m.codecs.isEmpty() && c.media && !c.media->negotiation().codecs.isEmpty())
        m.codecs = {c.media->negotiation().codecs.first()};
    applyCodecParams(codecParams, &m);
    m.direction = c.wanted;
    if (c.media)
        m = c.media->describe(m);
    // The order matters: the advertised address replaces the one from the session, and describeIce
    // may then replace both with its default candidate.
    if (!c.mediaAddress.isEmpty())
        m.address = c.mediaAddress;
    describeIce(c, &m);
    // DTLS-SRTP is offered only with the transport's certificate.
    if (c.account >= 0 && c.account < int(accounts.size())) {
        m.dtls = accounts[size_t(c.account)].cfg.useDtlsSrtp;
        m.dtlsFingerprint = c.media ? c.media->dtlsFingerprint() : QString();
        if (m.dtls != SrtpPolicy::Disabled && m.dtlsFingerprint.isEmpty())
            LOGI("call %d: no DTLS transport with a certificate, no DTLS-SRTP offered", c.id);
    }
    describeVideo(c, &m);
    return m;
}

bool Endpoint::Impl::ensureMedia(CallSlot& c, int* failure)
{
    if (c.media)
        return true;
    if (failure)
        *failure = 500;
    if (!bridge) {
        LOGE("call %d: no audio bridge", c.id);
        return false;
    }
    c.media = openMedia(c);
    if (!c.media) {
        LOGE("call %d: no RTP port for the media", c.id);
        return false;
    }
    // On failure the session is dropped again, so a later call starts from nothing instead of
    // taking it for ready.
    if (!attachMediaHooks(c)) {
        c.media.reset();
        if (failure)
            *failure = 480;
        return false;
    }
    openIce(c);
    const int id = c.id;
    // The hook keeps the id and not the slot, which may be gone when a digit arrives.
    c.media->onDtmf = [this, id](QChar digit) {
        if (call(id))
            notify([id, digit](EndpointListener& l) { l.onCallDtmf(id, digit); });
    };
    scheduleMedia();
    return true;
}

void Endpoint::Impl::scheduleMedia()
{
    if (mediaTimer)
        return;
    // Each run clears mediaTimer and arms the next one, about 25 passes a second at 40 ms. Without
    // a session left it stops, and ensureMedia starts it again.
    mediaTimer = loop.startTimer(40, [this] {
        mediaTimer = 0;
        bool any = false;
        for (auto& c : calls)
            if (c && c->media) {
                c->media->iterate();
                if (c->video)
                    c->video->iterate();
                any = true;
                noteFirstRtp(*c);
                // c refers to the slot's own pointer, so this notices when noteFirstRtp has led to
                // the call's release.
                if (c)
                    watchMedia(*c);
            }
        if (any && !destroyed)
            scheduleMedia();
    });
}

void Endpoint::Impl::applyNegotiation(CallSlot& c, const MediaNegotiation& negotiation)
{
    if (!c.media)
        return;
    if (!negotiation.ok || negotiation.declined) {
        LOGW("call %d: no audio agreed (%@)", c.id, negotiation.error);
        c.media->stop();
        applyVideo(c, {});
        reportMedia(c);
        return;
    }
    // The agent learns the peer's candidates before the stream starts or changes.
    startIce(c, negotiation);
    const bool ok = c.media->isRunning() ? c.media->update(negotiation) : c.media->start(negotiation);
    if (!ok)
        LOGE("call %d: the audio stream did not start", c.id);
    if (ok && connectCalls && bridge) {
        // A bridge connection runs one way, so talking and hearing take one each.
        if (!bridge->connect(AudioBridge::SoundPort, c.media->port())
            || !bridge->connect(c.media->port(), AudioBridge::SoundPort))
            LOGE("call %d: the audio is not joined to the sound device", c.id);
    }
    applyVideo(c, negotiation.video);
    reportMedia(c);
}

} // namespace stack

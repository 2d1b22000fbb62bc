/*
 * Decides whether a call carries video, describes that video for the SDP and runs its stream. What
 * is wanted sits on the call slot: the public setters change it on the stack's loop, describeVideo
 * turns it into the local video description, and applyVideo starts, updates or stops the stream
 * from the negotiated result and records what was agreed. Both rely on ensureVideo, which opens
 * the session on demand. Key frame requests go through the running session and also through a SIP
 * INFO with an XML body. A change that needs a re-INVITE is rolled back when the call is not
 * confirmed.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"
#include "stack/IceAgent.h"
#include "stack/MediaEngine.h"
#include "stack/MediaHooks.h"
#include "stack/VideoSdp.h"

#include <QXmlStreamReader>

namespace stack {

QList<CodecSpec> Endpoint::Impl::offeredVideoCodecs() const
{
    // Without a bridge there is no engine to ask, so the list is empty and describeVideo offers no
    // video.
    if (!bridge)
        return {};
    const QList<CodecSpec> table = bridge->engine().videoCodecTable();
    if (!videoCodecs)
        return table;
    // The result follows the order of the wanted list, not the engine's: a table of A, B, C with
    // C, A wanted gives C, A. Wanted codecs the engine lacks drop out, and a list that was set but
    // is empty allows nothing.
    QList<CodecSpec> allowed;
    for (const CodecSpec& wanted : *videoCodecs)
        for (const CodecSpec& c : table)
            if (sameVideoCodec(c, wanted)) {
                // The engine's own entry is copied, so its other fields stay valid; the wanted
                // fmtp replaces the engine's only when one was given.
                CodecSpec codec = c;
                if (!wanted.fmtp.isEmpty())
                    codec.fmtp = wanted.fmtp;
                allowed.append(codec);
                break;
            }
    return allowed;
}

int Endpoint::Impl::captureDeviceOf(const CallSlot& c) const
{
    // A device set on the call wins over the endpoint's default; a negative value means not set at
    // either level.
    if (c.captureDevice >= 0)
        return c.captureDevice;
    if (captureDevice >= 0)
        return captureDevice;
    // The first camera, else the test pattern (always last).
    return bridge ? 1 : -1;
}

bool Endpoint::Impl::ensureVideo(CallSlot& c)
{
    if (c.video && c.video->isValid())
        return true;
    if (!bridge || !c.media)
        return false;
    // Beside the call's audio when the account fixes its ports, else anywhere in the range.
    const bool fixed = validIndex(c.account) && accounts[size_t(c.account)].cfg.rtpPort > 0;
    // With fixed ports the search steps on from the audio port; otherwise a port is drawn for each
    // try. Counting this first one, up to nine ports are tried before video is given up.
    int port = fixed ? nextRtpPort(c.media->localPort()) : drawRtpPort();
    c.video = std::make_unique<VideoSession>(bridge->engine(), c.media->bindAddress(), port);
    for (int i = 0; !c.video->isValid() && i < 8; ++i) {
        port = fixed ? nextRtpPort(port) : drawRtpPort();
        c.video = std::make_unique<VideoSession>(bridge->engine(), c.media->bindAddress(), port);
    }
    if (!c.video->isValid()) {
        LOGE("call %d: no RTP port for video", c.id);
        c.video.reset();
        return false;
    }
    // A failed hook drops the whole session rather than running it without the modifier; as
    // c.video is then empty, a later call starts afresh.
    if (mediaTransportHook) {
        std::shared_ptr<MediaTransportModifier> modifier = mediaTransportHook(c.id, 1);
        if (isFailedMediaTransport(modifier)) {
            LOGE("call %d: the engine could not make the video's media transport: no video", c.id);
            c.video.reset();
            return false;
        }
        c.video->setTransportModifier(std::move(modifier));
    }
    // The sink is kept on the call, so one set before the session existed takes effect here.
    c.video->setSink(c.videoSink);
    // The callback keeps the id and not the slot, because the call may have ended by the time the
    // posted task runs; the lookup then finds nothing.
    const int id = c.id;
    // On a media thread: the INFO goes from the stack's.
    c.video->onKeyFrameWanted = [this, id] {
        (void)loop.post([this, id] {
            if (CallSlot* call = this->call(id))
                requestKeyFrame(*call);
        });
    };
    LOGI("call %d: video RTP on %@:%d", c.id, c.media->bindAddress(), c.video->localPort());
    openVideoIce(c);
    return true;
}

void Endpoint::Impl::describeVideo(CallSlot& c, LocalMedia* m)
{
    // The codecs are filled in and video is disabled first, so each early return below leaves a
    // description without live video.
    m->video.codecs = offeredVideoCodecs();
    m->video.enabled = false;
    if (!c.videoWanted)
        return;
    if (m->video.codecs.isEmpty()) {
        LOGW("call %d: no video codec is allowed", c.id);
        return;
    }
    if (!ensureVideo(c))
        return;
    // Keyed as the audio is: a picture never goes in the clear beside encrypted audio.
    const bool dtls = m->dtls != SrtpPolicy::Disabled && !m->dtlsFingerprint.isEmpty();
    if (dtls && c.video->dtlsFingerprint().isEmpty()) {
        LOGW("call %d: no DTLS transport for the video beside DTLS-SRTP audio: no video", c.id);
        return;
    }
    // describe returns a whole new description built from the one passed in, so the fingerprint
    // and the enabled flag have to be set after it.
    m->video = c.video->describe(m->video);
    m->video.dtlsFingerprint = dtls ? c.video->dtlsFingerprint() : QString();
    m->video.enabled = true;
    if (IceAgent* ice = c.video->ice()) {
        m->video.ice = ice->local();
        QString address;
        int port = 0;
        // The default candidate decides what the plain SDP lines show. The address is written only
        // where it differs from the audio's, and a changed port clears the RTCP port, which
        // belonged to the old one.
        if (!m->video.ice.candidates.isEmpty() && ice->defaultCandidate(&address, &port)) {
            if (address != m->address)
                m->video.address = address;
            if (port != m->video.port) {
                m->video.port = port;
                m->video.rtcpPort = 0;
            }
        }
    }
    // A held call holds its video as well.
    m->video.direction = intersect(c.videoDirection, m->direction);
}

void Endpoint::Impl::applyVideo(CallSlot& c, const VideoNegotiation& negotiation)
{
    // What was agreed is recorded here so that dropWantedVideo can return to it when a later
    // change cannot be offered.
    c.videoAgreed = negotiation.ok;
    if (negotiation.ok)
        c.videoAgreedDirection = c.videoDirection;
    else
        c.videoWanted = false; // the session has no live video line now
    // An agreed but inactive line stops the stream and keeps the session with its port, so video
    // can start again without opening a new one.
    if (!negotiation.active()) {
        if (c.video && c.video->isRunning()) {
            c.video->stop();
            LOGI("call %d: video stopped", c.id);
        }
        return;
    }
    if (!ensureVideo(c))
        return;
    // The remote ICE data goes in before the stream is updated.
    if (IceAgent* ice = c.video->ice())
        (void)ice->setRemote(negotiation.remoteIce, negotiation.remoteAddress, negotiation.remotePort);
    if (!c.video->update(negotiation, videoParams, captureDeviceOf(c)))
        LOGE("call %d: the video stream did not start", c.id);
}

void Endpoint::Impl::dropWantedVideo(CallSlot& c)
{
    c.videoWanted = c.videoAgreed;
    c.videoDirection = c.videoAgreedDirection;
}

Status Endpoint::Impl::reofferVideo(CallSlot& c)
{
    // The setters have already changed the wanted values. Undoing them here keeps a refused change
    // from slipping into the next re-INVITE, for instance one sent for hold.
    if (c.state != CallState::Confirmed) {
        dropWantedVideo(c);
        return Status::InvalidOperation;
    }
    return sendReinvite(c);
}

void Endpoint::Impl::takeVideoOffer(CallSlot& c, const QByteArray& offer)
{
    // Video already wanted keeps its direction, so an offer does not turn a chosen one-way stream
    // back into SendRecv.
    if (c.videoWanted || !acceptVideo || offer.isEmpty())
        return;
    RemoteVideo video;
    QString error;
    // Port 0 marks a refused or ended media line in SDP, so it does not count as an offer of
    // video.
    if (parseVideo(offer, &video, &error) && video.found && video.port > 0) {
        LOGI("call %d: the peer offers video", c.id);
        c.videoWanted = true;
        c.videoDirection = MediaDirection::SendRecv;
    }
}

void Endpoint::Impl::requestKeyFrame(CallSlot& c)
{
    if (!c.video || !c.video->isRunning())
        return;
    c.video->requestKeyFrame();
    // Peers that read no RTCP feedback take the request in SIP (RFC 5168).
    constexpr int kFastUpdateSpacingMs = 1000;
    // The INFO is limited to one per second, while the request through the session above goes out
    // each time. Requests at 0, 400 and 1100 ms send an INFO at 0 and at 1100.
    if (c.state != CallState::Confirmed
        || (c.lastFastUpdate.isValid() && c.lastFastUpdate.elapsed() < kFastUpdateSpacingMs))
        return;
    c.lastFastUpdate.start();
    static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                                   "<media_control><vc_primitive><to_encoder><picture_fast_update/></to_encoder>"
                                   "</vc_primitive></media_control>\r\n";
    if (!ok(sendInDialog(c, "INFO", {}, QStringLiteral("application/media_control+xml"), body)))
        LOGW("call %d: the picture fast update did not go out", c.id);
}

bool Endpoint::Impl::takeFastUpdate(CallSlot& c, const QString& contentType, const QByteArray& body)
{
    // Parameters after the semicolon are cut off before comparing, so
    // "application/media_control+xml; charset=utf-8" matches too.
    if (contentType.section(QLatin1Char(';'), 0, 0)
            .trimmed()
            .compare(QLatin1String("application/media_control+xml"), Qt::CaseInsensitive)
        != 0)
        return false;
    bool asked = false;
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !asked)
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("picture_fast_update"))
            asked = true;
    // False means the body held no fast update, so the caller can still treat the INFO as
    // something else.
    if (!asked) {
        if (xml.hasError())
            LOGW("call %d: a media control body that does not parse: %@", c.id, xml.errorString());
        return false;
    }
    if (c.video && c.video->isRunning()) {
        LOGI("call %d: the peer asks for a key frame", c.id);
        c.video->sendKeyFrame();
    } else {
        LOGI("call %d: a picture fast update without video sending", c.id);
    }
    return true;
}

// The public members.

void Endpoint::setVideoCodecs(const QList<CodecSpec>& codecs)
{
    // A set list, even an empty one, restricts the offer; only resetVideoCodecs returns to the
    // engine's full table.
    d->loop.tryCall([&] { d->videoCodecs = codecs; });
}

void Endpoint::resetVideoCodecs()
{
    d->loop.tryCall([&] { d->videoCodecs.reset(); });
}

QList<CodecSpec> Endpoint::videoCodecs() const
{
    QList<CodecSpec> codecs;
    // This gives the list after filtering by the engine, which can be shorter than the one that
    // was set.
    d->loop.tryCall([&] { codecs = d->offeredVideoCodecs(); });
    return codecs;
}

void Endpoint::setVideoParams(const VideoParams& params)
{
    d->loop.tryCall([&] { d->videoParams = params; });
}

VideoParams Endpoint::videoParams() const
{
    VideoParams params;
    d->loop.tryCall([&] { params = d->videoParams; });
    return params;
}

void Endpoint::setAcceptVideo(bool accept)
{
    d->loop.tryCall([&] { d->acceptVideo = accept; });
}

void Endpoint::setDefaultCaptureDevice(int device)
{
    d->loop.tryCall([&] { d->captureDevice = device; });
}

std::vector<VideoDeviceInfo> Endpoint::videoDevices() const
{
    std::vector<VideoDeviceInfo> devices;
    d->loop.tryCall([&] {
        if (d->bridge)
            devices = d->bridge->engine().videoDevices();
    });
    return devices;
}

Status Endpoint::setCallVideo(int call, bool on)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // An unanswered incoming call has no session to renegotiate, so the wish is only stored.
        if (c.role == CallRole::Callee && !c.answered) {
            // Decided before the answer is written.
            c.videoWanted = on;
            c.videoDirection = MediaDirection::SendRecv;
            return Status::Success;
        }
        // Turning video on counts as done only if it already runs both ways; a call set to
        // SendOnly still gets a re-INVITE.
        if (c.videoWanted == on && (!on || c.videoDirection == MediaDirection::SendRecv))
            return Status::Success;
        c.videoWanted = on;
        c.videoDirection = MediaDirection::SendRecv;
        return d->reofferVideo(c);
    });
}

Status Endpoint::setCallVideoDirection(int call, MediaDirection direction)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // A direction needs a video line in the session, and a call without one has to go through
        // setCallVideo first.
        if (c.sdp.videoLine() < 0)
            return Status::InvalidOperation;
        if (c.videoWanted && c.videoDirection == direction)
            return Status::Success;
        c.videoWanted = true;
        c.videoDirection = direction;
        return d->reofferVideo(c);
    });
}

Status Endpoint::setCallCaptureDevice(int call, int device)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        if (!d->bridge || !d->bridge->engine().camera(device)) {
            LOGW("call %d: video device %d is no camera", c.id, device);
            return Status::InvalidArgument;
        }
        // The device is stored only after a live session has taken it, so a failed switch leaves
        // the call's setting as it was.
        if (c.video && !c.video->setCamera(device))
            return Status::Unknown;
        c.captureDevice = device;
        return Status::Success;
    });
}

int Endpoint::callCaptureDevice(int call) const
{
    int device = -1;
    d->loop.tryCall([&] {
        // A running stream reports the camera it really uses; otherwise the answer is the device
        // that would be chosen at the start.
        if (CallSlot* c = d->call(call))
            device = c->video && c->video->isRunning() ? c->video->camera() : d->captureDeviceOf(*c);
    });
    return device;
}

Status Endpoint::setCallVideoSink(int call, std::shared_ptr<VideoSink> sink)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // The sink is stored even without a session, and ensureVideo hands it over later.
        c.videoSink = sink;
        if (c.video)
            c.video->setSink(sink);
        return Status::Success;
    });
}

Status Endpoint::requestCallKeyFrame(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        if (!c.video || !c.video->isRunning())
            return Status::InvalidOperation;
        d->requestKeyFrame(c);
        return Status::Success;
    });
}

int Endpoint::callVideoStreamIndex(int call) const
{
    int index = -1;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call))
            index = c->sdp.videoLine();
    });
    return index;
}

VideoStatistics Endpoint::callVideoStatistics(int call) const
{
    VideoStatistics stats;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call); c && c->video)
            stats = c->video->statistics();
    });
    return stats;
}

} // namespace stack

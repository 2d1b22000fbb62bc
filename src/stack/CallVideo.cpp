#include "stack/CallHelpers.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"
#include "stack/VideoSdp.h"

namespace stack {

QList<CodecSpec> Endpoint::Impl::offeredVideoCodecs() const
{
    if (!bridge)
        return {};
    const QList<CodecSpec> table = bridge->engine().videoCodecTable();
    if (!videoCodecs)
        return table;
    QList<CodecSpec> allowed;
    for (const CodecSpec& wanted : *videoCodecs)
        for (const CodecSpec& c : table)
            if (sameVideoCodec(c, wanted)) {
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
    const int fixed = validIndex(c.account) ? accounts[size_t(c.account)].cfg.rtpPort : 0;
    int port = fixed > 0 ? fixed + 2 : drawRtpPort();
    c.video = std::make_unique<VideoSession>(bridge->engine(), c.media->bindAddress(), port);
    for (int i = 0; !c.video->isValid() && i < 8; ++i) {
        port = drawRtpPort();
        c.video = std::make_unique<VideoSession>(bridge->engine(), c.media->bindAddress(), port);
    }
    if (!c.video->isValid()) {
        LOGE("call %d: no RTP port for video", c.id);
        c.video.reset();
        return false;
    }
    c.video->setSink(c.videoSink);
    LOGI("call %d: video RTP on %@:%d", c.id, c.media->bindAddress(), c.video->localPort());
    return true;
}

void Endpoint::Impl::describeVideo(CallSlot& c, LocalMedia* m)
{
    m->video.codecs = offeredVideoCodecs();
    m->video.enabled = false;
    if (!c.videoWanted)
        return;
    if (m->srtp != SrtpPolicy::Disabled || m->dtls != SrtpPolicy::Disabled) {
        LOGW("call %d: no video on a call whose media are encrypted", c.id);
        return;
    }
    if (m->video.codecs.isEmpty()) {
        LOGW("call %d: no video codec is allowed", c.id);
        return;
    }
    if (!ensureVideo(c))
        return;
    m->video = c.video->describe(m->video);
    m->video.enabled = true;
    // A held call holds its video as well.
    m->video.direction = intersect(c.videoDirection, m->direction);
}

void Endpoint::Impl::applyVideo(CallSlot& c, const VideoNegotiation& negotiation)
{
    c.videoAgreed = negotiation.ok;
    if (negotiation.ok)
        c.videoAgreedDirection = c.videoDirection;
    else
        c.videoWanted = false; // the session has no live video line now
    if (!negotiation.active()) {
        if (c.video && c.video->isRunning()) {
            c.video->stop();
            LOGI("call %d: video stopped", c.id);
        }
        return;
    }
    if (!ensureVideo(c))
        return;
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
    if (c.state != CallState::Confirmed) {
        dropWantedVideo(c);
        return Status::InvalidOperation;
    }
    return sendReinvite(c);
}

void Endpoint::Impl::takeVideoOffer(CallSlot& c, const QByteArray& offer)
{
    if (c.videoWanted || !acceptVideo || offer.isEmpty())
        return;
    RemoteVideo video;
    QString error;
    if (parseVideo(offer, &video, &error) && video.found && video.port > 0) {
        LOGI("call %d: the peer offers video", c.id);
        c.videoWanted = true;
        c.videoDirection = MediaDirection::SendRecv;
    }
}

// The public members.

void Endpoint::setVideoCodecs(const QList<CodecSpec>& codecs)
{
    d->loop.tryCall([&] { d->videoCodecs = codecs; });
}

void Endpoint::resetVideoCodecs()
{
    d->loop.tryCall([&] { d->videoCodecs.reset(); });
}

QList<CodecSpec> Endpoint::videoCodecs() const
{
    QList<CodecSpec> codecs;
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
        if (c.role == CallRole::Callee && !c.answered) {
            // Decided before the answer is written.
            c.videoWanted = on;
            c.videoDirection = MediaDirection::SendRecv;
            return Status::Success;
        }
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
        if (CallSlot* c = d->call(call))
            device = c->video && c->video->isRunning() ? c->video->camera() : d->captureDeviceOf(*c);
    });
    return device;
}

Status Endpoint::setCallVideoSink(int call, std::shared_ptr<VideoSink> sink)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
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
        c.video->requestKeyFrame();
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

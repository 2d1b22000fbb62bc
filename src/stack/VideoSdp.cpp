/*
 * Reads the video section of a peer's SDP, settles codecs and direction against our own settings,
 * and writes our video section as text. parseVideo() fills a RemoteVideo, negotiateVideo()
 * combines it with a LocalVideo, and videoBlock() or refusedVideoBlock() produces the lines to
 * send. The functions share no state; everything passes through their arguments and results.
 */
#include "stack/VideoSdp.h"

#include "core/Log.h"
#include "stack/ObjectPool.h"
#include "stack/SdpNegotiator.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/belle-sip.h>

namespace stack {

// An attribute of the media section replaces the fallback, which parseVideo() takes from the
// session level. If several are present, the last in the loop's order wins, so "inactive" beats
// "sendrecv" wherever they stand in the SDP.
MediaDirection directionOf(belle_sdp_media_description_t* md, MediaDirection fallback)
{
    MediaDirection d = fallback;
    for (const char* name : {"sendrecv", "sendonly", "recvonly", "inactive"})
        if (belle_sdp_media_description_get_attribute(md, name))
            d = directionFromName(QString::fromLatin1(name));
    return d;
}

namespace {

} // namespace

// False means that the description could not be parsed. An SDP without video is a success with
// found left unset, so callers must check both. Only the first video section is read; later ones
// are ignored.
bool parseVideo(const QByteArray& sdp, RemoteVideo* video, QString* error)
{
    *video = RemoteVideo();
    ParsedSdp parsed;
    if (!parseSessionDescription(sdp, &parsed, error))
        return false;
    const QString& sessionAddress = parsed.sessionAddress;
    const MediaDirection sessionDirection = parsed.sessionDirection;

    int index = -1;
    for (const belle_sip_list_t* it = belle_sdp_session_description_get_media_descriptions(parsed.sd); it;
         it = it->next) {
        // Counts sections of every kind, since an answer must keep the offer's order: video after
        // one audio section has index 1.
        ++index;
        auto* md = static_cast<belle_sdp_media_description_t*>(it->data);
        belle_sdp_media_t* media = belle_sdp_media_description_get_media(md);
        if (!media || qstrcmp(belle_sdp_media_get_media_type(media), "video") != 0)
            continue;
        video->found = true;
        video->index = index;
        video->port = belle_sdp_media_get_media_port(media);
        video->protocol = QString::fromUtf8(belle_sdp_media_get_protocol(media));
        video->address = sessionAddress;
        // A c= line inside the section takes precedence over the session's.
        if (belle_sdp_connection_t* c = belle_sdp_media_description_get_connection(md))
            video->address = QString::fromUtf8(belle_sdp_connection_get_address(c));
        // RTCP defaults to the port above RTP. An attribute such as "a=rtcp:53020 IN IP4 ..."
        // overrides it with its first word; an unreadable or out-of-range number leaves the
        // default.
        video->rtcpPort = video->port > 0 ? video->port + 1 : 0;
        if (const char* rtcp = belle_sdp_media_description_get_attribute_value(md, "rtcp")) {
            bool okPort = false;
            const int p = QString::fromUtf8(rtcp).section(QLatin1Char(' '), 0, 0).toInt(&okPort);
            if (okPort && p > 0 && p < 65536)
                video->rtcpPort = p;
        }
        video->direction = directionOf(md, sessionDirection);
        belle_sip_list_t* mimes = belle_sdp_media_description_build_mime_parameters(md);
        for (belle_sip_list_t* m = mimes; m; m = m->next) {
            auto* mime = static_cast<belle_sdp_mime_parameter_t*>(m->data);
            const char* type = belle_sdp_mime_parameter_get_type(mime);
            if (!type || !*type)
                continue; // static video types (H.261 and the like) we do not carry
            CodecSpec codec;
            codec.name = QString::fromUtf8(type);
            codec.rtpClockRate = belle_sdp_mime_parameter_get_rate(mime);
            codec.sampleRate = codec.rtpClockRate;
            codec.payloadType = belle_sdp_mime_parameter_get_media_format(mime);
            if (const char* fmtp = belle_sdp_mime_parameter_get_parameters(mime))
                codec.fmtp = QString::fromUtf8(fmtp);
            video->codecs.append(codec);
        }
        // The list was built for this call and holds references of its own; the codecs above have
        // already copied their strings out of it.
        belle_sip_list_free_with_data(mimes, belle_sip_object_unref);
        video->crypto = readCryptoAttributes(md);
        video->ice = readIceAttributes(parsed.sd, md);
        video->dtls = dtlsRemoteOf(parsed.sd, md);
        return true;
    }
    return true;
}

// The order of codecs is the order of preference the peer sees. Port 5004 with payload types 96
// and 97 and profile RTP/AVP starts the block with "m=video 5004 RTP/AVP 96 97".
QByteArray videoBlock(const LocalVideo& local, const QList<CodecSpec>& codecs, const QByteArray& profile)
{
    QByteArray formats;
    for (const CodecSpec& c : codecs)
        formats += ' ' + QByteArray::number(c.payloadType);
    QByteArray block = "m=video " + QByteArray::number(local.port) + ' ' + profile + formats + "\r\n";
    if (!local.address.isEmpty())
        block += "c=IN " + QByteArray(local.address.contains(QLatin1Char(':')) ? "IP6 " : "IP4 ")
            + local.address.toUtf8() + "\r\n";
    for (const CodecSpec& c : codecs) {
        block += "a=rtpmap:" + QByteArray::number(c.payloadType) + ' ' + c.name.toUtf8() + '/'
            + QByteArray::number(c.rtpClockRate) + "\r\n";
        if (!c.fmtp.isEmpty())
            block += "a=fmtp:" + QByteArray::number(c.payloadType) + ' ' + c.fmtp.toUtf8() + "\r\n";
    }
    // Left out when RTCP uses the next port, because the peer assumes that anyway, as parseVideo()
    // does.
    if (local.rtcpPort > 0 && local.rtcpPort != local.port + 1)
        block += "a=rtcp:" + QByteArray::number(local.rtcpPort) + "\r\n";
    for (const CryptoAttribute& k : local.crypto)
        block += "a=crypto:" + QByteArray::number(k.tag) + ' ' + k.suite.toUtf8() + ' ' + k.keyParams.toUtf8() + "\r\n";
    block += iceSdpLines(local.ice);
    if (!local.dtlsFingerprint.isEmpty())
        block += dtlsAttributeLines(local.dtlsSetup, local.dtlsFingerprint);
    block += "a=" + directionName(local.direction).toUtf8() + "\r\n";
    return block;
}

// Port 0 refuses the stream while its m= line keeps its place among the others. The line needs at
// least one format even so; 121 fills that place when none is given.
QByteArray refusedVideoBlock(const QByteArray& profile, const QString& format)
{
    return "m=video 0 " + profile + ' ' + (format.isEmpty() ? QByteArray("121") : format.toUtf8()) + "\r\n";
}

// The outer list decides the order, and each of its entries is taken at most once, at its first
// match. With ours VP8 96, H264 97 and theirs H264 102, VP8 100, our order gives VP8 100, H264
// 102, and theirs the reverse. The payload numbers are the peer's; the other settings are ours,
// apart from encoderFmtp.
QList<CodecSpec> agreedVideoCodecs(const QList<CodecSpec>& ours, const QList<CodecSpec>& theirs, bool inOurOrder)
{
    QList<CodecSpec> agreed;
    const QList<CodecSpec>& outer = inOurOrder ? ours : theirs;
    const QList<CodecSpec>& inner = inOurOrder ? theirs : ours;
    for (const CodecSpec& first : outer) {
        for (const CodecSpec& second : inner) {
            const CodecSpec& mine = inOurOrder ? first : second;
            const CodecSpec& peer = inOurOrder ? second : first;
            if (!sameVideoCodec(mine, peer))
                continue;
            CodecSpec codec = mine;
            codec.payloadType = peer.payloadType;
            // What the peer's decoder takes is what our encoder must respect.
            codec.params.encoderFmtp = peer.fmtp;
            agreed.append(codec);
            break;
        }
    }
    return agreed;
}

VideoNegotiation negotiateVideo(const LocalVideo& ours, const RemoteVideo& remote, bool inOurOrder)
{
    VideoNegotiation v;
    v.present = remote.found;
    v.index = remote.index;
    v.localPort = ours.port;
    // Presence and index are already set, so the caller can still place a refusal in the right
    // section.
    if (!remote.found || remote.port == 0 || !ours.enabled)
        return v;
    v.codecs = agreedVideoCodecs(ours.codecs, remote.codecs, inOurOrder);
    if (v.codecs.isEmpty()) {
        LOGW("No common video codec");
        return v;
    }
    v.ok = true;
    v.remoteAddress = remote.address;
    v.remotePort = remote.port;
    v.remoteRtcpPort = remote.rtcpPort;
    v.remoteIce = remote.ice;
    MediaDirection remoteDir = remote.direction;
    if (remote.address == QLatin1String("0.0.0.0"))
        remoteDir = intersect(remoteDir, MediaDirection::SendOnly);
    v.direction = intersect(ours.direction, reversed(remoteDir));
    return v;
}

} // namespace stack

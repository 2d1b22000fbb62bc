/*
 * Carries per-codec settings from a table keyed by codec id into the local media description and
 * from there onto a mediastreamer2 audio stream. The description is filled first; stream features
 * and the target bit rate follow before the stream starts, and the filters are tuned once they
 * exist. The Endpoint accessors reach the table through the endpoint's loop.
 */
#include "stack/CodecParams.h"

#include "core/Log.h"
#include "stack/EndpointPrivate.h"
#include "stack/SdpNegotiator.h"

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msfilter.h>

namespace stack {

namespace {

bool isOpus(const CodecSpec& codec) { return codec.name.compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0; }

} // namespace

QString codecKey(const QString& codecId) { return codecId.trimmed().toLower(); }

void applyCodecParams(const CodecParamTable& table, LocalMedia* media)
{
    for (CodecSpec& codec : media->codecs) {
        const auto it = table.find(codecKey(codec.id()));
        if (it == table.end())
            continue;
        // All parameters are replaced at once, but an empty fmtp in the table leaves the fmtp the
        // description already had.
        codec.params = it->second;
        if (!codec.params.fmtp.isEmpty())
            codec.fmtp = codec.params.fmtp;
    }
    // Only the first codec counts: if its ptime is 0 and the second codec's is 30, the media's
    // ptime stays as it was.
    if (!media->codecs.isEmpty() && media->codecs.first().params.ptime > 0)
        media->ptime = media->codecs.first().params.ptime;
}

QByteArray encoderFmtp(const CodecSpec& codec)
{
    QStringList parts;
    if (!codec.fmtp.isEmpty())
        parts.append(codec.fmtp);
    if (!codec.params.encoderFmtp.isEmpty())
        parts.append(codec.params.encoderFmtp);
    // An fmtp of "useinbandfec=1" with VAD on becomes "useinbandfec=1;usedtx=1". Other codecs get
    // VAD through the filter method in tuneEncoder instead.
    if (codec.params.vad && isOpus(codec))
        parts.append(QStringLiteral("usedtx=1"));
    return parts.join(QLatin1Char(';')).toUtf8();
}

void prepareStream(AudioStream* stream, const CodecSpec& codec, int defaultBitrate)
{
    const uint32_t features = audio_stream_get_features(stream);
    // The current features are read first and only the PLC bit is changed, so features set by
    // others survive.
    audio_stream_set_features(stream,
                              codec.params.plc ? (features | AUDIO_STREAM_FEATURE_PLC)
                                               : (features & ~uint32_t(AUDIO_STREAM_FEATURE_PLC)));
    media_stream_set_target_network_bitrate(&stream->ms,
                                            codec.params.bitrate > 0 ? codec.params.bitrate : defaultBitrate);
}

void leaveOutStreamFiles(AudioStream* stream)
{
    constexpr uint32_t files = AUDIO_STREAM_FEATURE_MIXED_RECORDING | AUDIO_STREAM_FEATURE_LOCAL_PLAYING
        | AUDIO_STREAM_FEATURE_REMOTE_PLAYING;
    audio_stream_set_features(stream, audio_stream_get_features(stream) & ~files);
}

void tuneEncoder(AudioStream* stream, const CodecSpec& codec)
{
    MSFilter* encoder = stream ? stream->ms.encoder : nullptr;
    if (!encoder)
        return;
    if (codec.params.bitrate > 0 && ms_filter_has_method(encoder, MS_FILTER_SET_BITRATE)) {
        // The filter method takes a pointer to a writable int, hence the copy of the const
        // parameter.
        int bitrate = codec.params.bitrate;
        if (ms_filter_call_method(encoder, MS_FILTER_SET_BITRATE, &bitrate) != 0)
            LOGW("Codec %@ does not take %d bit/s", codec.id(), codec.params.bitrate);
    }
    if (ms_filter_has_method(encoder, MS_FILTER_ENABLE_VAD)) {
        int vad = codec.params.vad ? 1 : 0;
        ms_filter_call_method(encoder, MS_FILTER_ENABLE_VAD, &vad);
    }
    if (MSFilter* decoder = stream->ms.decoder; decoder && ms_filter_has_method(decoder, MS_DECODER_ENABLE_PLC)) {
        int plc = codec.params.plc ? 1 : 0;
        ms_filter_call_method(decoder, MS_DECODER_ENABLE_PLC, &plc);
    }
}

int encoderBitrate(AudioStream* stream)
{
    MSFilter* encoder = stream ? stream->ms.encoder : nullptr;
    int bitrate = 0;
    // A null stream, no encoder, no such method and a failed call all come out as 0.
    if (!encoder || !ms_filter_has_method(encoder, MS_FILTER_GET_BITRATE)
        || ms_filter_call_method(encoder, MS_FILTER_GET_BITRATE, &bitrate) != 0)
        return 0;
    return bitrate;
}

void Endpoint::setCodecParams(const QString& codecId, const CodecParams& params)
{
    d->loop.tryCall([&] { d->codecParams[codecKey(codecId)] = params; });
}

CodecParams Endpoint::codecParams(const QString& codecId) const
{
    // Stays at the defaults when the codec has no entry, so a caller can't tell that case from
    // stored defaults.
    CodecParams out;
    d->loop.tryCall([&] {
        const auto it = d->codecParams.find(codecKey(codecId));
        if (it != d->codecParams.end())
            out = it->second;
    });
    return out;
}

} // namespace stack

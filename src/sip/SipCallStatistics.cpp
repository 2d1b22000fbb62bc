// A call's statistics for the in-call statistics screen: one dictionary of display strings per
// media line: the audio stream's, the video stream's while it runs; other lines show their type
// and direction only.
#include "core/Log.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "stack/CallStatistics.h"
#include "stack/VideoTypes.h"

#include <optional>

namespace sip {

namespace {
QString mediaTypeName(const QString& type)
{
    for (const char* known : {"audio", "video", "application"})
        if (type == QLatin1String(known))
            return type;
    return QStringLiteral("unknown");
}

// The keys of a line without a stream: all empty but its type, state and direction.
QVariantMap lineWithoutStream(const stack::CallMediaLine& line)
{
    // A default-built statistics object lends its key set, so this line offers the same keys as a
    // line with a stream, and a key added to toInfo() turns up here by itself. Its default values
    // are then blanked, because a zero would read as a measurement.
    QVariantMap values = stack::CallStatistics{}.toInfo();
    for (auto it = values.begin(); it != values.end(); ++it)
        it.value() = QString();
    values[QStringLiteral("media_type_str")] = mediaTypeName(line.type);
    values[QStringLiteral("deactivated")] = QStringLiteral("YES");
    values[QStringLiteral("dir_str")] = stack::directionName(line.direction);
    return values;
}
// The keys of the running video stream: codec, and per direction it has its payload type,
// picture size and frame rate; the stream's encryption, ICE and RTP counters.
QVariantMap videoLine(const stack::VideoStatistics& video)
{
    // Starts from the same blanked key set as lineWithoutStream(), so whatever is not filled in
    // below stays an empty string and no key is absent.
    QVariantMap values = stack::CallStatistics{}.toInfo();
    for (auto it = values.begin(); it != values.end(); ++it)
        it.value() = QString();
    values[QStringLiteral("media_type_str")] = QStringLiteral("video");
    values[QStringLiteral("deactivated")] = QStringLiteral("NO");
    values[QStringLiteral("dir_str")] = stack::directionName(video.direction);
    values[QStringLiteral("codec")] = video.codec;
    // Whole kilohertz by integer division: 90000 becomes "90 kHz", 22050 would become "22 kHz". A
    // rate of zero or less leaves the key empty.
    if (video.clockRate > 0)
        values[QStringLiteral("clock_rate")] = QStringLiteral("%1 kHz").arg(video.clockRate / 1000);
    const auto size = [](int w, int h) { return QStringLiteral("%1x%2").arg(w).arg(h); };
    // A negative payload type means none is set and gives an empty string; 0 is a valid number and
    // is shown.
    const QString pt = video.payloadType >= 0 ? QString::number(video.payloadType) : QString();
    // The sending keys are filled only for a direction that sends. On a RecvOnly stream they stay
    // empty, so the screen does not show a "0x0" picture for something that is not sent.
    if (video.direction == stack::MediaDirection::SendRecv || video.direction == stack::MediaDirection::SendOnly) {
        values[QStringLiteral("tx_pt")] = pt;
        values[QStringLiteral("video_size_enc")] = size(video.sentWidth, video.sentHeight);
        values[QStringLiteral("fps_enc")] = QString::asprintf("%f", double(video.sentFps));
    }
    if (video.direction == stack::MediaDirection::SendRecv || video.direction == stack::MediaDirection::RecvOnly) {
        values[QStringLiteral("rx_pt")] = pt;
        values[QStringLiteral("video_size_dec")] = size(video.receivedWidth, video.receivedHeight);
        values[QStringLiteral("fps_dec")] = QString::asprintf("%f", double(video.receivedFps));
    }
    // Three outcomes: both keys empty without SRTP, "not active" while SRTP is chosen but has no
    // keys yet, and "active" once keyed.
    if (video.srtp) {
        values[QStringLiteral("srtp_active")]
            = video.srtpKeyed ? QStringLiteral("active") : QStringLiteral("not active");
        values[QStringLiteral("srtp_crypto_suite")] = video.srtpSuite;
    }
    if (!video.iceState.isEmpty())
        values[QStringLiteral("ice_state")] = video.iceState;
    values[QStringLiteral("rx_pkt")] = QString::number(video.rtpReceived);
    // An RTP loss count can go below zero when duplicates make more packets arrive than were
    // expected; a count of -2 is shown as "0".
    values[QStringLiteral("rx_loss")] = QString::number(qMax<qint64>(0, video.rtpLost));
    values[QStringLiteral("rx_dup")] = QString::number(video.rtpDuplicated);
    values[QStringLiteral("rx_reorder")] = QStringLiteral("0");
    values[QStringLiteral("rx_discard")] = QString::number(video.rtpDiscarded);
    values[QStringLiteral("tx_pkt")] = QString::number(video.rtpSent);
    for (const char* key : {"tx_loss", "tx_dup", "tx_reorder", "tx_discard"})
        values[QString::fromLatin1(key)] = QStringLiteral("0");
    return values;
}

// The video line's statistics when its stream runs.
std::optional<QVariantMap> runningVideoLine(const stack::CallInfo& info, int index, const stack::VideoStatistics& video)
{
    // The type is looked up last, so at() runs only for the index that equals videoIndex, which
    // the caller's loop has already kept within the list. A videoIndex that names a line of
    // another type yields nothing here.
    if (index != info.videoIndex || !video.running || info.mediaLines.at(index).type != QLatin1String("video"))
        return std::nullopt;
    return videoLine(video);
}
} // namespace

std::optional<CallStatsMap> SipCall::grabInfoCallStats(SipCallInfoProtocol* receiver)
{
    return grabInfoCallStatsThread(self(), receiver);
}

// Works on the calling thread: the receiver has been called by the time this returns. No result
// means there was no call or engine, and the receiver hears nothing. A call the stack does not
// know gives an empty map instead, which is both delivered and returned.
std::optional<CallStatsMap> SipCall::grabInfoCallStatsThread(const SipCallRef& call, SipCallInfoProtocol* receiver)
{
    if (!call || !call->engine) {
        LOGE("grabInfoCallStatsThread no sipCall!");
        return std::nullopt;
    }
    // PJSIP demands that a thread be registered before it calls into the library, so this comes
    // ahead of the first stack access.
    SIP::registerThreadToPjsip();
    CallStatsMap stats;
    const int callId = call->callId();
    stack::CallInfo info;
    stack::CallStatistics audio;
    stack::VideoStatistics video;
    bool known = false;
    // Call info and counters are copied out in one visit to the endpoint, and the map is built
    // from the copies afterwards. The status is discarded because "known" carries the outcome: it
    // stays false for a negative id, a missing endpoint or an unknown call.
    if (callId >= 0)
        (void)call->engine->withEndpoint([&](stack::Endpoint& ep) {
            known = ep.callInfo(callId, &info);
            if (known)
                audio = ep.callStatistics(callId);
            if (known && info.videoIndex >= 0)
                video = ep.callVideoStatistics(callId);
            return stack::Status::Success;
        });
    bool audioSeen = false;
    for (int index = 0; known && index < info.mediaLines.size(); ++index) {
        const stack::CallMediaLine& line = info.mediaLines.at(index);
        // The stream belongs to the first audio line the call kept.
        const bool stream = line.type == QLatin1String("audio") && line.status != stack::MediaStatus::None && !audioSeen
            && audio.active;
        audioSeen = audioSeen || stream;
        if (const auto running = runningVideoLine(info, index, video))
            stats.insert(index, *running);
        else
            stats.insert(index, stream ? audio.toInfo() : lineWithoutStream(line));
    }
    if (receiver)
        receiver->onInfoReady(stats);
    return stats;
}

} // namespace sip

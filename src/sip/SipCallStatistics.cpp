// A call's statistics for the in-call statistics screen: one dictionary of display strings per
// media line. The stack carries one audio stream; other lines show their type and direction only.
#include "core/Log.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "stack/CallStatistics.h"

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
    QVariantMap values = stack::CallStatistics{}.toInfo();
    for (auto it = values.begin(); it != values.end(); ++it)
        it.value() = QString();
    values[QStringLiteral("media_type_str")] = mediaTypeName(line.type);
    values[QStringLiteral("deactivated")] = QStringLiteral("YES");
    values[QStringLiteral("dir_str")] = stack::directionName(line.direction);
    return values;
}
} // namespace

std::optional<CallStatsMap> SipCall::grabInfoCallStats(SipCallInfoProtocol* receiver)
{
    return grabInfoCallStatsThread(self(), receiver);
}

std::optional<CallStatsMap> SipCall::grabInfoCallStatsThread(const SipCallRef& call, SipCallInfoProtocol* receiver)
{
    if (!call || !call->engine) {
        LOGE("grabInfoCallStatsThread no sipCall!");
        return std::nullopt;
    }
    SIP::registerThreadToPjsip();
    CallStatsMap stats;
    const int callId = call->callId();
    stack::CallInfo info;
    stack::CallStatistics audio;
    bool known = false;
    if (callId >= 0)
        (void)call->engine->withEndpoint([&](stack::Endpoint& ep) {
            known = ep.callInfo(callId, &info);
            if (known)
                audio = ep.callStatistics(callId);
            return stack::Status::Success;
        });
    bool audioSeen = false;
    for (int index = 0; known && index < info.mediaLines.size(); ++index) {
        const stack::CallMediaLine& line = info.mediaLines.at(index);
        // The stream belongs to the first audio line the call kept.
        const bool stream = line.type == QLatin1String("audio") && line.status != stack::MediaStatus::None && !audioSeen
            && audio.active;
        audioSeen = audioSeen || stream;
        stats.insert(index, stream ? audio.toInfo() : lineWithoutStream(line));
    }
    if (receiver)
        receiver->onInfoReady(stats);
    return stats;
}

} // namespace sip

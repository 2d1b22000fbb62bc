#pragma once
// One input of the SDP fuzz target, shared with the ordinary suite's replay of the kept inputs:
// a peer's session description, read as an offer (audio and video lines, SDES keys, ICE, DTLS
// attributes) and answered as the endpoint answers it, with video, ICE and DTLS-SRTP on.
#include "stack/SdpNegotiator.h"
#include "stack/VideoSdp.h"

namespace stack_fuzz {

inline stack::LocalMedia fuzzLocalMedia()
{
    stack::LocalMedia local;
    local.port = 40000;
    local.srtp = stack::SrtpPolicy::Optional;
    local.dtls = stack::SrtpPolicy::Optional;
    local.dtlsFingerprint = QStringLiteral(
        "sha-256 12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12");
    local.ice.ufrag = QStringLiteral("wxyz");
    local.ice.pwd = QStringLiteral("fedcba9876543210fedcba");
    stack::IceCandidateLine host;
    host.foundation = QStringLiteral("1");
    host.priority = 2130706431;
    host.address = QStringLiteral("127.0.0.1");
    host.port = 40000;
    host.type = QStringLiteral("host");
    local.ice.candidates.append(host);
    local.video.enabled = true;
    local.video.port = 40002;
    return local;
}

// False when an answer was made that is no session description itself.
inline bool readSdpInput(const QByteArray& sdp)
{
    QString error;
    stack::RemoteAudio audio;
    (void)stack::SdpNegotiator::parseAudio(sdp, &audio, &error);
    stack::RemoteVideo video;
    (void)stack::parseVideo(sdp, &video, &error);
    stack::SdpNegotiator negotiator;
    stack::MediaNegotiation result;
    const QByteArray answer = negotiator.createAnswer(sdp, fuzzLocalMedia(), &result);
    if (answer.isEmpty())
        return true;
    stack::RemoteAudio again;
    return stack::SdpNegotiator::parseAudio(answer, &again, &error);
}

} // namespace stack_fuzz

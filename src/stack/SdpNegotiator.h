#pragma once
// SDP offer/answer for one call's audio line, on belle-sdp for parsing. Builds our offers and
// answers from the local media description and turns the peer's SDP into a negotiation result
// that MediaSession starts or updates its stream from.
#include "stack/DtlsSdp.h"
#include "stack/IceSdp.h"
#include "stack/MediaTypes.h"
#include "stack/ObjectPool.h"
#include "stack/VideoTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace stack {

// What we offer or accept on the audio line.
struct LocalMedia {
    QString address = QStringLiteral("127.0.0.1");
    int port = 0;
    int rtcpPort = 0; // written as a=rtcp when it is not port + 1
    QList<CodecSpec> codecs = defaultAudioCodecs(); // in priority order
    bool telephoneEvent = true;
    MediaDirection direction = MediaDirection::SendRecv;
    int ptime = 20;
    SrtpPolicy srtp = SrtpPolicy::Disabled;
    // Our keys, one per suite we offer; filled by SdpNegotiator when empty.
    QList<CryptoAttribute> crypto;
    IceDescription ice; // written when it has credentials
    // DTLS-SRTP: offered only with our certificate's fingerprint ("sha-256 AB:..."); Optional
    // falls back to plain RTP when the peer has none, Mandatory refuses that.
    SrtpPolicy dtls = SrtpPolicy::Disabled;
    QString dtlsFingerprint;
    DtlsSetup dtlsSetup = DtlsSetup::ActPass; // set by SdpNegotiator
    LocalVideo video; // written after the audio line when enabled or once the session had video
};

// The outcome of one offer/answer exchange for the audio line.
struct MediaNegotiation {
    bool ok = false;
    int statusCode = 0; // 488 when nothing could be agreed; 400 when the SDP does not parse
    QString error;
    bool declined = false; // a port-0 line: no audio
    QList<CodecSpec> codecs; // the common codecs; the first is sent
    int telephoneEventPayloadType = -1;
    int telephoneEventClockRate = 8000;
    QString remoteAddress;
    int remotePort = 0;
    int remoteRtcpPort = 0;
    int localPort = 0;
    MediaDirection direction = MediaDirection::Inactive; // ours, after negotiation
    MediaDirection remoteDirection = MediaDirection::Inactive; // as the peer wrote it
    bool localHold = false; // we asked not to receive (our sendonly or inactive)
    bool remoteHold = false; // the peer takes nothing from us (sendonly, inactive or c=0.0.0.0)
    int ptime = 20;
    bool srtp = false;
    CryptoAttribute sendKey; // ours
    CryptoAttribute recvKey; // the peer's
    IceDescription remoteIce;
    DtlsKeying dtls;
    VideoNegotiation video;

    CodecSpec codec() const { return codecs.isEmpty() ? CodecSpec() : codecs.first(); }
    // The call's media status as the engine reads it: 0 none, 1 active, 2 held locally,
    // 3 held by the remote side.
    MediaStatus mediaStatus() const;
};

// One m= line as written: type, port, transport and its first format.
struct SdpMediaLine {
    QString type; // "audio", "video", "application", ...
    int port = 0;
    QString protocol;
    QString format;
};

// The audio line of a peer's SDP, as parsed, and every m= line beside it.
struct RemoteAudio {
    bool found = false;
    QString address;
    int port = 0;
    int rtcpPort = 0;
    QString protocol;
    QList<CodecSpec> codecs; // in the peer's order
    QList<CodecSpec> telephoneEvents; // one per clock rate
    int telephoneEventPayloadType = -1; // the 8000 Hz one
    MediaDirection direction = MediaDirection::SendRecv;
    int ptime = 0;
    QList<CryptoAttribute> crypto;
    IceDescription ice; // session-level credentials apply when the line has none
    DtlsRemote dtls;
    QList<SdpMediaLine> lines; // all of them, in order
    int index = -1; // of the audio line in lines
};

// What every RTP line may carry, for the audio and the video line: the SDES keys we can use
// (malformed ones are logged and left out) and the ICE attributes, with the session's credentials
// where the line has none.
// A peer's session description as both line readers start from: the parsed text (held, with a
// pool for belle-sip's temporaries) and its session-level address and direction.
struct ParsedSdp {
    ObjectPool pool;
    _belle_sdp_session_description* sd = nullptr;
    QString sessionAddress;
    MediaDirection sessionDirection = MediaDirection::SendRecv;
    ParsedSdp() = default;
    ~ParsedSdp();
    ParsedSdp(const ParsedSdp&) = delete;
    ParsedSdp& operator=(const ParsedSdp&) = delete;
};

// False, with the reason, for an empty text or one that does not parse. belle-sdp's parser
// shares its grammar state between threads, so every endpoint of the process parses through one
// lock.
bool parseSessionDescription(const QByteArray& sdp, ParsedSdp* parsed, QString* error);

QList<CryptoAttribute> readCryptoAttributes(_belle_sdp_media_description* md);
IceDescription readIceAttributes(_belle_sdp_session_description* sd, _belle_sdp_media_description* md);

class SdpNegotiator {
public:
    SdpNegotiator();

    // An offer for the initial INVITE or a re-INVITE (hold: direction sendonly); the version
    // goes up each time the body changes.
    QByteArray createOffer(const LocalMedia& local);
    // Our answer to the peer's offer; the result says what to start. On failure the answer is
    // empty and the result carries the status code to reject with.
    QByteArray createAnswer(const QByteArray& remoteOffer, const LocalMedia& local, MediaNegotiation* result);
    // The peer's answer to our last offer.
    MediaNegotiation processAnswer(const QByteArray& remoteAnswer);

    // The last offer put DTLS-SRTP on its own profile although the call may go on without it: a
    // peer that does no DTLS refuses such an offer, where it would have taken the plain one.
    bool offeredOptionalDtls() const { return m_dtlsProfileOffered && m_offered.dtls == SrtpPolicy::Optional; }
    // The peer refused DTLS-SRTP: the session's later offers leave it out (SDES keys stay where
    // the policy has them), and media without keys count as the fall-back they are.
    void dropDtls() { m_dtlsDropped = true; }

    const QByteArray& localSdp() const { return m_localSdp; }
    const QByteArray& remoteSdp() const { return m_remoteSdp; }
    const MediaNegotiation& current() const { return m_current; }
    bool remoteHold() const { return m_current.remoteHold; }
    // The m= lines of our last offer or answer, in order; audioLine() is the one we use.
    const QList<SdpMediaLine>& lines() const { return m_lines; }
    int audioLine() const { return m_audioLine; }
    // Of the video line, -1 when the session has none.
    int videoLine() const { return m_videoLine; }
    // The m= lines of the peer's last SDP.
    const QList<SdpMediaLine>& remoteLines() const { return m_remoteLines; }

    // Parses the audio line of an SDP body; false with a reason for malformed input.
    [[nodiscard]] static bool parseAudio(const QByteArray& sdp, RemoteAudio* audio, QString* error);

private:
    // An answer (offer set) keeps every line of the offer in its place, the others refused.
    QByteArray render(const LocalMedia& local, const QList<CodecSpec>& codecs, const QList<CodecSpec>& events,
                      const QList<CryptoAttribute>& crypto, bool declined, const RemoteAudio* offer = nullptr);
    // The video line of an offer, live or refused, noted among our lines.
    QByteArray offeredVideo(const LocalMedia& local, const QByteArray& profile);
    // The answer's lines in the offer's order: our audio block, our video answer, the rest refused.
    QByteArray inOfferOrder(const QByteArray& audioBlock, const SdpMediaLine& audioLine, const RemoteAudio& offer,
                            const LocalMedia& local);
    // The session lines around the media, the origin's version raised when the body changed.
    QByteArray wrapInSession(const LocalMedia& local, const QByteArray& media);
    void ensureKeys(LocalMedia* local);
    // The video line's own keys (kept across re-offers), fingerprint and setup.
    void prepareVideoOffer(LocalMedia* local) const;
    // The answer's video keys beside encrypted audio; without them the video is left off.
    void takeVideoKeys(const RemoteVideo& video, MediaNegotiation* result) const;
    // The answer to an offer whose audio line has port 0: the line declined in place.
    QByteArray declineOffer(const LocalMedia& local, const RemoteAudio& remote, MediaNegotiation result,
                            MediaNegotiation* out);
    // The video the answer to our offer takes, with its keys.
    void takeAnsweredVideo(const QByteArray& remoteAnswer, MediaNegotiation* result) const;
    // Our video block for the answer being made (none: the offered line is refused).
    void answerVideo(const QByteArray& remoteOffer, const LocalMedia& local, MediaNegotiation* result);

    bool m_dtlsProfileOffered = false;
    bool m_dtlsDropped = false;
    quint64 m_sessionId;
    quint64 m_version;
    QByteArray m_lastBody;
    LocalMedia m_offered;
    QByteArray m_localSdp;
    QByteArray m_remoteSdp;
    MediaNegotiation m_current;
    QList<SdpMediaLine> m_lines;
    int m_audioLine = 0;
    int m_videoLine = -1;
    QByteArray m_videoAnswer; // our answer's video block while an answer is rendered
    QList<SdpMediaLine> m_remoteLines;
};

} // namespace stack

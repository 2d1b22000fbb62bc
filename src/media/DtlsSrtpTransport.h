#pragma once
// DTLS-SRTP on a call's RTP transport (RFC 5763, RFC 5764): sits next to the wire as the stack's
// transport modifier, tells DTLS, STUN and media apart by their first byte, runs one DTLS
// association for RTP and one for RTCP with the peer the negotiation named, and protects and
// checks the media with the keys they export. A call the negotiation left without DTLS passes
// its packets as they are.
#include "stack/MediaHooks.h"

#include <QString>

#include <memory>
#include <mutex>

namespace media {

class DtlsAssociation;
class DtlsCertificate;

// What a datagram on a media port is, by its first byte (RFC 7983).
enum class MediaPacketKind { Stun, Dtls, TurnChannel, Rtp, Other };
MediaPacketKind mediaPacketKind(const QByteArray& datagram);

class DtlsSrtpTransport : public stack::MediaTransportModifier {
public:
    // mediaIndex 1 is the call's video, whose associations are named so in the log.
    explicit DtlsSrtpTransport(std::shared_ptr<const DtlsCertificate> certificate, int call = -1, int mediaIndex = 0);
    ~DtlsSrtpTransport() override;

    // The engine's hook: every call's media get a transport with this certificate.
    static stack::MediaTransportHook hook(std::shared_ptr<const DtlsCertificate> certificate);

    bool onSend(stack::MediaPacket& packet) override;
    bool onReceive(stack::MediaPacket& packet) override;
    void onTick() override;
    void onAttach(std::shared_ptr<stack::MediaWire> wire) override;
    QString localFingerprint() const override;
    void onKeying(const stack::DtlsKeying& keying) override;
    bool encrypting(QString* suite) const override;

    // Packets dropped: DTLS from another address than the peer's, media that failed the SRTP
    // check (forged, damaged or replayed) or came before the keys.
    quint64 foreignDtls() const;
    quint64 rejectedMedia() const;

private:
    std::shared_ptr<DtlsAssociation> component(bool rtcp) const;

    const std::shared_ptr<const DtlsCertificate> m_certificate;
    const int m_call;
    const int m_mediaIndex;
    mutable std::mutex m_mutex;
    stack::DtlsKeying m_keying;
    std::shared_ptr<DtlsAssociation> m_rtp;
    std::shared_ptr<DtlsAssociation> m_rtcp;
    std::shared_ptr<stack::MediaWire> m_wire;
    quint64 m_foreignDtls = 0;
    quint64 m_rejected = 0;
};

} // namespace media

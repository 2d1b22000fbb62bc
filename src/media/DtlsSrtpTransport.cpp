/*
 * Sorts the packets of one media stream by first byte and steers them through two DTLS
 * associations, one for RTP and one for RTCP. onKeying creates, keeps or drops the associations;
 * while there are none, packets pass unchanged. Once they exist, onReceive feeds them DTLS
 * datagrams and onTick drives their timers, and media passes only after the matching association
 * is keyed. The mutex guards the pointers, the wire and the counters, while the associations are
 * called on copies taken under it.
 */
#include "media/DtlsSrtpTransport.h"

#include "core/Log.h"
#include "media/DtlsAssociation.h"
#include "media/DtlsCertificate.h"

namespace media {

// The ranges leave gaps, such as 4 to 19, which count as Other, as does an empty datagram. A DTLS
// handshake record starts with 22, and RTP version 2 puts the bits 10 on top, so its first byte
// lies between 128 and 191.
MediaPacketKind mediaPacketKind(const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return MediaPacketKind::Other;
    const uchar b = uchar(datagram.at(0));
    if (b <= 3)
        return MediaPacketKind::Stun;
    if (b >= 20 && b <= 63)
        return MediaPacketKind::Dtls;
    if (b >= 64 && b <= 79)
        return MediaPacketKind::TurnChannel;
    if (b >= 128 && b <= 191)
        return MediaPacketKind::Rtp;
    return MediaPacketKind::Other;
}

DtlsSrtpTransport::DtlsSrtpTransport(std::shared_ptr<const DtlsCertificate> certificate, int call, int mediaIndex)
    : m_certificate(std::move(certificate))
    , m_call(call)
    , m_mediaIndex(mediaIndex)
{
}

DtlsSrtpTransport::~DtlsSrtpTransport() = default;

// The returned function holds its own reference to the certificate, so the certificate lives at
// least as long as the hook.
stack::MediaTransportHook DtlsSrtpTransport::hook(std::shared_ptr<const DtlsCertificate> certificate)
{
    return [certificate](int call, int mediaIndex) -> std::shared_ptr<stack::MediaTransportModifier> {
        return std::make_shared<DtlsSrtpTransport>(certificate, call, mediaIndex);
    };
}

QString DtlsSrtpTransport::localFingerprint() const { return m_certificate ? m_certificate->fingerprint() : QString(); }

void DtlsSrtpTransport::onKeying(const stack::DtlsKeying& keying)
{
    std::lock_guard lock(m_mutex);
    if (!keying.on) {
        // With both associations gone, component returns null and onSend and onReceive let packets
        // through untouched.
        m_rtp.reset();
        m_rtcp.reset();
        m_keying = keying;
        return;
    }
    // A re-negotiation with the same peer certificate goes on with the association it has.
    if (m_rtp && m_keying.on && keying.peerFingerprint.compare(m_keying.peerFingerprint, Qt::CaseInsensitive) == 0)
        return;
    // A first keying or a changed fingerprint starts both handshakes afresh; the replaced
    // associations live on only while a running call still holds a copy.
    m_keying = keying;
    const QString name = QStringLiteral("call %1%2").arg(m_call).arg(m_mediaIndex == 1 ? " video" : "");
    m_rtp = std::make_shared<DtlsAssociation>(m_certificate, keying.client, keying.peerFingerprint, name + " RTP");
    m_rtcp = std::make_shared<DtlsAssociation>(m_certificate, keying.client, keying.peerFingerprint, name + " RTCP");
}

void DtlsSrtpTransport::onAttach(std::shared_ptr<stack::MediaWire> wire)
{
    std::lock_guard lock(m_mutex);
    m_wire = std::move(wire);
}

// Returns a counted copy, so the association stays alive for the caller even if onKeying replaces
// it meanwhile.
std::shared_ptr<DtlsAssociation> DtlsSrtpTransport::component(bool rtcp) const
{
    std::lock_guard lock(m_mutex);
    return rtcp ? m_rtcp : m_rtp;
}

bool DtlsSrtpTransport::onSend(stack::MediaPacket& packet)
{
    const std::shared_ptr<DtlsAssociation> c = component(packet.rtcp);
    if (!c)
        return true;
    if (mediaPacketKind(packet.data) != MediaPacketKind::Rtp)
        return true; // the stream's own STUN keep-alives
    // Nothing leaves in the clear while the keys are missing or not proved.
    return c->state() == DtlsAssociation::State::Keyed && c->srtp().protect(packet.data, packet.rtcp);
}

// True passes the packet on, false ends it here. DTLS datagrams always end here, since they are
// meant for the association and not for the stream.
bool DtlsSrtpTransport::onReceive(stack::MediaPacket& packet)
{
    const std::shared_ptr<DtlsAssociation> c = component(packet.rtcp);
    if (!c)
        return true;
    switch (mediaPacketKind(packet.data)) {
    case MediaPacketKind::Stun:
    case MediaPacketKind::TurnChannel: return true;
    case MediaPacketKind::Dtls: {
        std::shared_ptr<stack::MediaWire> wire;
        {
            std::lock_guard lock(m_mutex);
            if (!packet.fromPeer) {
                // Each foreign datagram is counted, but only the first is logged, so a flood of
                // them cannot fill the log.
                if (m_foreignDtls++ == 0)
                    LOGW("call %d: DTLS from an address that is not the peer's, dropped", m_call);
                return false;
            }
            // The wire is copied so that the handshake and its replies run after the lock is
            // released.
            wire = m_wire;
        }
        const bool rtcp = packet.rtcp;
        c->receive(packet.data, [wire, rtcp](const QByteArray& d) { return wire && wire->send(d, rtcp); });
        return false;
    }
    case MediaPacketKind::Rtp:
        if (c->state() == DtlsAssociation::State::Keyed && c->srtp().unprotect(packet.data, packet.rtcp))
            return true;
        // Media that came before the keys or failed unprotect joins the Other packets in the
        // rejected count.
        break;
    case MediaPacketKind::Other: break;
    }
    std::lock_guard lock(m_mutex);
    ++m_rejected;
    return false;
}

void DtlsSrtpTransport::onTick()
{
    std::shared_ptr<DtlsAssociation> rtp, rtcp;
    std::shared_ptr<stack::MediaWire> wire;
    {
        std::lock_guard lock(m_mutex);
        rtp = m_rtp;
        rtcp = m_rtcp;
        wire = m_wire;
    }
    // A client's handshake is started by tick, so it waits until onAttach has supplied a wire.
    if (!wire)
        return;
    if (rtp)
        rtp->tick([wire](const QByteArray& d) { return wire->send(d, false); });
    if (rtcp)
        rtcp->tick([wire](const QByteArray& d) { return wire->send(d, true); });
}

// Reports the RTP association alone; suite is left as it was when the result is false.
bool DtlsSrtpTransport::encrypting(QString* suite) const
{
    const std::shared_ptr<DtlsAssociation> c = component(false);
    const bool keyed = c && c->state() == DtlsAssociation::State::Keyed;
    if (keyed && suite)
        *suite = c->suite();
    return keyed;
}

quint64 DtlsSrtpTransport::foreignDtls() const
{
    std::lock_guard lock(m_mutex);
    return m_foreignDtls;
}

quint64 DtlsSrtpTransport::rejectedMedia() const
{
    std::lock_guard lock(m_mutex);
    return m_rejected;
}

} // namespace media

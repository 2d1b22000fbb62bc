#pragma once
// The ICE attributes of an audio line (RFC 8839): credentials and candidates as our SDP writes
// and reads them. Pure text, no mediastreamer2.
#include <QByteArray>
#include <QList>
#include <QString>

namespace stack {

struct IceCandidateLine {
    QString foundation;
    int componentId = 1; // 1 RTP, 2 RTCP
    QString transport = QStringLiteral("UDP");
    quint32 priority = 0;
    QString address;
    int port = 0;
    QString type; // "host", "srflx", "prflx", "relay"
    QString relatedAddress; // raddr, empty when none
    int relatedPort = 0;
    bool operator==(const IceCandidateLine& o) const = default;
};

struct IceDescription {
    QString ufrag;
    QString pwd;
    QList<IceCandidateLine> candidates;
    // a=ice-mismatch: the peer's default address is none of its candidates.
    bool mismatch = false;
    bool present() const { return !ufrag.isEmpty() && !pwd.isEmpty(); }
};

// Parses the value of an a=candidate line ("1 1 UDP 2130706431 10.0.0.1 8998 typ host ...").
// False with the reason for a malformed or unusable one (not UDP, bad address, port or type).
[[nodiscard]] bool parseIceCandidate(const QString& value, IceCandidateLine* out, QString* error);
// The value of an a=candidate line.
QByteArray iceCandidateValue(const IceCandidateLine& candidate);
// a=ice-ufrag, a=ice-pwd and one a=candidate per candidate, each with CRLF; empty when the
// description has no credentials.
QByteArray iceSdpLines(const IceDescription& ice);
// Reads one attribute into the description; malformed candidates are logged and left out.
// False when the attribute is not an ICE one.
bool takeIceAttribute(const QString& name, const QString& value, IceDescription* ice);

} // namespace stack

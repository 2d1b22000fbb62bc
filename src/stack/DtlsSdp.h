#pragma once
// DTLS-SRTP keying in SDP (RFC 5763, RFC 8842): the a=setup and a=fingerprint attributes, the
// role each side takes from them, and what the negotiation hands the call's media transport.
#include <QByteArray>
#include <QString>

struct _belle_sdp_session_description;
struct _belle_sdp_media_description;

namespace stack {

enum class DtlsSetup { None, ActPass, Active, Passive };

DtlsSetup dtlsSetupFromText(const QString& text);
QByteArray dtlsSetupText(DtlsSetup setup);

// The setup an answerer writes for an offer's setup: active is answered passive, anything else
// active (an offer without a=setup counts as actpass).
DtlsSetup answerDtlsSetup(DtlsSetup offered);
// Whether this side starts the handshake, from its own negotiated setup (active: client).
bool dtlsClientFor(DtlsSetup own);
// The offerer's own setup, from the answer's: the answerer's missing or invalid (actpass)
// setup counts as active, which leaves the offerer passive.
DtlsSetup offererDtlsSetup(DtlsSetup answered);

// The peer's attributes for one media line: media level first, else session level.
struct DtlsRemote {
    QString fingerprint; // "sha-256 AB:CD:..."; empty: the peer does no DTLS on this line
    DtlsSetup setup = DtlsSetup::None;
    bool present() const { return !fingerprint.isEmpty(); }
};
DtlsRemote dtlsRemoteOf(_belle_sdp_session_description* session, _belle_sdp_media_description* media);

// The a=setup and a=fingerprint lines of our media line.
QByteArray dtlsAttributeLines(DtlsSetup setup, const QString& fingerprint);

// What a DTLS-SRTP negotiation gives the media transport.
struct DtlsKeying {
    bool on = false;
    bool client = false; // we send the ClientHello
    QString peerFingerprint;
    // Wanted by us, not done by the peer: the media go as plain RTP.
    bool fellBack = false;
    bool operator==(const DtlsKeying& o) const = default;
};

} // namespace stack

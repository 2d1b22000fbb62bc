/*
 * Translates between the DTLS attributes of SDP and the DtlsSetup and DtlsRemote types. Reading
 * takes the peer's setup and fingerprint from the media line or the session; the role helpers then
 * derive our side's setup, and dtlsAttributeLines writes it out.
 */
#include "stack/DtlsSdp.h"

#include "core/Log.h"

#include <belle-sip/belle-sdp.h>

namespace stack {

namespace {

// Hash names a fingerprint may carry (RFC 4572 uses the IANA names) and the hex digits of each.
bool plausibleFingerprint(const QString& value)
{
    const QString hash = value.section(QLatin1Char(' '), 0, 0).toLower();
    const QString hex = value.section(QLatin1Char(' '), 1).trimmed();
    int bytes = 0;
    if (hash == QLatin1String("sha-256"))
        bytes = 32;
    else if (hash == QLatin1String("sha-384"))
        bytes = 48;
    else if (hash == QLatin1String("sha-512"))
        bytes = 64;
    else if (hash == QLatin1String("sha-1"))
        bytes = 20;
    // Each byte is two hex digits with a colon between bytes: sha-256 has 32 bytes, so 32 * 3 - 1
    // = 95 characters. An unknown hash leaves bytes at 0 and is refused.
    return bytes > 0 && hex.size() == bytes * 3 - 1;
}

QString valueOf(const char* v) { return v ? QString::fromUtf8(v).trimmed() : QString(); }

} // namespace

DtlsSetup dtlsSetupFromText(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("actpass"))
        return DtlsSetup::ActPass;
    if (t == QLatin1String("active"))
        return DtlsSetup::Active;
    if (t == QLatin1String("passive"))
        return DtlsSetup::Passive;
    return DtlsSetup::None;
}

QByteArray dtlsSetupText(DtlsSetup setup)
{
    switch (setup) {
    case DtlsSetup::ActPass: return "actpass";
    case DtlsSetup::Active: return "active";
    case DtlsSetup::Passive: return "passive";
    case DtlsSetup::None: break;
    }
    return {};
}

DtlsSetup answerDtlsSetup(DtlsSetup offered)
{
    return offered == DtlsSetup::Active ? DtlsSetup::Passive : DtlsSetup::Active;
}

bool dtlsClientFor(DtlsSetup own) { return own == DtlsSetup::Active; }

DtlsSetup offererDtlsSetup(DtlsSetup answered)
{
    return answered == DtlsSetup::Passive ? DtlsSetup::Active : DtlsSetup::Passive;
}

DtlsRemote dtlsRemoteOf(_belle_sdp_session_description* session, _belle_sdp_media_description* media)
{
    DtlsRemote remote;
    QString fingerprint
        = media ? valueOf(belle_sdp_media_description_get_attribute_value(media, "fingerprint")) : QString();
    // Each attribute falls back to the session by itself, so a setup on the media line can go with
    // a fingerprint from the session.
    if (fingerprint.isEmpty() && session)
        fingerprint = valueOf(belle_sdp_session_description_get_attribute_value(session, "fingerprint"));
    QString setup = media ? valueOf(belle_sdp_media_description_get_attribute_value(media, "setup")) : QString();
    if (setup.isEmpty() && session)
        setup = valueOf(belle_sdp_session_description_get_attribute_value(session, "setup"));
    // Set even when the fingerprint turns out missing or malformed; present() looks at the
    // fingerprint alone.
    remote.setup = dtlsSetupFromText(setup);
    if (fingerprint.isEmpty())
        return remote;
    if (fingerprint.size() > 256 || !plausibleFingerprint(fingerprint)) {
        LOGW("Ignoring a malformed fingerprint attribute (%d characters)", int(fingerprint.size()));
        return remote;
    }
    remote.fingerprint = fingerprint;
    return remote;
}

QByteArray dtlsAttributeLines(DtlsSetup setup, const QString& fingerprint)
{
    // Both lines or none: a setup without a fingerprint would announce a handshake the peer could
    // not verify.
    if (setup == DtlsSetup::None || fingerprint.isEmpty())
        return {};
    return "a=setup:" + dtlsSetupText(setup) + "\r\na=fingerprint:" + fingerprint.toLatin1() + "\r\n";
}

} // namespace stack

/*
 * Converts ICE credentials and candidates between SDP attribute text and the plain structs. On the
 * way in, takeIceAttribute dispatches on the attribute name and hands candidate values to
 * parseIceCandidate, which checks each field before accepting any of them. On the way out,
 * iceSdpLines joins the credentials with one line per candidate from iceCandidateValue. No state
 * is kept between calls; what was read accumulates in the caller's IceDescription.
 */
#include "stack/IceSdp.h"

#include "core/Log.h"

#include <QHostAddress>
#include <QStringList>

namespace stack {

namespace {

// Writes port only on success: "65535" passes, while "0", "65536" and "50a" leave it as it was.
bool validPort(const QString& text, int* port)
{
    bool ok = false;
    const int p = text.toInt(&ok);
    if (!ok || p <= 0 || p > 65535)
        return false;
    *port = p;
    return true;
}

bool validIceChars(const QString& text)
{
    if (text.isEmpty() || text.size() > 256)
        return false;
    // The test against 128 is needed because isLetterOrNumber also accepts letters and digits
    // outside ASCII.
    for (QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'/')
            return false;
    return true;
}

} // namespace

bool parseIceCandidate(const QString& value, IceCandidateLine* out, QString* error)
{
    const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 8 || parts[6] != QLatin1String("typ")) {
        *error = QStringLiteral("too few fields");
        return false;
    }
    // Filled locally and copied to out at the end, so a rejected line leaves the caller's
    // candidate untouched.
    IceCandidateLine c;
    c.foundation = parts[0];
    if (c.foundation.size() > 32 || !validIceChars(c.foundation)) {
        *error = QStringLiteral("bad foundation");
        return false;
    }
    bool ok = false;
    c.componentId = parts[1].toInt(&ok);
    if (!ok || c.componentId < 1 || c.componentId > 256) {
        *error = QStringLiteral("bad component id");
        return false;
    }
    // Upper-cased before the comparison, so "udp" is accepted too and stored as "UDP".
    c.transport = parts[2].toUpper();
    if (c.transport != QLatin1String("UDP")) {
        *error = QStringLiteral("transport %1 is not used").arg(parts[2]);
        return false;
    }
    c.priority = parts[3].toUInt(&ok);
    if (!ok || c.priority == 0) {
        *error = QStringLiteral("bad priority");
        return false;
    }
    QHostAddress address;
    // Only literal addresses pass; a host name is refused, never resolved.
    if (!address.setAddress(parts[4]) || address.protocol() == QAbstractSocket::UnknownNetworkLayerProtocol) {
        *error = QStringLiteral("bad address");
        return false;
    }
    c.address = parts[4];
    if (!validPort(parts[5], &c.port)) {
        *error = QStringLiteral("bad port");
        return false;
    }
    c.type = parts[7];
    static const QStringList types{QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
                                   QStringLiteral("relay")};
    if (!types.contains(c.type)) {
        *error = QStringLiteral("unknown type");
        return false;
    }
    for (int i = 8; i + 1 < parts.size(); i += 2) {
        if (parts[i] == QLatin1String("raddr")) {
            if (!QHostAddress().setAddress(parts[i + 1])) {
                *error = QStringLiteral("bad raddr");
                return false;
            }
            c.relatedAddress = parts[i + 1];
        } else if (parts[i] == QLatin1String("rport") && !validPort(parts[i + 1], &c.relatedPort)) {
            *error = QStringLiteral("bad rport");
            return false;
        }
    }
    *out = c;
    return true;
}

QByteArray iceCandidateValue(const IceCandidateLine& c)
{
    QByteArray v = c.foundation.toLatin1() + ' ' + QByteArray::number(c.componentId) + ' ' + c.transport.toLatin1()
        + ' ' + QByteArray::number(c.priority) + ' ' + c.address.toLatin1() + ' ' + QByteArray::number(c.port) + " typ "
        + c.type.toLatin1();
    if (!c.relatedAddress.isEmpty())
        v += " raddr " + c.relatedAddress.toLatin1() + " rport " + QByteArray::number(c.relatedPort);
    return v;
}

QByteArray iceSdpLines(const IceDescription& ice)
{
    if (!ice.present())
        return {};
    QByteArray lines = "a=ice-ufrag:" + ice.ufrag.toLatin1() + "\r\na=ice-pwd:" + ice.pwd.toLatin1() + "\r\n";
    for (const IceCandidateLine& c : ice.candidates)
        lines += "a=candidate:" + iceCandidateValue(c) + "\r\n";
    return lines;
}

// True means the name was an ICE one, not that its value was taken: malformed values also return
// true, so the caller doesn't treat them as foreign attributes.
bool takeIceAttribute(const QString& name, const QString& value, IceDescription* ice)
{
    if (name == QLatin1String("ice-ufrag") || name == QLatin1String("ice-pwd")) {
        const QString v = value.trimmed();
        // A malformed value leaves the earlier one in place; if there was none, present() stays
        // false.
        if (!validIceChars(v)) {
            LOGW("Ignoring a malformed %@ attribute", name);
            return true;
        }
        (name == QLatin1String("ice-ufrag") ? ice->ufrag : ice->pwd) = v;
        return true;
    }
    if (name == QLatin1String("ice-mismatch")) {
        ice->mismatch = true;
        return true;
    }
    if (name != QLatin1String("candidate"))
        return false;
    IceCandidateLine c;
    QString error;
    if (!parseIceCandidate(value, &c, &error)) {
        LOGW("Ignoring the candidate \"%@\": %@", value.left(200), error);
        return true;
    }
    // Checked after parsing, so malformed candidates don't count toward the 32.
    if (ice->candidates.size() >= 32) {
        LOGW("Ignoring candidates beyond the 32nd");
        return true;
    }
    ice->candidates.append(c);
    return true;
}

} // namespace stack

/*
 * Splits SIP addresses into plain Qt values through belle-sip's parser, and brings numeric socket
 * addresses to one spelling through QHostAddress. The two parsing functions screen the text first,
 * then hold the parsed object and a pool for the length of the call, so the caller gets copied
 * strings and no belle-sip pointers. The host and port functions do not use belle-sip: the text
 * form is cut into host and port and handed to the form that takes them apart. No state is kept
 * between calls.
 */
#include "stack/SipAddress.h"

#include "stack/ObjectPool.h"

#include <belle-sip/belle-sip.h>

#include <QHostAddress>

namespace stack {

namespace {

QString textOf(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Takes a parsed object (belle-sip hands it out unowned) and frees it when the scope ends.
template <class T> struct Owned {
    T* object;
    explicit Owned(T* parsed)
        : object(parsed)
    {
        if (object)
            belle_sip_object_ref(object);
    }
    ~Owned()
    {
        if (object)
            belle_sip_object_unref(object);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// Whatever the parser leaves unowned is freed with this pool; an engine thread has none of its own.
QString written(void* object)
{
    char* rendered = belle_sip_object_to_string(object);
    QString result = textOf(rendered);
    belle_sip_free(rendered);
    return result;
}

// belle-sip's parsers log every failure as an error; the caller decides what a failure means.
bool plausible(const QByteArray& utf8) { return !utf8.trimmed().isEmpty() && !utf8.contains('\0'); }

// belle-sip's parser mends a missing closing angle bracket instead of failing.
bool bracketsClosed(const QByteArray& utf8)
{
    qsizetype from = 0;
    const QByteArray trimmed = utf8.trimmed();
    // A quoted display name may itself contain angle brackets, so the search starts at its closing
    // quote: in "a<b" <sip:x@y> that is index 4, and the bracket found is the one at 6.
    if (trimmed.startsWith('"')) {
        from = trimmed.indexOf('"', 1);
        // A quote right after a backslash belongs to the name; the loop ends at -1 when no closing
        // quote is left.
        while (from > 0 && trimmed.at(from - 1) == '\\')
            from = trimmed.indexOf('"', from + 1);
        if (from < 0)
            return false;
    }
    const qsizetype open = trimmed.indexOf('<', from);
    const qsizetype close = trimmed.indexOf('>', from);
    // A bare URI must have neither bracket. With an opening one, a missing closing bracket gives
    // -1 and fails the comparison.
    return open < 0 ? close < 0 : close > open;
}

} // namespace

QString SipAddress::parameter(const QString& name) const
{
    // The first match wins, and a flag gives the same empty string as an absent name.
    for (const auto& p : parameters)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return p.second;
    return {};
}

bool isSipUri(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!plausible(utf8))
        return false;
    ObjectPool pool;
    Owned<belle_sip_uri_t> uri(belle_sip_uri_parse(utf8.constData()));
    return uri.object != nullptr;
}

std::optional<SipAddress> parseSipAddress(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!plausible(utf8) || !bracketsClosed(utf8))
        return std::nullopt;
    // Declared before the owner, so the parsed object is released before the pool goes.
    ObjectPool pool;
    Owned<belle_sip_header_address_t> address(belle_sip_header_address_parse(utf8.constData()));
    // Borrowed from the address object, so it is usable only while that is held.
    belle_sip_uri_t* uri = address.object ? belle_sip_header_address_get_uri(address.object) : nullptr;
    if (!uri)
        return std::nullopt; // no parse, or a tel:, urn: or other absolute URI
    SipAddress result;
    result.displayName = textOf(belle_sip_header_address_get_displayname(address.object)).trimmed();
    result.uri = written(uri);
    result.scheme = belle_sip_uri_is_secure(uri) ? QStringLiteral("sips") : QStringLiteral("sip");
    result.user = textOf(belle_sip_uri_get_user(uri));
    result.host = textOf(belle_sip_uri_get_host(uri));
    result.port = std::max(0, belle_sip_uri_get_port(uri));
    auto* params = BELLE_SIP_PARAMETERS(uri);
    for (const belle_sip_list_t* it = belle_sip_parameters_get_parameter_names(params); it; it = it->next) {
        const char* name = static_cast<const char*>(it->data);
        result.parameters.append({textOf(name), textOf(belle_sip_parameters_get_parameter(params, name))});
    }
    return result;
}

QString hostPort(const QString& address, int port)
{
    QHostAddress parsed(address);
    if (parsed.isNull() || port <= 0 || port > 65535)
        return {};
    bool mapped = false;
    const quint32 v4 = parsed.toIPv4Address(&mapped);
    if (mapped)
        parsed = QHostAddress(v4);
    const QString host = parsed.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + parsed.toString() + QLatin1Char(']')
        : parsed.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

QString normalizedHostPort(const QString& text)
{
    // The last colon, since IPv6 has its own: [::1]:5060 splits at index 5, and the host loses its
    // brackets to become ::1.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    return ok ? hostPort(host, port) : QString();
}

} // namespace stack

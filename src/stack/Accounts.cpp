/*
 * Keeps the endpoint's SIP accounts and their registrar bindings, and decides which account an
 * incoming request or a digest challenge belongs to. A public call runs on the endpoint's loop,
 * checks the configuration and fills a slot; startRegistration then builds the REGISTER and
 * sendRegister hands it to a belle-sip refresher. Answers come back through onRegisterAnswer,
 * which stores the result in the slot, plans the next refresh with a loop timer and tells the
 * listeners. A binding that must be unregistered while its slot moves on goes to the retired list,
 * and whatever waits for it runs from finishRetired. Call-ID and CSeq outlive a refresher in
 * slot.binding, so noteSent has to see a refresher's last request before that refresher is
 * released.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/SipAddress.h"

#include <array>
#include <utility>

namespace stack {

namespace {

// The Contact URI parameter that names the account a request is for.
constexpr const char* kTokenParam = "acct";

// The CSeq of a binding's first REGISTER; each later one, challenged re-sends included, the next.
constexpr unsigned kFirstRegisterCseq = 20;

// What an address string says about its URI. An address that does not parse leaves the defaults:
// empty texts, UDP and valid false. Code that compares user and host must therefore look at valid
// first, or an account without a user part could match garbage.
struct UriParts {
    QString user;
    QString host;
    QString token;
    TransportType transport = TransportType::Udp;
    bool valid = false;
};

// The last few texts read and what they held, per thread: every incoming request names the same
// request URI and To of its account again, and belle-sip's parser is the dearest part of a
// request's way through the stack.
template <class Value, int N = 8> class RecentTexts {
public:
    // Looks the key up and calls make only on a miss. Whatever make returns is kept, including the
    // result of a failed parse, so make must depend on nothing but the key.
    template <class Make> Value get(const QString& key, Make make)
    {
        // Unused slots hold a null key. Qt treats a null and an empty string as equal, so without
        // the isNull test an empty key would match an unused slot and get a default value that
        // make never produced.
        for (const auto& slot : entries)
            if (!slot.first.isNull() && slot.first == key)
                return slot.second;
        Value value = make(key);
        // The entries form a ring: with N = 8 the ninth different text overwrites the first one
        // stored. Age of entry decides, not last use, so a hit changes nothing.
        entries[next] = {key, value};
        next = (next + 1) % N;
        return value;
    }

private:
    std::array<std::pair<QString, Value>, N> entries;
    int next = 0;
};

// Parses without the cache, so partsOf is the one to call on the request path. The result holds
// copies of the texts, which lets the parsed header go before the return.
UriParts parsePartsOf(const QString& address)
{
    UriParts parts;
    belle_sip_header_address_t* parsed = belle_sip_header_address_parse(address.toUtf8().constData());
    if (!parsed) {
        QString bare = address.trimmed();
        if (!bare.startsWith(QLatin1Char('<')))
            bare = QLatin1Char('<') + bare + QLatin1Char('>');
        parsed = belle_sip_header_address_parse(bare.toUtf8().constData());
    }
    if (!parsed)
        return parts;
    // The reference taken here is what keeps the URI and its strings readable until the matching
    // unref below; uri itself is borrowed from the header.
    belle_sip_object_ref(parsed);
    if (belle_sip_uri_t* uri = belle_sip_header_address_get_uri(parsed)) {
        parts.user = text(belle_sip_uri_get_user(uri));
        parts.host = text(belle_sip_uri_get_host(uri));
        parts.token = text(belle_sip_parameters_get_parameter(BELLE_SIP_PARAMETERS(uri), kTokenParam));
        parts.transport = transportOf(uri);
        parts.valid = true;
    }
    belle_sip_object_unref(parsed);
    return parts;
}

UriParts partsOf(const QString& address)
{
    // The cache is thread_local, so it needs no lock, and its results do not depend on any
    // account. Changing an account therefore never calls for clearing it.
    thread_local RecentTexts<UriParts> recent;
    return recent.get(address, parsePartsOf);
}

// Strips one pair of angle brackets, since belle_sip_uri_parse takes a URI and not a header
// address: "<sip:proxy;lr>" becomes "sip:proxy;lr". The brackets go only when both are there, so
// "Bob <sip:b@h>" with a display name comes back unchanged apart from trimming.
QString bareUri(const QString& route)
{
    QString uri = route.trimmed();
    if (uri.startsWith(QLatin1Char('<')) && uri.endsWith(QLatin1Char('>')))
        uri = uri.mid(1, uri.size() - 2);
    return uri;
}

// Sets each piece of a "name=value;name" text on the target. For ";a=1; b;c=x=y" it sets a to "1",
// b without a value and c to "x=y", because only the first equals sign splits. Empty pieces and
// pieces without a name are passed over, and a name already on the target gets the new value.
void applyParams(belle_sip_parameters_t* target, const QString& params)
{
    for (const QString& piece : params.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        int eq = piece.indexOf(QLatin1Char('='));
        QString name = (eq < 0 ? piece : piece.left(eq)).trimmed();
        if (name.isEmpty())
            continue;
        belle_sip_parameters_set_parameter(target, name.toUtf8().constData(),
                                           eq < 0 ? nullptr : piece.mid(eq + 1).trimmed().toUtf8().constData());
    }
}

// Codes cast from other numbers than the enumerators would pick no defined behaviour.
bool knownCodes(const AccountConfig& config)
{
    // The comparison runs on the integer value before any switch or cast elsewhere relies on it;
    // both bounds are included, so 0, 1 and 2 pass for each of the three settings.
    const auto in = [](auto value, int low, int high) { return int(value) >= low && int(value) <= high; };
    return in(config.prack, 0, 2) && in(config.useSrtp, 0, 2) && in(config.srtpSecureSignaling, 0, 2);
}

// Shared by addAccount and modifyAccount and run before either touches a slot, so a refused
// configuration leaves the account as it was. It returns the first problem found. The parts of the
// local id are written to id even on failure; callers use them only after Success.
Status checkAccount(const AccountConfig& config, UriParts* id)
{
    *id = partsOf(config.id);
    if (!id->valid) {
        LOGE("invalid SIP URL '%@' in local id argument", config.id);
        return Status::InvalidArgument;
    }
    // An empty registrar is valid: such an account never registers, and the registrar and expiry
    // checks do not apply to it. The SipRef frees the URI parsed only for this test.
    if (!config.registrarUri.isEmpty()
        && !SipRef<belle_sip_uri_t>(belle_sip_uri_parse(bareUri(config.registrarUri).toUtf8().constData()))) {
        LOGE("invalid SIP URL '%@' in registrar argument", config.registrarUri);
        return Status::InvalidRequestUri;
    }
    // An expiry of 0 would ask the registrar to remove the binding it is meant to make.
    if (!config.registrarUri.isEmpty() && config.regTimeoutSec <= 0) {
        LOGE("account %@: a registration needs an expiry above 0, not %d", config.id, config.regTimeoutSec);
        return Status::InvalidArgument;
    }
    if (!knownCodes(config)) {
        LOGE("account %@: PRACK %d, SRTP %d or secure signalling %d out of range", config.id, int(config.prack),
             int(config.useSrtp), int(config.srtpSecureSignaling));
        return Status::InvalidArgument;
    }
    if (QString error; !checkClientCertificate(config, &error)) {
        LOGE("account %@ refused: %@", config.id, error);
        return Status::InvalidArgument;
    }
    return Status::Success;
}

// Compares in order, and lists of different length differ. Order counts because credentialFor
// takes the first entry that fits, so swapping two entries can change the password that gets used.
bool sameCredentials(const QList<Credential>& a, const QList<Credential>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Credential& x, const Credential& y) {
        return x.realm == y.realm && x.scheme == y.scheme && x.username == y.username && x.password == y.password;
    });
}

// Whether the registrar must see the change: everything else applies to the live account.
bool bindingChanged(const AccountConfig& a, const AccountConfig& b)
{
    // True makes modifyAccount retire the old binding and register anew; false lets it copy the
    // configuration over a running registration. A new setting that ends up in the REGISTER or in
    // the answer to its challenge belongs in this list, or a change to it would not reach the
    // registrar until the next new refresher.
    return a.id != b.id || a.registrarUri != b.registrarUri || a.proxies != b.proxies
        || a.regTimeoutSec != b.regTimeoutSec || a.registerFromTag != b.registerFromTag
        || a.contactParams != b.contactParams || a.contactUriParams != b.contactUriParams
        || a.registerHeaders != b.registerHeaders || !sameCredentials(a.credentials, b.credentials);
}

bool isSuccess(int code) { return code >= 200 && code < 300; }

QString callIdOf(belle_sip_message_t* message)
{
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    return header ? text(belle_sip_header_call_id_get_call_id(header)) : QString();
}

// Gives 0 for a message without a CSeq, which is harmless to noteSent: it keeps the larger number.
unsigned cseqOf(belle_sip_message_t* message)
{
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t);
    return header ? belle_sip_header_cseq_get_seq_number(header) : 0;
}

// The request of the refresher's latest transaction, or null when there is no refresher or no
// transaction. It is borrowed, so read it before the refresher is stopped and unreferenced.
belle_sip_request_t* requestOf(belle_sip_refresher_t* refresher)
{
    const belle_sip_client_transaction_t* tx = refresher ? belle_sip_refresher_get_transaction(refresher) : nullptr;
    return tx ? belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx)) : nullptr;
}

// The address the top Via of an answer says our request came from; unset when it says nothing
// beyond what we sent.
// A registrar that ends the binding in a 2xx (every Contact, or the Expires header, at 0): the
// refresher itself still reports the expiry it asked for.
bool grantsNothing(belle_sip_response_t* response)
{
    auto* message = BELLE_SIP_MESSAGE(response);
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_expires_t);
    // -1 stands for "no Expires header". A Contact that carries no expiry of its own falls back to
    // this value, and if that is -1 too it counts as still bound.
    const int headerExpires = header ? belle_sip_header_expires_get_expires(header) : -1;
    bool anyContact = false;
    for (const bctbx_list_t* it = belle_sip_message_get_headers(message, "Contact"); it; it = it->next) {
        anyContact = true;
        int expires = belle_sip_header_contact_get_expires(BELLE_SIP_HEADER_CONTACT(it->data));
        if (expires < 0)
            expires = headerExpires;
        // One Contact with time left is enough to call the binding alive. Contacts at 0 and 3600
        // give false; a single Contact without an expiry next to "Expires: 0" gives true.
        if (expires != 0)
            return false;
    }
    // An answer that lists no Contact at all is not read as an end of the binding, so the expiry
    // reported by the refresher stands.
    return anyContact;
}

// Reads where the registrar saw our request come from. A Via sent with port 5060 that returns with
// a received host and rport=40112 yields that host with port 40112. If only one of the two was
// added, the other half comes from the Via itself. With neither, the result stays unset and
// rewriteContact leaves the Contact alone.
PublicAddress reportedAddress(belle_sip_response_t* response)
{
    PublicAddress seen;
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(response), belle_sip_header_via_t);
    if (!via)
        return seen;
    const QString received = text(belle_sip_header_via_get_received(via));
    const int rport = belle_sip_header_via_get_rport(via);
    if (received.isEmpty() && rport <= 0)
        return seen;
    seen.host = received.isEmpty() ? text(belle_sip_header_via_get_host(via)) : received;
    seen.port = rport > 0 ? rport : belle_sip_header_via_get_listening_port(via);
    seen.transport = text(belle_sip_header_via_get_transport(via)).toUpper();
    return seen;
}

// The host and port our own REGISTER named in its Contact, for comparison with reportedAddress.
// The listening port fills in the default when the URI names none, so a missing port and an
// explicit 5060 over UDP do not look like a move. The transport stays empty.
PublicAddress contactAddressOf(belle_sip_request_t* request)
{
    PublicAddress sent;
    auto* contact = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_contact_t);
    belle_sip_uri_t* uri = contact ? belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact)) : nullptr;
    if (!uri)
        return sent;
    sent.host = text(belle_sip_uri_get_host(uri));
    sent.port = belle_sip_uri_get_listening_port(uri);
    return sent;
}

} // namespace

bool Endpoint::Impl::validIndex(int index) const
{
    // The bounds are tested before the slot is read, and a slot inside the range still has to be
    // in use, because removed accounts leave their slot behind for reuse.
    return index >= 0 && index < int(accounts.size()) && accounts[index].used;
}

int Endpoint::Impl::resolveAccount(int index) const
{
    // -1 asks for the default account. With no default set, defaultAccount is -1 itself, fails
    // validIndex and comes back as -1, which callers must take as "no account".
    if (index == -1)
        index = defaultAccount;
    return validIndex(index) ? index : -1;
}

QString Endpoint::Impl::markedTag(const QString& tag) const
{
    // Adds the configured version to a From tag: version 3 turns "abc" into "abcataga03". Version
    // 0 switches this off, and a tag that already holds the mark is returned unchanged, so passing
    // a tag through twice does not mark it twice. The result is capped at 255 characters.
    const int version = cfg.registerTagMarkerVersion;
    LOGV("ataga set to %d, from (%@)", version, tag);
    if (version == 0 || tag.contains(QLatin1String("ataga")))
        return tag;
    QString marked = (tag + QString::asprintf("ataga%02d", version)).left(255);
    LOGV("ataga set to %d (%@)", version, tag);
    return marked;
}

int Endpoint::Impl::accountForRequest(const IncomingRequest& in) const
{
    // Tries the matches from the most to the least exact and stops at the first hit: Contact
    // token, user and host of the request URI, user and host of the To, user alone, and last the
    // default account if the configuration allows it. Within one step the lowest slot wins. -1
    // means that no account takes the request.
    const UriParts target = partsOf(in.requestUri);
    const UriParts to = partsOf(in.to);
    auto find = [this](const std::function<bool(const AccountSlot&)>& match) {
        for (int i = 0; i < int(accounts.size()); ++i)
            if (accounts[i].used && match(accounts[i]))
                return i;
        return -1;
    };
    auto sameAddress = [](const AccountSlot& a, const UriParts& p) {
        // The user part is compared exactly, the host without regard to case, as SIP defines them.
        // The valid test keeps an unreadable address from matching an account by its empty fields.
        return p.valid && a.user == p.user && a.domain.compare(p.host, Qt::CaseInsensitive) == 0;
    };
    int index = -1;
    // The token first: two registrations of one user differ only there.
    if (!target.token.isEmpty())
        index = find([&](const AccountSlot& a) { return a.contactToken == target.token; });
    if (index < 0)
        index = find([&](const AccountSlot& a) { return sameAddress(a, target); });
    if (index < 0)
        index = find([&](const AccountSlot& a) { return sameAddress(a, to); });
    // A registrar's lookup puts our Contact host, not the domain, into the request URI.
    if (index < 0 && target.valid && !target.user.isEmpty())
        index = find([&](const AccountSlot& a) { return a.user == target.user; });
    if (index < 0 && cfg.incomingToDefaultAccount && validIndex(defaultAccount))
        index = defaultAccount;
    return index;
}

// "address:port" of a configured route or registrar whose host is an IP address; empty for a
// name, which only the registration's answer tells.
static QString parseNumericHostPort(const QString& route)
{
    const SipRef<belle_sip_uri_t> uri(belle_sip_uri_parse(bareUri(route).toUtf8().constData()));
    if (!uri)
        return {};
    // Without a port in the URI the transport decides: 5061 for TLS, 5060 for the others. Incoming
    // sources always carry a port, so the configured side needs one too before the two can be
    // compared.
    int port = belle_sip_uri_get_port(uri);
    if (port <= 0)
        port = transportOf(uri) == TransportType::Tls ? 5061 : 5060;
    return hostPort(text(belle_sip_uri_get_host(uri)), port);
}

static QString numericHostPort(const QString& route)
{
    // No registrar or proxy configured: asked for every incoming request, and a parse of nothing
    // fails with an error line each time.
    if (route.trimmed().isEmpty())
        return {};
    // A cache of its own, apart from the one in partsOf, because the same route text is turned
    // into a different kind of value here.
    thread_local RecentTexts<QString> recent;
    return recent.get(route, parseNumericHostPort);
}

bool Endpoint::Impl::isAccountServerSource(int index, const QString& source) const
{
    // Tells whether a packet's source is one of the account's own servers: the address that last
    // answered a successful registration, or the registrar or first proxy when configured as an IP
    // address. Only the first proxy is listed because that is the one outboundRoute sends to.
    if (!validIndex(index) || source.isEmpty())
        return false;
    const AccountSlot& slot = accounts[index];
    QStringList servers{slot.serverSource, numericHostPort(slot.cfg.registrarUri)};
    if (!slot.cfg.proxies.isEmpty())
        servers << numericHostPort(slot.cfg.proxies.first());
    const QString seen = normalizedHostPort(source);
    // A server configured by name leaves an empty string in the list. An unreadable source also
    // normalizes to an empty string, so the isEmpty test keeps those two from matching each other.
    return !seen.isEmpty() && servers.contains(seen);
}

int Endpoint::Impl::accountForUri(const QString& uri) const
{
    // The URI is put in both places, so the token, address and user steps of accountForRequest all
    // get to see it.
    IncomingRequest in;
    in.requestUri = uri;
    in.to = uri;
    return accountForRequest(in);
}

TransportType Endpoint::Impl::accountTransport(const AccountConfig& config) const
{
    // The first proxy decides, as it is the next hop, and without proxies the registrar does. With
    // neither, the empty text does not parse and the default of UriParts gives UDP.
    return partsOf(config.proxies.isEmpty() ? config.registrarUri : config.proxies.first()).transport;
}

// Without proxies of its own an account's requests go through the registrar, as a loose route:
// a target typed without a port ("sip:bob@domain") then reaches the server the account
// registered with, not port 5060 of the target's host, and only that server challenges them.
QStringList Endpoint::Impl::requestRoutes(const AccountConfig& config) const
{
    // Configured proxies win and are returned as they are. An empty list comes back when there is
    // neither proxy nor registrar, or when the registrar does not parse; outboundRoute then gives
    // null.
    if (!config.proxies.isEmpty() || config.registrarUri.isEmpty())
        return config.proxies;
    const SipRef<belle_sip_uri_t> registrar(belle_sip_uri_parse(bareUri(config.registrarUri).toUtf8().constData()));
    if (!registrar)
        return {};
    // The lr parameter marks the route as loose, so the server finds the real target still in the
    // request URI. The string belle-sip builds from the URI has to be given back with
    // belle_sip_free once its text has been read.
    belle_sip_uri_set_lr_param(registrar, 1);
    char* route = belle_sip_uri_to_string(registrar);
    const QString result = text(route);
    belle_sip_free(route);
    return {result};
}

belle_sip_uri_t* Endpoint::Impl::outboundRoute(const QStringList& routes) const
{
    // Gives the next hop for a transaction: the first route, or null when there is none or it does
    // not parse. The caller gets a fresh object without a reference and must take one if it needs
    // the URI beyond the send, as sendRegister does.
    if (routes.isEmpty())
        return nullptr;
    return belle_sip_uri_parse(bareUri(routes.first()).toUtf8().constData());
}

void Endpoint::Impl::addRouteHeaders(belle_sip_request_t* request, const QStringList& routes) const
{
    // Writes at most eight Route headers in the configured order. A route that does not parse is
    // skipped with a log line and the rest still go in.
    for (const QString& proxy : routes.mid(0, 8)) {
        const SipRef<belle_sip_header_address_t> address(belle_sip_header_address_parse(
            (QLatin1Char('<') + bareUri(proxy) + QLatin1Char('>')).toUtf8().constData()));
        if (!address) {
            LOGE("invalid proxy route %@ left out", proxy);
            continue;
        }
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                     BELLE_SIP_HEADER(belle_sip_header_route_create(address)));
    }
}

belle_sip_header_contact_t* Endpoint::Impl::makeContact(const AccountConfig& config, const QString& user) const
{
    // Callers hand in the slot's own configuration; a stand-in (no account) has no slot.
    const AccountSlot* slot = nullptr;
    // The slot is found by the address of its configuration, not by its contents. A copy of an
    // account's configuration would therefore get a Contact without the account's token and
    // without its public address, even if every field were equal.
    for (const AccountSlot& a : accounts)
        if (a.used && &a.cfg == &config)
            slot = &a;
    const PublicAddress* fixed = slot && slot->publicAddress.isSet() ? &slot->publicAddress : nullptr;
    QString host = QStringLiteral("127.0.0.1");
    // An IPv6 host needs square brackets in a URI, or its colons would run into the port. Without
    // a public address the loopback host is only a placeholder for an automatic Contact.
    if (fixed)
        host = fixed->host.contains(QLatin1Char(':')) ? QLatin1Char('[') + fixed->host + QLatin1Char(']') : fixed->host;
    QString uri = QStringLiteral("sip:") + (user.isEmpty() ? QString() : user + QLatin1Char('@')) + host;
    if (fixed && fixed->port > 0)
        uri += QLatin1Char(':') + QString::number(fixed->port);
    // UDP is the default transport of a sip URI and is left out. For user alice, a public port
    // 40112 and TLS the text reads "sip:alice@host:40112;transport=tls".
    if (fixed && fixed->transport != QLatin1String("UDP") && !fixed->transport.isEmpty())
        uri += QStringLiteral(";transport=") + fixed->transport.toLower();
    SipRef<belle_sip_header_address_t> address(
        belle_sip_header_address_parse((QLatin1Char('<') + uri + QLatin1Char('>')).toUtf8().constData()));
    if (!address) {
        // A user part the parser refuses: the Contact still names this host.
        LOGE("Contact %@ is not a SIP address, the user part is left out", uri);
        address.reset(belle_sip_header_address_parse("<sip:127.0.0.1>"));
    }
    belle_sip_header_contact_t* contact = belle_sip_header_contact_create(address);
    // An automatic Contact has its host and port filled in by belle-sip from the connection in
    // use. Once rewriteContact has learnt a public address this must be off, or the stack would
    // put the local address back.
    belle_sip_header_contact_set_automatic(contact, fixed ? 0 : 1);
    auto* uriParams = BELLE_SIP_PARAMETERS(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact)));
    if (!config.contactUriParams.isEmpty())
        applyParams(uriParams, config.contactUriParams);
    // Set after the configured URI parameters so that an entry of the same name there cannot
    // replace the token. accountForRequest relies on the token coming back in the request URI to
    // tell two registrations of one user apart.
    if (slot)
        belle_sip_parameters_set_parameter(uriParams, kTokenParam, slot->contactToken.toUtf8().constData());
    applyParams(BELLE_SIP_PARAMETERS(contact), config.contactParams);
    return contact;
}

namespace {

// A challenge is answered only for the realms the account trusts with its password.
bool trustsRealm(const AccountConfig& config, const QString& domain, const QString& realm)
{
    // A configured realm list replaces the derived one instead of adding to it. Without such a
    // list the accepted realms are the account's domain, the registrar's host and the hosts of all
    // proxies, compared without regard to case.
    if (!config.authRealms.isEmpty())
        return config.authRealms.contains(realm, Qt::CaseInsensitive);
    QStringList hosts{domain};
    if (!config.registrarUri.isEmpty())
        hosts.append(partsOf(config.registrarUri).host);
    for (const QString& proxy : config.proxies)
        hosts.append(partsOf(proxy).host);
    return hosts.contains(realm, Qt::CaseInsensitive);
}

// Returns the first credential that fits, or null. An entry with an empty realm or "*" is a
// wildcard and is used only if trustsRealm accepts the realm, so another server cannot draw an
// answer by challenging with a realm of its own. An entry that names a realm needs an exact match
// and no further test. The pointer refers into config.
const Credential* credentialFor(const AccountConfig& config, const QString& domain, const QString& realm)
{
    for (const Credential& cred : config.credentials) {
        const bool any = cred.realm.isEmpty() || cred.realm == QLatin1String("*");
        if (any ? trustsRealm(config, domain, realm) : realm == cred.realm)
            return &cred;
    }
    return nullptr;
}

} // namespace

bool Endpoint::Impl::digestCredentials(const QString& realm, const QString& user, const QString& domain,
                                       QString* userid, QString* password) const
{
    // User and domain pick the account, the realm then picks its credential. An account with the
    // right address but no fitting credential does not end the search, as another slot may hold
    // the same address. The output texts are written only on success.
    auto answerWith = [&](const AccountConfig& config, const QString& slotUser, const QString& slotDomain) {
        if (slotUser != user || slotDomain.compare(domain, Qt::CaseInsensitive) != 0)
            return false;
        const Credential* cred = credentialFor(config, slotDomain, realm);
        if (!cred)
            return false;
        *userid = cred->username.isEmpty() ? slotUser : cred->username;
        *password = cred->password;
        return true;
    };
    for (int i = 0; i < int(accounts.size()); ++i) {
        if (accounts[i].used && answerWith(accounts[i].cfg, accounts[i].user, accounts[i].domain)) {
            LOGI("digest challenge of realm %@ answered for account %d", realm, i);
            return true;
        }
    }
    // An unregistration can be challenged after its account was removed or given another password.
    // The retired entry keeps the old configuration, user and domain for that, and it is asked
    // only after the live accounts.
    for (const RetiredBinding& old : retired) {
        if (answerWith(old.cfg, old.user, old.domain)) {
            LOGI("digest challenge of realm %@ answered for the unregistration of %@", realm, old.cfg.id);
            return true;
        }
    }
    LOGW("digest challenge of realm %@ for %@@%@ not answered: no account trusts that realm", realm, user, domain);
    return false;
}

void Endpoint::Impl::answerAuth(belle_sip_auth_event_t* event)
{
    // A TLS event asks for a client certificate and takes its own path. Other modes than digest
    // are ignored, and a digest event without a credential is left unfilled, so that challenge
    // gets no password from here.
    if (belle_sip_auth_event_get_mode(event) == BELLE_SIP_AUTH_MODE_TLS) {
        answerClientCertificate(event);
        return;
    }
    if (belle_sip_auth_event_get_mode(event) != BELLE_SIP_AUTH_MODE_HTTP_DIGEST)
        return;
    QString userid;
    QString password;
    if (!digestCredentials(text(belle_sip_auth_event_get_realm(event)), text(belle_sip_auth_event_get_username(event)),
                           text(belle_sip_auth_event_get_domain(event)), &userid, &password))
        return;
    belle_sip_auth_event_set_username(event, userid.toUtf8().constData());
    belle_sip_auth_event_set_passwd(event, password.toUtf8().constData());
}

void Endpoint::Impl::releaseRefresher(AccountSlot& slot)
{
    // Drops the slot's registration locally: nothing is sent to the registrar. It may be called
    // without a refresher and then just clears the timers and flags. The ids are set to 0 because
    // onRegisterAnswer reads 0 as "no timer pending".
    loop.cancelTimer(slot.refreshTimer);
    loop.cancelTimer(slot.answerTimer);
    slot.refreshTimer = 0;
    slot.answerTimer = 0;
    slot.refreshAtMs = 0;
    if (slot.refresher) {
        // Has to come before the stop and unref, since the request is reached through the
        // refresher. Skipping it could lose the CSeq of a challenged re-send, and the next
        // REGISTER with this Call-ID would repeat a number.
        noteSent(slot, requestOf(slot.refresher));
        belle_sip_refresher_stop(slot.refresher);
        belle_sip_object_unref(slot.refresher);
        slot.refresher = nullptr;
    }
    slot.unregistering = false;
}

// belle-sip's own time-out is its transaction timer B/F (64 T1); ours is the endpoint's setting.
void Endpoint::Impl::armRegisterTimer(int index)
{
    AccountSlot& slot = accounts[index];
    // One answer timer per slot: a new REGISTER replaces the wait for the one before it.
    loop.cancelTimer(slot.answerTimer);
    belle_sip_refresher_t* refresher = slot.refresher;
    const int timeoutMs = cfg.timers.transactionTimeoutMs;
    slot.answerTimer = loop.startTimer(timeoutMs, [this, index, refresher, timeoutMs] {
        AccountSlot& s = accounts[index];
        // The slot may have been emptied, reused or given a new refresher since the timer started.
        // Comparing the refresher ties the time-out to the REGISTER it was started for; the
        // captured pointer is only compared, never followed.
        if (!s.used || s.refresher != refresher)
            return;
        s.answerTimer = 0;
        LOGW("account %d: no answer to REGISTER within %d ms", index, timeoutMs);
        // The binding is given up locally and reported as 408. Slot state is written before
        // notify, so accountInfo and the listener's data agree. The Call-ID stays in slot.binding,
        // so a later startRegistration continues the same sequence.
        releaseRefresher(s);
        RegistrationInfo info;
        info.statusCode = 408;
        info.reason = QStringLiteral("Request Timeout");
        s.statusCode = info.statusCode;
        s.reason = info.reason;
        s.expires = 0;
        notify([index, info](EndpointListener& l) { l.onRegistrationState(index, info); });
    });
}

Status Endpoint::Impl::refreshRegistration(int index, int expires)
{
    // Sends the existing refresher's REGISTER again; expires 0 makes it an unregistration. The
    // slot must have a refresher. The pending refresh is cancelled first, because the answer to
    // this request plans the next one.
    AccountSlot& slot = accounts[index];
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    slot.refreshAtMs = 0;
    if (belle_sip_refresher_refresh(slot.refresher, expires) != 0)
        return Status::Unknown;
    noteSent(slot, requestOf(slot.refresher));
    armRegisterTimer(index);
    return Status::Success;
}

void Endpoint::Impl::noteSent(AccountSlot& slot, belle_sip_request_t* request)
{
    // Records the highest CSeq used with the slot's Call-ID. A first REGISTER with 20 that is
    // challenged goes out again with 21, so the next new refresher has to start at 22. Requests
    // with another Call-ID are ignored because their numbers belong to another sequence, and the
    // maximum keeps a late call from lowering the count.
    if (!request || slot.binding.callId.isEmpty() || callIdOf(BELLE_SIP_MESSAGE(request)) != slot.binding.callId)
        return;
    slot.binding.lastCseq = std::max(slot.binding.lastCseq, cseqOf(BELLE_SIP_MESSAGE(request)));
}

// The unregistration of the account's own old binding registers it again once over; one that
// holds the same registrar's and identity's Call-ID hands it over then.
bool Endpoint::Impl::waitsForRetired(int index)
{
    AccountSlot& slot = accounts[index];
    const quint64 serial = slot.serial;
    // Fresh means the slot has neither claimed a kept Call-ID nor made one of its own. Only then
    // is it worth waiting for a retired binding to hand its Call-ID over.
    const bool fresh = slot.bindingKey.isEmpty() && slot.binding.callId.isEmpty();
    const QString key = BindingIds::keyOf(slot.cfg.registrarUri, slot.cfg.id);
    for (RetiredBinding& old : retired) {
        if (old.serial == serial && old.then) {
            LOGI("account %d: registers once its old binding is unregistered", index);
            return true;
        }
        if (fresh && old.bindingKey == key) {
            LOGI("account %d: registers once the unregistration of %@ with its Call-ID is over", index, old.cfg.id);
            // The closure is chained behind one already waiting, which runs first. By the time it
            // runs the slot may have been removed or reused, which the serial shows, or have
            // registered by another way, which the refresher shows; in those cases it does
            // nothing.
            old.then = [this, index, serial, before = std::move(old.then)] {
                if (before)
                    before();
                if (validIndex(index) && accounts[index].serial == serial && !accounts[index].refresher && !destroyed
                    && !ok(startRegistration(index)))
                    LOGE("account %d: REGISTER did not go out", index);
            };
            return true;
        }
    }
    return false;
}

bool Endpoint::Impl::claimBinding(int index)
{
    // False means that a retired unregistration will start this registration later, so the caller
    // must not send anything now. True means slot.binding is settled, though its Call-ID may still
    // be empty for startRegistration to fill in.
    if (waitsForRetired(index))
        return false;
    AccountSlot& slot = accounts[index];
    if (!slot.bindingKey.isEmpty() || !slot.binding.callId.isEmpty())
        return true;
    const QString key = BindingIds::keyOf(slot.cfg.registrarUri, slot.cfg.id);
    // The process hands one kept Call-ID per registrar and identity to one account at a time. If
    // it is taken, bindingKey stays empty, which also tells letGoBinding that there is nothing to
    // give back.
    if (const std::optional<BindingId> kept = BindingIds::process().claim(key)) {
        slot.bindingKey = key;
        slot.binding = *kept;
    } else {
        LOGW("account %d: %@ is registered with %@ by another account too; this one gets a Call-ID of its own", index,
             slot.cfg.id, slot.cfg.registrarUri);
    }
    return true;
}

// The binding's Call-ID and CSeq go back to the process for the next account of that registrar
// and identity; while the binding's own unregistration is out, that unregistration gives them
// back when it is over.
void Endpoint::Impl::letGoBinding(AccountSlot& slot)
{
    // Call it after retireBinding and before the slot's identity is overwritten. Only then does
    // the search find the retired entry by serial and Call-ID and pass the key to it. Giving the
    // key back at once would let another account register with the same Call-ID while the
    // unregistration is still unanswered.
    if (!slot.bindingKey.isEmpty()) {
        auto unregistering = std::find_if(retired.begin(), retired.end(), [&](const RetiredBinding& old) {
            belle_sip_request_t* last = requestOf(old.refresher);
            return old.serial == slot.serial && old.bindingKey.isEmpty() && last
                && callIdOf(BELLE_SIP_MESSAGE(last)) == slot.binding.callId;
        });
        if (unregistering != retired.end())
            unregistering->bindingKey = slot.bindingKey;
        else
            BindingIds::process().letGo(slot.bindingKey, slot.binding);
    }
    slot.bindingKey.clear();
    slot.binding = {};
}

// Another registrar or identity is another binding, with a Call-ID of its own.
void Endpoint::Impl::letGoBindingFor(AccountSlot& slot, const AccountConfig& next)
{
    // Compares against slot.cfg, so it must run before the new configuration is copied into the
    // slot. If the key stays the same, the slot keeps its Call-ID and goes on counting its CSeq.
    if (BindingIds::keyOf(slot.cfg.registrarUri, slot.cfg.id) != BindingIds::keyOf(next.registrarUri, next.id))
        letGoBinding(slot);
}

void Endpoint::Impl::settleRetired(const RetiredBinding& done)
{
    // Saves the CSeq that the unregistration used up. With a key the entry owns the Call-ID and
    // returns it to the process; without one the account may still be using it, so the slot with
    // the same serial takes the number over. Must run while the refresher is still alive.
    belle_sip_request_t* last = requestOf(done.refresher);
    if (!done.bindingKey.isEmpty()) {
        BindingId used;
        if (last)
            used = {callIdOf(BELLE_SIP_MESSAGE(last)), cseqOf(BELLE_SIP_MESSAGE(last))};
        BindingIds::process().letGo(done.bindingKey, used);
        return;
    }
    for (AccountSlot& slot : accounts)
        if (slot.used && slot.serial == done.serial)
            noteSent(slot, last);
}

Status Endpoint::Impl::startRegistration(int index)
{
    AccountSlot& slot = accounts[index];
    if (slot.cfg.registrarUri.isEmpty()) {
        LOGE("account %d has no registrar", index);
        return Status::InvalidOperation;
    }
    // A live registration is renewed in place and keeps its Contact and headers. To send a changed
    // Contact, the refresher has to be released first, as rewriteContact does. One that is
    // unregistering is dropped and replaced by a new registration.
    if (slot.refresher && !slot.unregistering)
        return refreshRegistration(index, slot.cfg.regTimeoutSec);
    releaseRefresher(slot);
    // Success without a REGISTER: the registration goes out when the retired binding is settled,
    // and its result reaches the listeners like any other.
    if (!claimBinding(index))
        return Status::Success;
    belle_sip_uri_t* requestUri = belle_sip_uri_parse(bareUri(slot.cfg.registrarUri).toUtf8().constData());
    if (!requestUri) {
        LOGE("invalid SIP URL '%@' in registrar argument", slot.cfg.registrarUri);
        return Status::InvalidRequestUri;
    }
    belle_sip_header_from_t* from
        = belle_sip_header_from_create2(slot.cfg.id.toUtf8().constData(), slot.fromTag.toUtf8().constData());
    belle_sip_header_to_t* to = belle_sip_header_to_create2(slot.cfg.id.toUtf8().constData(), nullptr);
    if (!from || !to) {
        // Nothing has taken the request URI at this point; taking a reference and dropping it
        // again frees it.
        belle_sip_object_unref(belle_sip_object_ref(requestUri));
        LOGE("invalid SIP URL '%@' in local id argument", slot.cfg.id);
        return Status::InvalidArgument;
    }
    belle_sip_header_call_id_t* callIdHeader = belle_sip_provider_create_call_id(provider);
    // A new binding keeps the Call-ID belle-sip made up and counts from 19, so its first REGISTER
    // carries CSeq 20. A kept one puts its old Call-ID into the header and goes on with lastCseq +
    // 1, which lets the registrar see the same registration continue after a refresher was
    // replaced.
    if (slot.binding.callId.isEmpty()) {
        slot.binding.callId = text(belle_sip_header_call_id_get_call_id(callIdHeader));
        slot.binding.lastCseq = kFirstRegisterCseq - 1;
    } else {
        belle_sip_header_call_id_set_call_id(callIdHeader, slot.binding.callId.toUtf8().constData());
    }
    belle_sip_request_t* request = belle_sip_request_create(
        requestUri, "REGISTER", callIdHeader, belle_sip_header_cseq_create(slot.binding.lastCseq + 1, "REGISTER"), from,
        to, belle_sip_header_via_new(), 70);
    auto* message = BELLE_SIP_MESSAGE(request);
    // slot.cfg itself has to be passed, not a copy, because makeContact finds the slot by that
    // object's address.
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(slot.cfg.regTimeoutSec)));
    belle_sip_message_add_header(message, userAgentHeader());
    addRouteHeaders(request, slot.cfg.proxies);
    for (const auto& h : slot.cfg.registerHeaders)
        belle_sip_message_add_header(
            message, belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData()));
    // Handles a send that fails after this method has returned: there is no SIP answer then, so a
    // 503 is stored and reported in its place. It takes the slot by index when it runs and holds
    // no reference from here.
    auto failed = [this, index](Status) {
        AccountSlot& s = accounts[index];
        s.statusCode = 503;
        s.reason = QStringLiteral("REGISTER could not be sent");
        RegistrationInfo info;
        info.statusCode = s.statusCode;
        info.reason = s.reason;
        notify([index, info](EndpointListener& l) { l.onRegistrationState(index, info); });
    };
    return sendHooked(
        request, [this, index, request] { return sendRegister(index, request); }, failed);
}

Status Endpoint::Impl::sendRegister(int index, belle_sip_request_t* request)
{
    AccountSlot& slot = accounts[index];
    // Time may pass between building the request and sending it. If the account was removed,
    // registered another way or the endpoint went down meanwhile, the request is dropped, and
    // Success keeps that from counting as a failed send.
    if (!slot.used || slot.refresher || destroyed) {
        LOGI("account %d: REGISTER dropped, the account changed before it went out", index);
        return Status::Success;
    }
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    // REGISTER goes to the registrar itself unless the account names proxies.
    belle_sip_uri_t* route = outboundRoute(slot.cfg.proxies);
    if (belle_sip_client_transaction_send_request_to(tx, route) != 0) {
        LOGE("account %d: REGISTER could not be sent", index);
        return Status::Unknown;
    }
    slot.refresher = belle_sip_client_transaction_create_refresher(tx);
    if (!slot.refresher) {
        LOGE("account %d: no registration refresher", index);
        return Status::Unknown;
    }
    // Needed already for the first request: if the refresher is released before an answer comes,
    // the next attempt must still use a higher CSeq.
    noteSent(slot, request);
    // The refresher reuses the first transaction's route for every later REGISTER without keeping
    // it alive (an unregistration over TLS crashed on the freed route): it lives with the refresher.
    if (route)
        belle_sip_object_data_set(BELLE_SIP_OBJECT(slot.refresher), "outbound-route", belle_sip_object_ref(route),
                                  belle_sip_object_unref);
    // In manual mode belle-sip does not send refreshes by its own schedule;
    // scheduleRegisterRefresh and the slot's timer do that.
    belle_sip_refresher_enable_manual_mode(slot.refresher, 1);
    // The setting is in seconds, belle-sip takes milliseconds. With 0 the stack's retry is not
    // used, and onRegisterAnswer releases the refresher on a failure.
    if (slot.cfg.regRetryIntervalSec > 0)
        belle_sip_refresher_set_retry_after(slot.refresher, slot.cfg.regRetryIntervalSec * 1000);
    belle_sip_refresher_set_listener(
        slot.refresher,
        [](belle_sip_refresher_t* r, void* ctx, unsigned int status, const char* reason, int willRetry) {
            auto* impl = static_cast<Endpoint::Impl*>(ctx);
            // Challenges belle-sip answers itself never get here; a failure arrives with
            // willRetry set when belle-sip would try again much later.
            LOGV("registration answer %u, stack retry %d", status, willRetry);
            impl->onRegisterAnswer(r, status, reason);
        },
        this);
    armRegisterTimer(index);
    LOGI("account %d: REGISTER sent to %@ with From tag %@", index, slot.cfg.registrarUri, slot.fromTag);
    return Status::Success;
}

Status Endpoint::Impl::stopRegistration(int index, bool sendUnregister)
{
    AccountSlot& slot = accounts[index];
    // Nothing registered counts as done, so unregistering twice returns Success both times.
    if (!slot.refresher)
        return Status::Success;
    if (!sendUnregister) {
        releaseRefresher(slot);
        return Status::Success;
    }
    // Set before the request goes out so that the answer is read as the end of the binding, and so
    // that a status 0 report is not taken for a refresh. The slot keeps its refresher until
    // onRegisterAnswer or the time-out releases it.
    slot.unregistering = true;
    if (!ok(refreshRegistration(index, 0))) {
        LOGE("account %d: unregistration could not be sent", index);
        releaseRefresher(slot);
        return Status::Unknown;
    }
    LOGI("account %d: unregistering", index);
    return Status::Success;
}

bool Endpoint::Impl::retireBinding(AccountSlot& slot, std::function<void()> then)
{
    // Only a binding whose last answer was a 2xx is unregistered; in the other cases the refresher
    // is just released. False means that then was dropped and will not run, so the caller has to
    // take the next step itself. True means that finishRetired will call it.
    if (!slot.refresher || slot.unregistering || !isSuccess(slot.statusCode) || destroyed) {
        releaseRefresher(slot);
        return false;
    }
    loop.cancelTimer(slot.refreshTimer);
    loop.cancelTimer(slot.answerTimer);
    slot.refreshTimer = slot.answerTimer = 0;
    if (belle_sip_refresher_refresh(slot.refresher, 0) != 0) {
        LOGW("%@: the unregistration did not go out", slot.cfg.id);
        releaseRefresher(slot);
        return false;
    }
    // The refresher's reference moves from the slot to the retired entry, along with copies of
    // what a challenge to the unregistration needs. The slot can then take a new configuration or
    // be emptied while the old binding is still being removed.
    RetiredBinding old{slot.refresher, slot.cfg, slot.user, slot.domain, 0, slot.serial, {}, std::move(then)};
    belle_sip_refresher_t* refresher = slot.refresher;
    // Without an answer the entry must still end, or an account waiting for it would never
    // register. The time-out settles it as 408 and runs then just as an answer would.
    old.timer = loop.startTimer(cfg.timers.transactionTimeoutMs, [this, refresher] {
        LOGW("unregistration without answer within %d ms", cfg.timers.transactionTimeoutMs);
        finishRetired(refresher, 408);
    });
    retired.push_back(std::move(old));
    // Cleared before releaseRefresher, which otherwise would stop the refresher that the retired
    // entry now owns. The call then only resets timers and flags.
    slot.refresher = nullptr;
    releaseRefresher(slot);
    return true;
}

void Endpoint::Impl::finishRetired(belle_sip_refresher_t* refresher, unsigned status)
{
    auto old = std::find_if(retired.begin(), retired.end(),
                            [&](const RetiredBinding& r) { return r.refresher == refresher; });
    // An entry that is already settled is not found, so a late answer or a second report does
    // nothing.
    if (old == retired.end())
        return;
    LOGI("unregistration of %@ answered %u", old->cfg.id, status);
    // The entry leaves the list before then runs. That callback may start a registration, and
    // waitsForRetired would otherwise find this entry again and wait for something already over.
    // It may also retire another binding and change the list.
    RetiredBinding done = std::move(*old);
    retired.erase(old);
    loop.cancelTimer(done.timer);
    // Settle first, while the refresher's last request can still be read, and before then, so that
    // a waiting account finds the Call-ID free to claim.
    settleRetired(done);
    belle_sip_refresher_stop(refresher);
    belle_sip_object_unref(refresher);
    if (done.then)
        done.then();
}

void Endpoint::Impl::releaseRetired()
{
    // Ends all entries at once without waiting for their answers. The then callbacks are not run,
    // so no new registration starts from here, but Call-IDs and CSeq numbers are still saved.
    for (RetiredBinding& old : retired) {
        loop.cancelTimer(old.timer);
        settleRetired(old);
        belle_sip_refresher_stop(old.refresher);
        belle_sip_object_unref(old.refresher);
    }
    retired.clear();
}

void Endpoint::Impl::scheduleRegisterRefresh(int index, int expires)
{
    AccountSlot& slot = accounts[index];
    loop.cancelTimer(slot.refreshTimer);
    // The refresh runs the configured lead time before the expiry: 300 s granted with a lead of 5
    // s gives 295 s. If the lead eats up the whole expiry, half of it is used, so 60 s with a lead
    // of 60 s gives 30 s. The lower limit of 1 s keeps a very short expiry from becoming a timer
    // of 0.
    int delay = expires - slot.cfg.regDelayBeforeRefreshSec;
    if (delay <= 0)
        delay = std::max(1, expires / 2);
    slot.refreshAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(delay) * 1000;
    belle_sip_refresher_t* refresher = slot.refresher;
    slot.refreshTimer = loop.startTimer(delay * 1000, [this, index, refresher] {
        AccountSlot& s = accounts[index];
        // A refresher that was replaced or is being unregistered must not be refreshed by a timer
        // left from before; refreshing the latter would bind the Contact again.
        if (!s.used || s.refresher != refresher || s.unregistering)
            return;
        s.refreshTimer = 0;
        LOGI("account %d: refreshing registration", index);
        if (!ok(refreshRegistration(index, s.cfg.regTimeoutSec)))
            LOGE("account %d: the refresh did not go out", index);
    });
}

// The registrar saw our REGISTER come from another address than our Contact names (a NAT on
// the way): the binding moves to that address. True when it moved.
bool Endpoint::Impl::rewriteContact(int index, belle_sip_request_t* request, belle_sip_response_t* response)
{
    AccountSlot& slot = accounts[index];
    if (!slot.cfg.allowContactRewrite || !request || !response)
        return false;
    const PublicAddress seen = reportedAddress(response);
    const PublicAddress sent = contactAddressOf(request);
    // Equal addresses end the process: after one rewrite the next answer normally reports the
    // address the Contact already names, and the normal refresh is scheduled. If the port seen by
    // the registrar differs again, the Contact moves again.
    if (!seen.isSet() || (seen.host.compare(sent.host, Qt::CaseInsensitive) == 0 && seen.port == sent.port))
        return false;
    // Method 2 registers the new Contact straight away; every other value removes the old one
    // first.
    const bool unregisterFirst = slot.cfg.contactRewriteMethod != 2;
    LOGI("account %d: the registrar sees us at %@:%d, not %@:%d; Contact rewritten%@", index, seen.host, seen.port,
         sent.host, sent.port, unregisterFirst ? QStringLiteral(" after unregistering the old one") : QString());
    const quint64 serial = slot.serial;
    // The serial keeps a late call from registering another account that has taken over the slot
    // by then.
    auto registerAgain = [this, index, serial] {
        if (!validIndex(index) || accounts[index].serial != serial || destroyed)
            return;
        if (!ok(startRegistration(index)))
            LOGE("account %d: REGISTER with the rewritten Contact did not go out", index);
    };
    // The old Contact is unregistered with what it was registered with.
    if (unregisterFirst && retireBinding(slot, registerAgain)) {
        slot.publicAddress = seen;
        return true;
    }
    // Reached with method 2, or when the unregistration could not be sent. The old refresher has
    // to go before registerAgain, since startRegistration would otherwise refresh it with the old
    // Contact.
    slot.publicAddress = seen;
    releaseRefresher(slot);
    registerAgain();
    return true;
}

void Endpoint::Impl::onRegisterAnswer(belle_sip_refresher_t* refresher, unsigned status, const char* reason)
{
    int index = -1;
    for (int i = 0; i < int(accounts.size()); ++i)
        if (accounts[i].used && accounts[i].refresher == refresher)
            index = i;
    // A refresher without a slot belongs to a retired binding or to none; finishRetired tells the
    // two apart.
    if (index < 0) {
        finishRetired(refresher, status);
        return;
    }
    AccountSlot& slot = accounts[index];
    // In manual mode belle-sip reports its own refresh point (90 % of the expiry) as status 0,
    // "about to expire": no answer, and no reason to give the binding up. Our timer refreshes it
    // before it expires; without one pending (nor a REGISTER in flight) the refresh goes now.
    if (status == 0 && !slot.unregistering) {
        if (slot.refreshTimer != 0 || slot.answerTimer != 0) {
            LOGV("account %d: %s, our refresh is due in %lld ms", index, reason ? reason : "",
                 slot.refreshAtMs - QDateTime::currentMSecsSinceEpoch());
            return;
        }
        LOGI("account %d: registration about to expire, refreshing now", index);
        if (!ok(refreshRegistration(index, slot.cfg.regTimeoutSec)))
            LOGE("account %d: the refresh did not go out", index);
        return;
    }
    loop.cancelTimer(slot.answerTimer);
    slot.answerTimer = 0;
    RegistrationInfo info;
    info.statusCode = int(status);
    info.reason = text(reason);
    const belle_sip_client_transaction_t* tx = belle_sip_refresher_get_transaction(refresher);
    belle_sip_request_t* request = requestOf(refresher);
    // A challenge belle-sip answered itself sent the request again with the next CSeq.
    noteSent(slot, request);
    belle_sip_response_t* response = tx ? belle_sip_transaction_get_response(BELLE_SIP_TRANSACTION(tx)) : nullptr;
    // The transaction may hold a response with another code than the status reported, for instance
    // an earlier provisional one. Only the response that carries this very status is read for
    // headers, source and contacts.
    if (response && belle_sip_response_get_status_code(response) != int(status))
        response = nullptr;
    if (response) {
        info.headers = headersOf(BELLE_SIP_MESSAGE(response));
        // Requests from the server come back from where it answered (the same connection over
        // TCP and TLS).
        if (isSuccess(int(status)) && !slot.unregistering)
            slot.serverSource = normalizedHostPort(messageSource(BELLE_SIP_MESSAGE(response)));
        info.contactCount = int(bctbx_list_size(belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), "Contact")));
    }
    const bool success = isSuccess(int(status));
    const bool wasUnregister = slot.unregistering;
    // 0 means no binding: after a failure, an unregistration, or a 2xx in which the registrar
    // ended the binding. For such a 2xx no refresh is planned below.
    info.expires = success && !wasUnregister && !(response && grantsNothing(response))
        ? belle_sip_refresher_get_expires(refresher)
        : 0;
    slot.statusCode = info.statusCode;
    slot.reason = info.reason;
    slot.expires = info.expires;
    LOGI("account %d: registration answer %d %@, expires %d, contacts %d", index, info.statusCode, info.reason,
         info.expires, info.contactCount);
    if (wasUnregister) {
        releaseRefresher(slot);
    } else if (success && info.expires > 0) {
        // After a rewrite the subscription waits for the binding at the new address.
        if (!rewriteContact(index, request, response)) {
            scheduleRegisterRefresh(index, info.expires);
            startMwi(index);
        }
    } else if (!success && slot.cfg.regRetryIntervalSec == 0) {
        // No retry by the stack: the engine decides when to try again.
        releaseRefresher(slot);
    }
    // Comes last, once slot, timers and refresher are in their new state, so a listener that asks
    // for or changes the registration does not meet a half-finished one.
    notify([index, info](EndpointListener& l) { l.onRegistrationState(index, info); });
}

void Endpoint::Impl::applyKeepAlive()
{
    // Works out the interval of each transport from scratch: the shortest above 0 among the
    // accounts using its type. Accounts at 30 s and 15 s on TLS give 15 s, and with none asking it
    // becomes 0. It has to run after every change to an account's proxies, registrar or interval,
    // so add, modify and remove all call it.
    for (auto& [info, lp] : transports) {
        int seconds = 0;
        for (const AccountSlot& a : accounts)
            if (a.used && a.cfg.keepAliveSec > 0 && accountTransport(a.cfg) == info.type)
                seconds = seconds == 0 ? a.cfg.keepAliveSec : std::min(seconds, a.cfg.keepAliveSec);
        if (seconds == info.keepAliveSec)
            continue;
        info.keepAliveSec = seconds;
        belle_sip_listening_point_set_keep_alive(lp, seconds * 1000);
        LOGI("%@ transport %d: keep-alive every %d s", transportName(info.type), info.id, seconds);
    }
}

// --- public account members ------------------------------------------------------------------

Status Endpoint::addAccount(const AccountConfig& config, bool makeDefault, int* index)
{
    // This value is returned if the endpoint is already destroyed, since the lambda then leaves
    // without setting another.
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (d->destroyed)
            return;
        int free = -1;
        for (int i = 0; i < int(d->accounts.size()) && free < 0; ++i)
            if (!d->accounts[i].used)
                free = i;
        if (free < 0) {
            LOGE("no room for another account (%d)", int(d->accounts.size()));
            result = Status::TooMany;
            return;
        }
        UriParts id;
        result = checkAccount(config, &id);
        if (!ok(result))
            return;
        AccountSlot& slot = d->accounts[free];
        // Clears everything left from the previous user of the slot. The new serial makes
        // callbacks that still hold the old one see that the account they meant is gone.
        slot = AccountSlot{};
        slot.used = true;
        slot.serial = d->nextAccountSerial++;
        slot.cfg = config;
        slot.user = id.user;
        slot.domain = id.host;
        slot.contactToken = randomToken(8);
        // Without a configured tag a random one is made once and then kept in the slot, so later
        // REGISTERs of this account carry the same From tag.
        slot.fromTag = d->markedTag(config.registerFromTag.isEmpty() ? randomToken(10) : config.registerFromTag);
        if (makeDefault)
            d->defaultAccount = free;
        if (index)
            *index = free;
        LOGI("account %d added: %@", free, config.id);
        d->applyKeepAlive();
        result = Status::Success;
        // The message subscription normally starts after a successful registration. An account
        // without a registrar never gets there, so it starts here.
        if (config.registrarUri.isEmpty())
            d->startMwi(free);
        // The slot is filled and index written by now. If the first REGISTER fails, its status is
        // returned but the account stays.
        if (config.registerOnAdd)
            result = d->startRegistration(free);
    });
    return result;
}

Status Endpoint::modifyAccount(int index, const AccountConfig& config)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        UriParts id;
        result = checkAccount(config, &id);
        if (!ok(result))
            return;
        AccountSlot& slot = d->accounts[index];
        // Must be worked out before slot.cfg is overwritten. The in-place branch leaves the
        // refresher and the binding at the registrar untouched.
        const bool moves = bindingChanged(slot.cfg, config);
        if (!moves) {
            // A subscription to another mailbox starts anew.
            if (slot.cfg.mwiUri != config.mwiUri)
                d->stopMwi(index);
            slot.cfg = config;
            // sendRegister gave the refresher the old retry interval, so a live one has to be told
            // the new value.
            if (slot.refresher && config.regRetryIntervalSec > 0)
                belle_sip_refresher_set_retry_after(slot.refresher, config.regRetryIntervalSec * 1000);
            d->applyKeepAlive();
            d->followMwiSetting(index);
            LOGI("account %d changed in place", index);
            result = Status::Success;
            return;
        }
        // Read before retireBinding, which takes the refresher out of the slot. An account that
        // was not registered stays so; its new configuration is used at the next registration.
        const bool wasRegistered = slot.refresher && !slot.unregistering;
        const quint64 serial = slot.serial;
        auto registerAgain = [impl = d.get(), index, serial] {
            if (!impl->validIndex(index) || impl->accounts[index].serial != serial || impl->destroyed)
                return;
            if (!ok(impl->startRegistration(index)))
                LOGE("account %d: REGISTER of the changed account did not go out", index);
        };
        // The subscription follows the new binding once it is registered.
        d->stopMwi(index);
        // The new binding goes to the registrar only after the old one is gone from it.
        const bool waits = d->retireBinding(slot, registerAgain);
        d->letGoBindingFor(slot, config);
        slot.cfg = config;
        slot.user = id.user;
        slot.domain = id.host;
        // The public address was learnt for the old binding and may not hold on the way to the new
        // registrar. The next answer can set it again.
        slot.publicAddress = {};
        if (!config.registerFromTag.isEmpty())
            slot.fromTag = d->markedTag(config.registerFromTag);
        d->applyKeepAlive();
        if (config.registrarUri.isEmpty())
            d->startMwi(index);
        LOGI("account %d changed: %@", index, config.id);
        // If an unregistration is out, registerAgain follows it and Success only means that the
        // change was accepted. If there was nothing to wait for, the new REGISTER goes out now and
        // its status is returned.
        result = wasRegistered && !waits ? d->startRegistration(index) : Status::Success;
    });
    return result;
}

Status Endpoint::removeAccount(int index)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        // The subscription ends first, while the account's data is still there. Next the binding
        // is retired, so that letGoBinding can pass the Call-ID's key to the unregistration, and
        // the slot is emptied last. The unregistration finishes on its own from the retired list.
        d->stopMwi(index);
        AccountSlot& slot = d->accounts[index];
        d->retireBinding(slot);
        d->releaseRefresher(slot);
        d->letGoBinding(slot);
        slot = AccountSlot{};
        if (d->defaultAccount == index)
            d->defaultAccount = -1;
        d->applyKeepAlive();
        LOGI("account %d removed", index);
        result = Status::Success;
    });
    return result;
}

Status Endpoint::setDefaultAccount(int index)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        // -1 is accepted and clears the default; any other index must belong to an account in use.
        if (index == -1 || d->validIndex(index)) {
            d->defaultAccount = index;
            result = Status::Success;
        }
    });
    return result;
}

int Endpoint::defaultAccount() const
{
    int result = -1;
    d->loop.tryCall([&] { result = d->defaultAccount; });
    return result;
}

bool Endpoint::isValidAccount(int index) const
{
    bool result = false;
    d->loop.tryCall([&] { result = d->validIndex(index); });
    return result;
}

std::vector<int> Endpoint::accounts() const
{
    std::vector<int> result;
    d->loop.tryCall([&] {
        // Indexes are slot numbers and stay the same while an account lives, so the list can have
        // gaps: with slots 0 and 2 in use it gives 0 and 2.
        for (int i = 0; i < int(d->accounts.size()); ++i)
            if (d->accounts[i].used)
                result.push_back(i);
    });
    return result;
}

AccountInfo Endpoint::accountInfo(int index) const
{
    // An unknown index gives back the untouched default AccountInfo.
    AccountInfo info;
    d->loop.tryCall([&] {
        if (!d->validIndex(index))
            return;
        const AccountSlot& slot = d->accounts[index];
        info.index = index;
        info.id = slot.cfg.id;
        info.isDefault = d->defaultAccount == index;
        // True as soon as a refresher exists, so also while the first REGISTER or an
        // unregistration is unanswered. statusCode and expires tell whether the binding is in
        // place.
        info.hasRegistration = slot.refresher != nullptr;
        info.statusCode = slot.statusCode;
        info.reason = slot.reason;
        info.expires = slot.expires;
        info.registerFromTag = slot.fromTag;
        info.contactToken = slot.contactToken;
        if (slot.publicAddress.isSet())
            info.contactAddress = slot.publicAddress.host + QLatin1Char(':') + QString::number(slot.publicAddress.port);
        // refreshAtMs is 0 while no refresh is planned, for example while a REGISTER is in flight;
        // the field then keeps its default.
        if (slot.refreshAtMs > 0)
            info.secondsToRefresh = int((slot.refreshAtMs - QDateTime::currentMSecsSinceEpoch()) / 1000);
    });
    return info;
}

Status Endpoint::setRegistration(int index, RegistrationAction action)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index) || d->destroyed) {
            LOGE("registerAcc acc %d is invalid", index);
            return;
        }
        // Stops the subscription before the binding goes, so that it does not outlive the
        // registration it was started for.
        if (action == RegistrationAction::Unregister)
            d->stopMwi(index);
        // Success means that the request was accepted for sending, or that there was nothing to
        // unregister. The registrar's decision arrives through onRegistrationState.
        result = action == RegistrationAction::Renew ? d->startRegistration(index) : d->stopRegistration(index, true);
    });
    return result;
}

Status Endpoint::dropRegistration(int index)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        // Forgets the registration without telling the registrar, where the binding stays until it
        // expires. The account, its Call-ID and its CSeq remain, so a later Renew builds a new
        // REGISTER that continues the sequence.
        d->releaseRefresher(d->accounts[index]);
        result = Status::Success;
    });
    return result;
}

int Endpoint::accountForIncoming(const QString& toUri) const
{
    int result = -1;
    d->loop.tryCall([&] { result = d->accountForUri(toUri); });
    return result;
}

} // namespace stack

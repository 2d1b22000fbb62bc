/*
 * Runs a SIP endpoint on belle-sip: its setup and shutdown, its transports and hooks, and the
 * routing of incoming requests and transaction events. Work on the shared tables goes through the
 * endpoint's loop, where belle-sip's callbacks arrive too. Free functions turn belle-sip messages
 * into plain Qt values; routing offers a request to subscriptions, hooks, calls and handlers in a
 * fixed order, and the first taker answers. Closing runs in stages: end what is active, let the
 * events drain, release the registrations, stop the loop.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/StackLog.h"

#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stack {

QString headerValue(const HeaderList& headers, const QString& name)
{
    // The first match wins, so a repeated header gives its topmost value. A missing header and an
    // empty one both come back as an empty string.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString serverAssertedIdentity(const IncomingContent& request)
{
    // Any sender can write this header, so it counts only when the request came from the account's
    // own server. onRequest sets that flag after describe(); a request straight from describe()
    // doesn't have it decided yet.
    if (!request.fromAccountServer)
        return {};
    return headerValue(request.headers, QStringLiteral("P-Asserted-Identity"))
        .section(QLatin1Char(','), 0, 0)
        .trimmed();
}

QString transportName(TransportType type)
{
    switch (type) {
    case TransportType::Udp: return QStringLiteral("UDP");
    case TransportType::Tcp: return QStringLiteral("TCP");
    case TransportType::Tls: return QStringLiteral("TLS");
    }
    return {};
}

// Refreshes five seconds early: 3600 gives 3595. A lifetime of 5 or less is returned as it is,
// since subtracting would leave a delay of zero or less.
int defaultRefreshDelay(int expiresSec) { return expiresSec > 5 ? expiresSec - 5 : expiresSec; }

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

QString unbracketed(const QString& uri)
{
    QString u = uri.trimmed();
    // Only a pair that encloses the whole text is removed. With parameters after the closing
    // bracket the text doesn't end in ">" and stays as it is.
    if (u.startsWith(QLatin1Char('<')) && u.endsWith(QLatin1Char('>')))
        u = u.mid(1, u.size() - 2);
    return u;
}

QString randomToken(int length)
{
    // One byte more than asked for: belle-sip ends the token with a zero byte inside the given
    // size, and fromLatin1 stops there, which leaves length characters.
    QByteArray buffer(length + 1, '\0');
    belle_sip_random_token(buffer.data(), buffer.size());
    return QString::fromLatin1(buffer.constData());
}

// belle-sip splits a multipart body into parts as it arrives and keeps no text of it: the text
// is put together again from the parts.
QByteArray multipartBodyOf(belle_sip_message_t* message, belle_sip_multipart_body_handler_t* handler)
{
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    const char* boundary = type ? belle_sip_parameters_get_parameter(BELLE_SIP_PARAMETERS(type), "boundary") : nullptr;
    QByteArray delimiter = boundary ? QByteArray(boundary) : QByteArray();
    // The parameter may be quoted in the header, while the delimiter lines in the body carry the
    // bare value.
    if (delimiter.size() >= 2 && delimiter.startsWith('"') && delimiter.endsWith('"'))
        delimiter = delimiter.mid(1, delimiter.size() - 2);
    // Without a boundary the parts can't be separated again, so the body counts as empty.
    if (delimiter.isEmpty())
        return {};
    QByteArray out;
    for (const belle_sip_list_t* it = belle_sip_multipart_body_handler_get_parts(handler); it; it = it->next) {
        auto* part = static_cast<belle_sip_body_handler_t*>(it->data);
        out += "--" + delimiter + "\r\n";
        for (const belle_sip_list_t* h = belle_sip_body_handler_get_headers(part); h; h = h->next) {
            char* rendered = belle_sip_object_to_string(h->data);
            out += QByteArray(rendered) + "\r\n";
            belle_sip_free(rendered);
        }
        out += "\r\n";
        // Only a part held in memory has bytes to copy. Any other kind of part still gets its
        // delimiter, headers and blank line, with nothing after them.
        if (BELLE_SIP_IS_INSTANCE_OF(part, belle_sip_memory_body_handler_t)) {
            auto* memory = BELLE_SIP_MEMORY_BODY_HANDLER(part);
            const void* data = belle_sip_memory_body_handler_get_buffer(memory);
            if (data)
                out += QByteArray(static_cast<const char*>(data), qsizetype(belle_sip_body_handler_get_size(part)));
        }
        out += "\r\n";
    }
    // The closing delimiter has two more dashes at its end. For the boundary "b" the text runs
    // "--b", the part, then "--b--".
    return out + "--" + delimiter + "--\r\n";
}

QByteArray bodyOf(belle_sip_message_t* message)
{
    // belle-sip's own text of a multipart body it could not split crashes: never asked for.
    belle_sip_body_handler_t* handler = belle_sip_message_get_body_handler(message);
    if (handler && BELLE_SIP_IS_INSTANCE_OF(handler, belle_sip_multipart_body_handler_t))
        return multipartBodyOf(message, BELLE_SIP_MULTIPART_BODY_HANDLER(handler));
    // The length comes from belle-sip and not from the text's terminator, so a body with zero
    // bytes inside is kept whole.
    const char* body = belle_sip_message_get_body(message);
    return body ? QByteArray(body, int(belle_sip_message_get_body_size(message))) : QByteArray();
}

QList<ContactParameter> contactParametersOf(const QStringList& tags)
{
    QList<ContactParameter> params;
    for (const QString& tag : tags) {
        // "name=value;flag": a quoted value may hold ";".
        qsizetype start = 0;
        bool quoted = false;
        // Runs one step past the end, so that the last piece is closed like the others; this is
        // why both reads of tag[i] check i first. The tag a="x;y";b gives a with the value "x;y",
        // quotes included, and b with an empty value.
        for (qsizetype i = 0; i <= tag.size(); ++i) {
            if (i < tag.size() && tag[i] == QLatin1Char('"'))
                quoted = !quoted;
            if (i < tag.size() && (quoted || tag[i] != QLatin1Char(';')))
                continue;
            const QString piece = tag.mid(start, i - start).trimmed();
            start = i + 1;
            if (piece.isEmpty())
                continue;
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            params.append({eq < 0 ? piece : piece.left(eq), eq < 0 ? QString() : piece.mid(eq + 1)});
        }
    }
    return params;
}

// belle-sip keeps one value per parameter name: a repeated name rides in the first one's value,
// which it writes out as it is.
void addContactTags(belle_sip_header_contact_t* contact, const QStringList& tags)
{
    QList<QPair<QString, QString>> merged;
    for (const ContactParameter& p : contactParametersOf(tags)) {
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == p.name; });
        if (it == merged.end()) {
            merged.append({p.name, p.value});
            continue;
        }
        // Skips a value equal to everything kept so far under that name. A name first seen without
        // a value stays a plain flag, whatever values follow.
        if (it->second == p.value || it->second.isEmpty())
            continue;
        // The tags "a=1" and "a=2" leave one entry a with the value "1;a=2", which is written out
        // as a=1;a=2.
        it->second += QLatin1Char(';') + (p.value.isEmpty() ? p.name : p.name + QLatin1Char('=') + p.value);
    }
    for (const auto& [name, value] : merged)
        belle_sip_parameters_set_parameter(BELLE_SIP_PARAMETERS(contact), name.toUtf8().constData(),
                                           value.isEmpty() ? nullptr : value.toUtf8().constData());
}

HeaderList headersOf(belle_sip_message_t* message)
{
    HeaderList result;
    belle_sip_list_t* all = belle_sip_message_get_all_headers(message);
    for (belle_sip_list_t* it = all; it; it = it->next) {
        auto* header = static_cast<belle_sip_header_t*>(it->data);
        char* rendered = belle_sip_object_to_string(header);
        QString line = QString::fromUtf8(rendered);
        belle_sip_free(rendered);
        int colon = line.indexOf(QLatin1Char(':'));
        // The name comes from belle-sip and the value from the rendered line, behind its first
        // colon. Colons inside the value, as in a SIP URI, are therefore kept.
        result.append({text(belle_sip_header_get_name(header)), colon < 0 ? QString() : line.mid(colon + 1).trimmed()});
    }
    // Frees the list only; the headers in it still belong to the message.
    belle_sip_list_free(all);
    return result;
}

static QString addressText(belle_sip_header_address_t* address)
{
    if (!address)
        return {};
    char* rendered = belle_sip_object_to_string(address);
    QString result = QString::fromUtf8(rendered);
    belle_sip_free(rendered);
    // A From/To/Contact header renders with its name; the address is what follows.
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(address, belle_sip_header_t)) {
        // The text before the first colon is a header name only if it has no space and no "<". In
        // "From: <sip:..." it is "From" and gets cut off; in "<sip:..." it is "<sip", so the colon
        // of the URI is left alone.
        const int colon = result.indexOf(QLatin1Char(':'));
        if (colon > 0 && !result.left(colon).contains(QLatin1Char(' '))
            && !result.left(colon).contains(QLatin1Char('<')))
            result = result.mid(colon + 1).trimmed();
    }
    return result;
}

// Copies what the handlers need into Qt values, so the result doesn't depend on the belle-sip
// request staying alive. The account and fromAccountServer are left for onRequest to fill in.
// Rendering and copying the whole message has its cost, so the result is best passed on rather
// than made again.
IncomingRequest describe(belle_sip_request_t* request)
{
    IncomingRequest in;
    auto* message = BELLE_SIP_MESSAGE(request);
    in.method = text(belle_sip_request_get_method(request));
    // A tel:, urn: or other absolute URI has no SIP URI object.
    belle_sip_object_t* uriObject = BELLE_SIP_OBJECT(belle_sip_request_get_uri(request));
    if (!uriObject)
        uriObject = BELLE_SIP_OBJECT(belle_sip_request_get_absolute_uri(request));
    if (uriObject) {
        char* uri = belle_sip_object_to_string(uriObject);
        in.requestUri = text(uri);
        belle_sip_free(uri);
    }
    auto* from = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    auto* callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    auto* contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t);
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    if (from) {
        in.from = addressText(BELLE_SIP_HEADER_ADDRESS(from));
        in.fromTag = text(belle_sip_header_from_get_tag(from));
    }
    if (to) {
        in.to = addressText(BELLE_SIP_HEADER_ADDRESS(to));
        in.toTag = text(belle_sip_header_to_get_tag(to));
    }
    if (callId)
        in.callId = text(belle_sip_header_call_id_get_call_id(callId));
    if (contact)
        in.contact = addressText(BELLE_SIP_HEADER_ADDRESS(contact));
    if (type)
        in.contentType = text(belle_sip_header_content_type_get_type(type)) + QLatin1Char('/')
            + text(belle_sip_header_content_type_get_subtype(type));
    in.body = bodyOf(message);
    in.headers = headersOf(message);
    char* raw = belle_sip_message_to_string(message);
    in.raw = QByteArray(raw);
    belle_sip_free(raw);
    // belle-sip writes the headers only.
    if (!in.body.isEmpty() && !in.raw.endsWith(in.body))
        in.raw += in.body;
    // A To tag alone decides this; whether we still know the dialog isn't asked. routeRequest uses
    // it to answer 481 to requests for dialogs that are gone.
    in.inDialog = !in.toTag.isEmpty();
    in.source = messageSource(message);
    if (auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        in.cseq = belle_sip_header_cseq_get_seq_number(cseq);
    return in;
}

// Replaces credentials with "***" before text reaches a log. A whole Authorization or
// Proxy-Authorization line loses its value, and name=value or name: value pairs with a
// password-like name keep the name only: "sip_password=abc;x=1" becomes "sip_password=***;x=1".
QString maskSecrets(const QString& input)
{
    // Never destroyed: media and sound threads of the stack still log while the process exits,
    // after the other statics are gone.
    static const auto* authLine
        = new QRegularExpression(QStringLiteral("^((?:Proxy-)?Authorization[ \\t]*:)[^\\r\\n]*"),
                                 QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    static const auto* secretValue = new QRegularExpression(
        // Keys are often compound (turnPassword, sip_password) and may be quoted.
        QStringLiteral("([\\w.-]*(?:password|passwd|pwd|secret)[\\w.-]*|\\bha1)(\"?[ \\t]*[=:][ \\t]*)"
                       "(\"[^\"]*\"|[^\\s;,&\"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Most lines name none of the words the patterns start from: those skip the two expressions.
    static constexpr QLatin1String kWords[] = {QLatin1String("authorization"), QLatin1String("pass"),
                                               QLatin1String("pwd"), QLatin1String("secret"), QLatin1String("ha1")};
    // A word added to the expressions needs its stem in kWords too, or lines holding only that
    // word return here unchanged. "pass" stands for both password and passwd.
    if (std::none_of(std::begin(kWords), std::end(kWords),
                     [&](QLatin1String word) { return input.contains(word, Qt::CaseInsensitive); }))
        return input;
    QString out = input;
    // The header lines go first: their values are replaced up to the end of the line, whatever the
    // second expression would have found in them.
    out.replace(*authLine, QStringLiteral("\\1 ***"));
    out.replace(*secretValue, QStringLiteral("\\1\\2***"));
    return out;
}

namespace {

// Method or status, Call-ID and CSeq: what tells one request from another, without the rendering
// and masking of the whole message.
QString summaryOf(belle_sip_message_t* message)
{
    // Gives a line such as "INVITE Call-ID x CSeq 2 INVITE" for a request, or one starting with
    // "200" for a response. Headers the message lacks are left out.
    QString line;
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t)) {
        line = text(belle_sip_request_get_method(BELLE_SIP_REQUEST(message)));
    } else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_response_t)) {
        auto* response = BELLE_SIP_RESPONSE(message);
        line = QString::number(belle_sip_response_get_status_code(response));
    }
    if (auto* callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t))
        line += QStringLiteral(" Call-ID ") + text(belle_sip_header_call_id_get_call_id(callId));
    if (auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        line += QStringLiteral(" CSeq ") + QString::number(belle_sip_header_cseq_get_seq_number(cseq))
            + QLatin1Char(' ') + text(belle_sip_header_cseq_get_method(cseq));
    return line;
}

} // namespace

void logMessage(const char* what, belle_sip_message_t* message)
{
    // Runs between a challenge and its answer, once per request in a burst: the whole message is
    // rendered and masked only where someone reads it.
    if (!sipMessageLogging())
        return;
    if (!wholeSipMessagesWanted()) {
        if (core::Log::levels() & core::LogInfo)
            LOGI("%s: %@", what, summaryOf(message));
        return;
    }
    char* raw = belle_sip_message_to_string(message);
    const QString masked = maskSecrets(QString::fromUtf8(raw));
    belle_sip_free(raw);
    // The application log gets either the whole text or the summary, by its settings. The stack's
    // own log gets the whole masked text in both cases.
    if (wholeSipMessagesInLog())
        LOGV("%s:\n%@", what, masked);
    else if (core::Log::levels() & core::LogInfo)
        LOGI("%s: %@", what, summaryOf(message));
    writeStackLine(core::LogVerbose, QString::fromLatin1(what) + QStringLiteral(":\n") + masked);
}

// --- log routing -----------------------------------------------------------------------------

static const char* internSender(const char* domain)
{
    // Never freed: the log's writer thread may still render a record naming one during exit.
    static auto* mutex = new std::mutex;
    static auto* names = new std::map<std::string, std::unique_ptr<std::string>>;
    std::lock_guard lock(*mutex);
    std::string key = domain ? domain : "belle-sip";
    // One string per domain, handed out again on later calls. The string sits behind its own
    // pointer and no entry is removed, so the returned address stays valid while the map grows.
    auto& slot = (*names)[key];
    if (!slot)
        slot = std::make_unique<std::string>(key);
    return slot->c_str();
}

static void stackLogHandler(const char* domain, BctbxLogLevel level, const char* fmt, va_list args)
{
    int ours = core::LogVerbose;
    // Errors and anything more severe become LogError. Levels below a message, such as debug and
    // trace, keep the verbose default.
    if (level >= BCTBX_LOG_ERROR)
        ours = core::LogError;
    else if (level == BCTBX_LOG_WARNING)
        ours = core::LogWarning;
    else if (level == BCTBX_LOG_MESSAGE)
        ours = core::LogInfo;
    if (!stackLineWanted(ours))
        return;
    // belle-sip's channels write every message they send or read, whole, as one line, and a line
    // for each message's size: in a burst, formatting and masking those costs the stack's thread
    // more than parsing. Told apart by their format, before anything is formatted.
    if (ours >= core::LogInfo && fmt && std::strstr(fmt, "channel [") && std::strstr(fmt, "bytes")
        && !wholeSipMessagesWanted())
        return;
    // Longer lines are cut at 8191 bytes by vsnprintf, which also ends them with a zero byte.
    char buffer[8192];
    vsnprintf(buffer, sizeof buffer, fmt, args);
    // Looks at the finished line as well, because the words may come from the arguments and not
    // from the format.
    if (!sipMessageLogging() && std::strstr(buffer, "channel [") && std::strstr(buffer, " bytes"))
        return;
    const QString masked = maskSecrets(QString::fromUtf8(buffer));
    // The two logs choose for themselves: stackLineWanted() lets a line through to here, and the
    // application log's own levels are then checked again before it is written there.
    if (core::Log::levels() & ours)
        core::Log::write(ours, internSender(domain), "stack", 0, masked);
    writeStackLine(ours, masked);
}

// belle-sip's log handler is shared by the process while each endpoint's constructor calls this,
// so the once flag installs it a single time.
void routeStackLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        bctbx_set_log_handler(stackLogHandler);
        setStackLogLevel(stackLogLevel());
    });
}

// --- listener glue ---------------------------------------------------------------------------

// belle-sip reports a TCP or TLS listening point whose bind failed as made, with the port
// asked for: a fixed IPv4 port is tried here first, the way belle-sip binds it.
static bool streamPortFree(const QString& address, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    // True means "nothing speaks against it", not "tested". Port 0, an address that isn't IPv4 and
    // a failed socket call all pass, and creating the listening point decides then.
    if (port == 0 || inet_pton(AF_INET, address.toUtf8().constData(), &sa.sin_addr) != 1)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return true;
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Listens as well as binds: with SO_REUSEADDR set, a bind may succeed where the clash with
    // another socket shows only at listen.
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

// A datagram port that no other socket holds, or 0. The kernel's own pick for a socket with
// SO_REUSEADDR, which belle-sip sets, may be a port that another such socket already holds
// (another SIP program's, say); the answers meant for one of them then reach the other. A socket
// without it is only ever given a port that nobody holds.
static int exclusiveDatagramPort(const QString& address)
{
    // Zeroed storage leaves the port at 0, which asks the kernel to choose one. The same storage
    // then receives the bound address from getsockname, and the chosen port is read from it. An
    // address that is neither IPv4 nor IPv6 gives 0, as does any failed call.
    sockaddr_storage storage{};
    socklen_t length = 0;
    const QByteArray text = address.toUtf8();
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        return 0;
    }
    // SO_REUSEADDR must stay off on this socket: its absence is what makes the kernel pick a port
    // that nobody holds.
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        port = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                                  : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    ::close(fd);
    return port;
}

// The port a listening point is asked for: the configured one, or any, a datagram one no other
// socket holds.
static int listeningPort(TransportType type, int configured, const QString& address)
{
    // A configured 5060 is passed on as it is. A configured 0 over UDP becomes the port found
    // here, and 0 over TCP or TLS becomes belle-sip's random-port constant. If the UDP search
    // fails with 0, belle-sip chooses as well.
    const int port = configured == 0 && type == TransportType::Udp ? exclusiveDatagramPort(address) : configured;
    return port == 0 ? BELLE_SIP_LISTENING_POINT_RANDOM_PORT : port;
}

static Endpoint::Impl* implOf(void* ctx) { return static_cast<Endpoint::Impl*>(ctx); }

Endpoint::Impl::Impl(Endpoint* owner, const EndpointConfig& config)
    : self(owner)
    , cfg(config)
    , loop(QStringLiteral("SipStackThread"))
{
    // Between 1 and 8 accounts: a maximum of 0 gives 1, and 20 gives 8. The calls have a lower
    // bound of 1 only. Both tables get their size here, and account numbers are positions in the
    // first.
    accounts.resize(std::max(1, std::min(cfg.maxAccounts, 8)));
    calls.resize(size_t(std::max(1, cfg.maxCalls)));
    // The starting lists for answer() and answerOptions(); addCapability() extends them later.
    caps[QStringLiteral("Allow")] = cfg.allow;
    caps[QStringLiteral("Accept")] = cfg.accept;
}

Endpoint::Endpoint(const EndpointConfig& config)
    : d(std::make_unique<Impl>(this, config))
{
    // Comes first, so that what belle-sip logs while the provider is made already passes through
    // our handler.
    routeStackLog();
    if (!messageCheckInPlace())
        LOGE("the checks of incoming messages are belle-sip's own: a message without Call-ID or a multipart body "
             "without boundary can end the process");
    if (!headerParsersInPlace())
        LOGW("belle-sip's parser reads every header of incoming messages: the stack takes fewer of them a second");
    // The provider and listener are made on the loop, the same place where their callbacks run and
    // where the cleanup below gives them back.
    d->loop.tryCall([this] {
        Impl* impl = d.get();
        impl->provider = belle_sip_stack_create_provider(impl->loop.sipStack(), nullptr);
        setThreadProvider(impl->provider);
        // Value-initialised, so a callback that isn't set below is null and not a stray pointer.
        belle_sip_listener_callbacks_t callbacks{};
        callbacks.process_request_event
            = [](void* ctx, const belle_sip_request_event_t* e) { implOf(ctx)->onRequest(e); };
        callbacks.process_response_event
            = [](void* ctx, const belle_sip_response_event_t* e) { implOf(ctx)->onResponse(e); };
        callbacks.process_timeout = [](void* ctx, const belle_sip_timeout_event_t* e) { implOf(ctx)->onTimeout(e); };
        callbacks.process_io_error = [](void* ctx, const belle_sip_io_error_event_t* e) { implOf(ctx)->onIoError(e); };
        callbacks.process_transaction_terminated = [](void* ctx, const belle_sip_transaction_terminated_event_t* e) {
            implOf(ctx)->onTransactionTerminated(e);
        };
        callbacks.process_auth_requested = [](void* ctx, belle_sip_auth_event_t* e) { implOf(ctx)->answerAuth(e); };
        callbacks.process_dialog_terminated = [](void*, const belle_sip_dialog_terminated_event_t*) {};
        // The context is the Impl and not the Endpoint. A deferred shutdown goes on with the Impl
        // after the Endpoint is gone, and events that arrive meanwhile still need a living target.
        impl->listener = belle_sip_listener_create_from_callbacks(&callbacks, impl);
        belle_sip_provider_add_sip_listener(impl->provider, impl->listener);
    });
    // Captures the bare Impl pointer, so the Impl has to outlive the loop's cleanup. Both ways
    // through the destructor call close(), which stops the loop, before the Impl is deleted.
    d->loop.setCleanup([impl = d.get()] {
        // belle-sip references go back here, on the stack thread, before the stack goes away.
        impl->freeEndedCalls();
        for (auto& c : impl->calls)
            if (c)
                c->dropSipRefs();
        if (impl->provider) {
            // Taken apart in the reverse of its making: the listening points and the listener
            // leave the provider before the provider's own reference goes. The pointers are then
            // cleared, so nothing later can reach released objects.
            for (auto& t : impl->transports)
                belle_sip_provider_remove_listening_point(impl->provider, t.second);
            belle_sip_provider_remove_sip_listener(impl->provider, impl->listener);
            belle_sip_object_unref(impl->listener);
            setThreadProvider(nullptr);
            belle_sip_object_unref(impl->provider);
            if (impl->userAgent)
                belle_sip_object_unref(impl->userAgent);
            impl->userAgent = nullptr;
            impl->provider = nullptr;
            impl->transports.clear();
        }
    });
    LOGI("stack endpoint created");
}

namespace {

// Endpoints deleted on their own thread finish their shutdown on one of these; the process
// waits for them when it ends.
struct DeferredShutdowns {
    std::mutex mutex;
    std::vector<std::thread> threads;
    ~DeferredShutdowns()
    {
        // The threads are moved out under the lock and joined without it, so that the lock isn't
        // held for as long as a shutdown takes.
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mutex);
            all.swap(threads);
        }
        for (auto& t : all)
            t.join();
    }
    void start(std::function<void()> fn)
    {
        std::lock_guard lock(mutex);
        threads.emplace_back(std::move(fn));
    }
};

DeferredShutdowns& deferredShutdowns()
{
    static DeferredShutdowns shutdowns;
    return shutdowns;
}

} // namespace

Endpoint::~Endpoint()
{
    // From any other thread the shutdown simply blocks here until the loop has stopped, and the
    // Impl goes with the unique_ptr afterwards.
    if (!d->onOwnThread()) {
        d->close(DestroyMode::SendUnregistrations);
        return;
    }
    // The stack thread cannot stop itself: the engine hears nothing more, and the shutdown runs on
    // a thread of its own once the current stack event is over.
    LOGE("stack endpoint deleted on the stack thread: its shutdown is deferred");
    // Both lines must come before the Impl is handed over. This Endpoint is gone as soon as the
    // destructor returns, while the Impl lives on in the other thread, so nothing may call back
    // through self.
    d->dropEngineCallbacks();
    d->self = nullptr;
    // release() passes ownership to the thread, which deletes the Impl itself once close() has
    // returned. Without it the unique_ptr would delete the Impl under the running stack event.
    deferredShutdowns().start([impl = d.release()] {
        impl->close(DestroyMode::SendUnregistrations);
        delete impl;
    });
}

Loop& Endpoint::loop() { return d->loop; }

EndpointConfig Endpoint::config() const { return d->cfg; }

Status Endpoint::start()
{
    // What the caller gets when the endpoint is already destroyed; only the end of the block below
    // turns it into Success.
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (d->destroyed)
            return;
        belle_sip_stack_t* s = d->loop.sipStack();
        // The fields stand in the order T1, T2, T3, T4; T3 is passed as 0.
        belle_sip_timer_config_t timers{d->cfg.timers.t1Ms, d->cfg.timers.t2Ms, 0, d->cfg.timers.t4Ms};
        belle_sip_stack_set_timer_config(s, &timers);
        // belle-sip's "transport time-out" bounds opening a connection, not a transaction: our
        // transaction time-out runs on timers of our own.
        if (d->cfg.timers.connectTimeoutMs > 0)
            belle_sip_stack_set_transport_timeout(s, d->cfg.timers.connectTimeoutMs);
        belle_sip_stack_enable_dns_srv(s, d->cfg.dnsSrv);
        if (!d->cfg.useSystemNameServers) {
            belle_sip_list_t* servers = nullptr;
            // At most the first four servers are used. The strings are allocated by
            // belle_sip_strdup, which is why belle_sip_free releases them along with the list.
            for (const QString& server : d->cfg.nameServers.mid(0, 4))
                servers = belle_sip_list_append(servers, belle_sip_strdup(server.toUtf8().constData()));
            belle_sip_stack_set_dns_servers(s, servers);
            belle_sip_list_free_with_data(servers, belle_sip_free);
        }
        belle_sip_provider_enable_rport(d->provider, d->cfg.rport);
        belle_sip_provider_enable_nat_helper(d->provider, d->cfg.natHelper);
        d->started = true;
        result = Status::Success;
        LOGI("stack started: user agent %@, T1 %d T2 %d T4 %d, transaction time-out %d ms", d->cfg.userAgent,
             d->cfg.timers.t1Ms, d->cfg.timers.t2Ms, d->cfg.timers.t4Ms, d->cfg.timers.transactionTimeoutMs);
    });
    return result;
}

bool Endpoint::isStarted() const
{
    bool result = false;
    d->loop.tryCall([&] { result = d->started && !d->destroyed; });
    return result;
}

// Ends everything the endpoint has going, on the loop and once only. Offline drops the local state
// without asking for farewells on the network; the other modes send final NOTIFYs and
// unregistrations. Answers to those arrive later, so close() keeps the loop running after this
// returns.
void Endpoint::Impl::shutdown(DestroyMode mode)
{
    if (destroyed)
        return;
    // Set before anything is taken down: from here on onRequest refuses new work, and start() and
    // createTransport() return InvalidOperation.
    destroyed = true;
    started = false;
    detachBridge();
    const bool network = mode != DestroyMode::Offline;
    endAllCalls(network);
    for (auto& [id, sub] : subscriptions)
        releaseSubscription(sub);
    subscriptions.clear();
    // The ids are copied first, because ending a subscription may change the map that is being
    // walked.
    std::vector<int> incoming;
    for (auto& [id, sub] : serverSubscriptions)
        incoming.push_back(id);
    for (int id : incoming) {
        if (network)
            if (!ok(sendNotify(id, QStringLiteral("terminated"), {}, {}, QStringLiteral("noresource"))))
                LOGW("subscription %d: the final NOTIFY did not go out", id);
        endServerSubscription(id, false);
    }
    // Only the refresh timers are stopped; no request is sent to withdraw the publications.
    for (auto& [id, pub] : publications)
        loop.cancelTimer(pub.refreshTimer);
    publications.clear();
    for (int i = 0; i < int(accounts.size()); ++i)
        if (accounts[i].used)
            if (!ok(stopRegistration(i, network && accounts[i].statusCode >= 200 && accounts[i].statusCode < 300)))
                LOGW("account %d: the unregistration did not go out", i);
    // Collected first for the same reason as the subscriptions: finishing a message may change the
    // map. Messages already finished have had their result reported and are passed over.
    std::vector<quint64> pending;
    for (auto& [id, p] : pagers)
        if (!p.finished)
            pending.push_back(id);
    for (quint64 id : pending)
        finishPager(id, Delivery::NotDelivered, 503, QStringLiteral("Stack destroyed"));
    // Whatever the listener still keeps of them, the sender tries again later; the store knows
    // a message it already has.
    answerAllHeldMessages(503);
}

void Endpoint::destroy(DestroyMode mode)
{
    // close() has to wait for the loop and stop it, which the stack thread can't do to itself.
    // Unlike the destructor, which must go through with it, this refuses and leaves the endpoint
    // running.
    if (d->onOwnThread()) {
        LOGE("stack endpoint: destroy refused on the stack thread; destroy it from another thread");
        return;
    }
    d->close(mode);
}

void Endpoint::Impl::close(DestroyMode mode)
{
    // Makes a second close do nothing, so destroy() followed by the destructor shuts down once.
    // The mode given first is the one that counts.
    if (!loop.isRunning())
        return;
    loop.tryCall([&] { shutdown(mode); });
    // What the shutdown reported, and the requests that went through the outgoing hook.
    (void)events.waitIdle();
    loop.tryCall([] {});
    if (mode == DestroyMode::AwaitUnregistrations) {
        // Give the unregistrations their answers.
        for (int i = 0; i < 20; ++i) {
            // At most 20 rounds with 100 ms of sleep, so about two seconds. It ends sooner when no
            // retired registration is left and no used account is still unregistering. The sleep
            // is on the caller's thread, which leaves the loop free to receive the answers.
            bool waiting = false;
            loop.tryCall([&] {
                waiting = !retired.empty();
                for (auto& a : accounts)
                    waiting = waiting || (a.used && a.refresher && a.unregistering);
            });
            if (!waiting)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The registrations are released on the loop while it still runs; after stop() nothing can be
    // run there any more.
    loop.tryCall([&] {
        for (auto& a : accounts)
            if (a.used) {
                releaseRefresher(a);
                letGoBinding(a);
            }
        releaseRetired();
    });
    loop.stop();
    LOGI("stack endpoint destroyed");
}

// --- transports ------------------------------------------------------------------------------

Status Endpoint::createTransport(TransportType type, const TransportConfig& config, TransportInfo* info)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (d->destroyed)
            return;
        const QString name = transportName(type);
        const QString address = config.boundAddress.isEmpty() ? QStringLiteral("0.0.0.0") : config.boundAddress;
        // 0 is within the range and asks for any free port.
        if (config.port < 0 || config.port > 65535) {
            LOGE("%@ transport: port %d out of range", name, config.port);
            result = Status::InvalidArgument;
            return;
        }
        // UDP isn't tried here: a fixed UDP port goes straight to belle-sip, and an open one is
        // searched for in listeningPort().
        if (type != TransportType::Udp && !streamPortFree(address, config.port)) {
            LOGE("failed to create transport %@ on %@:%d: the port is in use", name, address, config.port);
            result = Status::Busy;
            return;
        }
        // This is the stack's default and not a property of one listening point, so it must be set
        // before the point is created. A negative value leaves the default as the last transport
        // set it.
        if (config.dscp >= 0)
            belle_sip_stack_set_default_dscp(d->loop.sipStack(), config.dscp);
        belle_sip_listening_point_t* lp = belle_sip_stack_create_listening_point(
            d->loop.sipStack(), address.toUtf8().constData(), listeningPort(type, config.port, address),
            name.toUtf8().constData());
        if (lp && belle_sip_listening_point_get_port(lp) <= 0) {
            // belle-sip keeps a listening point whose socket could not be bound.
            belle_sip_object_unref(lp);
            lp = nullptr;
        }
        if (!lp) {
            LOGE("failed to create transport %@ on %@:%d", name, address, config.port);
            result = Status::Unknown;
            return;
        }
        if (type == TransportType::Tls) {
            belle_tls_crypto_config_t* crypto = belle_tls_crypto_config_new();
            if (!config.rootCaFile.isEmpty())
                belle_tls_crypto_config_set_root_ca(crypto, config.rootCaFile.toUtf8().constData());
            // Without verifyServer any certificate problem is accepted, whatever verifyHostName
            // says. With verifyServer but not verifyHostName only a name mismatch is. With both
            // set there are no exceptions.
            int exceptions = BELLE_TLS_VERIFY_NONE;
            if (!config.verifyServer)
                exceptions = BELLE_TLS_VERIFY_ANY_REASON;
            else if (!config.verifyHostName)
                exceptions = BELLE_TLS_VERIFY_CN_MISMATCH;
            belle_tls_crypto_config_set_verify_exceptions(crypto, exceptions);
            belle_sip_tls_listening_point_set_crypto_config(BELLE_SIP_TLS_LISTENING_POINT(lp), crypto);
            // Gives back our own reference; the listening point keeps the configuration it was
            // given.
            belle_sip_object_unref(crypto);
        }
        if (belle_sip_provider_add_listening_point(d->provider, lp) != 0) {
            LOGE("failed to create transport %@: provider refused it", name);
            belle_sip_object_unref(lp);
            result = Status::Unknown;
            return;
        }
        TransportInfo t;
        t.id = d->nextTransportId++;
        t.type = type;
        // Address and port are read back from the listening point, because with a configured port
        // of 0 only it knows which port was taken.
        t.address = text(belle_sip_listening_point_get_ip_address(lp));
        t.port = belle_sip_listening_point_get_port(lp);
        t.publicAddress = config.publicAddress.trimmed();
        d->transports.emplace_back(t, lp);
        // Called after the new transport has joined the list, so that the settings reach it too.
        d->applyKeepAlive();
        d->transportConfigs[t.id] = config;
        // Written only on success; after a failure the caller's TransportInfo is untouched.
        if (info)
            *info = t;
        LOGI("transport %@ %d on %@:%d%@", name, t.id, t.address, t.port,
             config.publicAddress.isEmpty() ? QString() : QStringLiteral(" public ") + config.publicAddress);
        result = Status::Success;
    });
    return result;
}

std::vector<TransportInfo> Endpoint::transports() const
{
    std::vector<TransportInfo> result;
    d->loop.tryCall([&] {
        for (auto& t : d->transports)
            result.push_back(t.first);
    });
    return result;
}

// --- hooks and handlers ----------------------------------------------------------------------

void Endpoint::setListener(EndpointListener* listener)
{
    // No notification starts with the old listener from here on; one already running is waited
    // for, so the old listener may go once this returns.
    d->endpointListener = listener;
    if (!d->events.waitIdle())
        LOGE("stack endpoint: listener changed during a long callback; the old one may still be in use");
}

void Endpoint::addRequestHook(RequestHook* hook)
{
    d->loop.tryCall([&] {
        // Null and already registered hooks are ignored. The others are kept in the order added,
        // which is the order routeRequest asks them in.
        if (hook && std::find(d->hooks.begin(), d->hooks.end(), hook) == d->hooks.end())
            d->hooks.push_back(hook);
    });
}

void Endpoint::removeRequestHook(RequestHook* hook)
{
    d->loop.tryCall([&] { d->hooks.erase(std::remove(d->hooks.begin(), d->hooks.end(), hook), d->hooks.end()); });
}

void Endpoint::setSubscribeHandler(const QString& event, SubscribeHandler handler)
{
    d->loop.tryCall([&] {
        // An empty handler removes the entry. Event names are stored in lower case, so lookups
        // have to lower theirs as well.
        if (handler)
            d->subscribeHandlers[event.toLower()] = std::move(handler);
        else
            d->subscribeHandlers.erase(event.toLower());
    });
}

void Endpoint::setMethodHandler(const QString& method, MethodHandler handler)
{
    d->loop.tryCall([&] {
        // Stored in upper case, while routeRequest looks up the method exactly as it arrived. The
        // code the handler returns becomes the answer's status.
        if (handler)
            d->handlers[method.toUpper()] = std::move(handler);
        else
            d->handlers.erase(method.toUpper());
    });
}

void Endpoint::setOutgoingRequestHook(OutgoingRequestHook hook)
{
    d->loop.tryCall([&] { d->outgoingHook = std::move(hook); });
}

Status Endpoint::closeRegistrationConnection(int index)
{
    // Kept for an index that names no account. An account on UDP gives Success although nothing is
    // closed.
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        const TransportType type = d->accountTransport(d->accounts[index].cfg);
        result = Status::Success;
        if (type == TransportType::Udp) {
            LOGI("account %d registers over UDP: no connection to close", index);
            return;
        }
        // belle-sip offers no way to one connection alone: every connection of that transport
        // goes, which a network change asks for anyway.
        for (auto& [info, lp] : d->transports) {
            if (info.type != type)
                continue;
            LOGI("account %d: closing %d %@ connection(s) of transport %d", index,
                 belle_sip_listening_point_get_channel_count(lp), transportName(type), info.id);
            belle_sip_listening_point_clean_channels(lp);
        }
    });
    return result;
}

// A sips URI or transport=tls gives TLS, and transport=tcp gives TCP. Everything else is UDP,
// including a null URI, a missing parameter and an unknown one.
TransportType transportOf(belle_sip_uri_t* uri)
{
    const QString param = text(uri ? belle_sip_uri_get_transport_param(uri) : nullptr);
    if ((uri && belle_sip_uri_is_secure(uri)) || param.compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0)
        return TransportType::Tls;
    return param.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0 ? TransportType::Tcp : TransportType::Udp;
}

namespace {

// "host" or "host:port" (an IPv6 host in brackets); port 0 when none is given.
std::pair<QString, int> splitHostPort(const QString& address)
{
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = address.startsWith(QLatin1Char('['));
    // Three cases have no port: no colon at all, a bracketed host whose last colon lies inside the
    // brackets, and a bare IPv6 host, known by having more than one colon.
    if (colon < 0 || (bracketed && colon < address.indexOf(QLatin1Char(']'))) || (!bracketed && address.count(':') > 1))
        return {address, 0};
    bool isNumber = false;
    const int port = address.mid(colon + 1).toInt(&isNumber);
    // "a:5070" gives "a" and 5070. In "a:x" the end isn't a number, so the whole text is taken as
    // the host with port 0. Brackets stay on the host; the caller takes them off.
    return isNumber ? std::pair{address.left(colon), port} : std::pair{address, 0};
}

} // namespace

// A transport with a configured public address names it in our automatic Contacts. The Via is
// belle-sip's to write: the channel sets its sent-by when the request goes out.
void Endpoint::Impl::applyPublicAddress(belle_sip_request_t* request)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    // The request goes to the first Route if there is one, else to the request URI. The transport
    // of that next hop decides whose public address applies, not the transport of the final
    // target.
    belle_sip_uri_t* next = belle_sip_request_get_uri(request);
    if (auto* route = belle_sip_message_get_header_by_type(message, belle_sip_header_route_t))
        next = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(route));
    const TransportType type = transportOf(next);
    const auto found = std::find_if(transports.begin(), transports.end(), [&](const auto& t) {
        return t.first.type == type && !t.first.publicAddress.isEmpty();
    });
    if (found == transports.end())
        return;
    auto [host, port] = splitHostPort(found->first.publicAddress);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // A public address without a port takes the local one: "sip.example" on a transport at 5060
    // gives sip.example and 5060.
    if (port == 0)
        port = found->first.port;
    const QByteArray hostText = host.toUtf8();
    auto* contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t);
    // Only a Contact that belle-sip fills in by itself is changed; one with an address chosen by a
    // caller stays as it is.
    if (contact && belle_sip_header_contact_get_automatic(contact)) {
        belle_sip_uri_t* uri = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact));
        if (!uri)
            return;
        // Without this belle-sip would write its own address over ours when the request goes out.
        belle_sip_header_contact_set_automatic(contact, 0);
        belle_sip_uri_set_host(uri, hostText.constData());
        belle_sip_uri_set_port(uri, port);
        // UDP is what a URI without the parameter means, so only TCP and TLS are named.
        if (type != TransportType::Udp)
            belle_sip_uri_set_transport_param(uri, transportName(type).toLower().toUtf8().constData());
    }
}

void Endpoint::Impl::applyHeaderChange(belle_sip_request_t* request, const HeaderList& before, const HeaderList& after)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto valuesOf = [](const HeaderList& list, const QString& name) {
        QStringList values;
        for (const auto& h : list)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                values.append(h.second);
        return values;
    };
    // A header whose values the hook changed is written anew, not added beside the old one.
    QStringList names;
    // Takes names from both lists, so that headers the hook removed and headers it added are both
    // looked at. Names that differ only in case count as one.
    for (const HeaderList* list : {&before, static_cast<const HeaderList*>(&after)})
        for (const auto& h : *list)
            if (!names.contains(h.first, Qt::CaseInsensitive))
                names.append(h.first);
    for (const QString& name : names) {
        const QStringList now = valuesOf(after, name);
        // Values are compared as ordered lists. X with "1" before and "1", "2" after is removed
        // and written twice; the same values in another order are rewritten too. A header missing
        // from after ends with no values, so only the removal happens.
        if (now == valuesOf(before, name))
            continue;
        const QByteArray utf8Name = name.toUtf8();
        belle_sip_message_remove_header(message, utf8Name.constData());
        for (const QString& value : now) {
            // Parsing gives belle-sip's typed header where it knows the name, which later lookups
            // by type need. A value it can't parse still goes out as a plain header.
            belle_sip_header_t* header
                = belle_sip_header_parse((name + QStringLiteral(": ") + value).toUtf8().constData());
            if (!header)
                header = belle_sip_header_create(utf8Name.constData(), value.toUtf8().constData());
            belle_sip_message_add_header(message, header);
        }
    }
}

void Endpoint::addCapability(const QString& header, const QString& value)
{
    d->loop.tryCall([&] {
        // An unknown header name starts a new list. answerOptions() writes only Allow, Accept and
        // Supported, so values under other names are kept for capabilities() but don't appear
        // there.
        QStringList& list = d->caps[header];
        if (!list.contains(value))
            list.append(value);
    });
}

void Endpoint::setOptionsFeatureTags(std::function<QStringList(const IncomingRequest&)> source)
{
    // While a source is set it replaces the tags of addFeatureTag() in OPTIONS answers; an empty
    // function brings those back.
    d->loop.tryCall([&] { d->optionsTags = std::move(source); });
}

// Takes effect at once, without a trip through the loop. OPTIONS is answered 480 from then on, so
// that a server's check sees us as unavailable, while other requests are still routed.
void Endpoint::setShuttingDown(bool shuttingDown) { d->shuttingDown = shuttingDown; }

void Endpoint::addFeatureTag(const QString& tag)
{
    d->loop.tryCall([&] {
        if (!d->featureTags.contains(tag))
            d->featureTags.append(tag);
    });
}

QStringList Endpoint::capabilities(const QString& header) const
{
    QStringList result;
    d->loop.tryCall([&] { result = d->caps[header]; });
    return result;
}

QString Endpoint::uniqueString() const { return randomToken(24); }

// --- incoming requests -----------------------------------------------------------------------

belle_sip_header_t* Endpoint::Impl::userAgentHeader()
{
    // Parsing the value costs as much as the rest of a 200 to a MESSAGE: done once, then copied.
    if (!userAgent) {
        userAgent = belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData());
        if (!userAgent)
            return nullptr;
        // belle-sip may free a new object that nobody has referenced once the current loop
        // iteration ends. This reference keeps the cached header; the constructor's cleanup gives
        // it back.
        belle_sip_object_ref(userAgent);
    }
    return BELLE_SIP_HEADER(belle_sip_object_clone(BELLE_SIP_OBJECT(userAgent)));
}

void Endpoint::Impl::answer(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, int code)
{
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, code);
    auto* to = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(response), belle_sip_header_to_t);
    // A final answer needs a To tag, and a 100 doesn't. Requests inside a dialog bring their tag
    // along, and that one must stay.
    if (to && !belle_sip_header_to_get_tag(to) && code > 100)
        belle_sip_header_to_set_tag(to, randomToken(10).toUtf8().constData());
    if (code == 405) {
        belle_sip_message_add_header(
            BELLE_SIP_MESSAGE(response),
            BELLE_SIP_HEADER(belle_sip_header_allow_create(
                caps[QStringLiteral("Allow")].join(QStringLiteral(", ")).toUtf8().constData())));
    }
    // What we take instead (RFC 3261 21.4.13).
    if (code == 415 && !caps[QStringLiteral("Accept")].isEmpty())
        belle_sip_message_add_header(
            BELLE_SIP_MESSAGE(response),
            belle_sip_header_create("Accept",
                                    caps[QStringLiteral("Accept")].join(QStringLiteral(", ")).toUtf8().constData()));
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response), userAgentHeader());
    // Without a transaction the answer goes out statelessly through the provider. onRequest uses
    // that while shutting down, where it answers before any server transaction is made.
    if (tx)
        belle_sip_server_transaction_send_response(tx, response);
    else
        belle_sip_provider_send_response(provider, response);
}

void Endpoint::Impl::answerOptions(belle_sip_request_t* request, belle_sip_server_transaction_t* tx)
{
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    auto* message = BELLE_SIP_MESSAGE(response);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    if (to && !belle_sip_header_to_get_tag(to))
        belle_sip_header_to_set_tag(to, randomToken(10).toUtf8().constData());
    for (const char* name : {"Allow", "Accept", "Supported"}) {
        QStringList values = caps[QString::fromLatin1(name)];
        if (!values.isEmpty())
            belle_sip_message_add_header(
                message, belle_sip_header_create(name, values.join(QStringLiteral(", ")).toUtf8().constData()));
    }
    // The source is given the described request, so the tags can differ by who asks. With no tags
    // at all the answer carries no Contact.
    const QStringList tags = optionsTags ? optionsTags(describe(request)) : featureTags;
    if (!tags.isEmpty()) {
        // The account is found by the To address. If none of ours matches, the Contact names
        // "anonymous".
        int index = accountForUri(describe(request).to);
        QString user = index >= 0 ? accounts[index].user : QStringLiteral("anonymous");
        const SipRef<belle_sip_header_address_t> address(
            belle_sip_header_address_parse(QStringLiteral("<sip:%1@127.0.0.1>").arg(user).toUtf8().constData()));
        belle_sip_header_contact_t* contact = belle_sip_header_contact_create(address);
        // The address parsed above only gives the Contact its user part; being automatic, it gets
        // the real host and port from belle-sip when the answer is sent.
        belle_sip_header_contact_set_automatic(contact, 1);
        addContactTags(contact, tags);
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    }
    belle_sip_message_add_header(message, userAgentHeader());
    belle_sip_server_transaction_send_response(tx, response);
}

void Endpoint::Impl::onRequest(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    belle_sip_dialog_t* dialog = belle_sip_request_event_get_dialog(event);
    logMessage("received request", BELLE_SIP_MESSAGE(request));
    IncomingRequest in = describe(request);
    // The order matters: whether the source is the account's server can only be asked once the
    // account is known.
    in.account = accountForRequest(in);
    in.fromAccountServer = isAccountServerSource(in.account, in.source);
    // An ACK gets no response, so it is handled before every branch that answers, even when the
    // endpoint is already destroyed.
    if (in.method == QLatin1String("ACK")) {
        onCallAck(request, dialog);
        return;
    }
    if (in.method == QLatin1String("OPTIONS") && (destroyed || shuttingDown)) {
        LOGI("OPTIONS %@ while shutting down: 480", in.callId);
        answer(request, nullptr, 480);
        return;
    }
    // Covers the time between shutdown() and the end of the loop, when belle-sip still delivers
    // requests but the tables are already cleared.
    if (destroyed) {
        answer(request, nullptr, 503);
        return;
    }
    belle_sip_server_transaction_t* tx = belle_sip_provider_create_server_transaction(provider, request);
    routeRequest(request, dialog, tx, in);
    // The call the request belongs to, which may be the one it just made.
    CallSlot* c = callOfDialog(dialog);
    // The dialog may be missing or not yet tied to a call, so the Call-ID is the second way to
    // find it. If neither finds a call, the transaction isn't tracked.
    for (size_t i = 0; i < calls.size() && !c; ++i)
        if (calls[i] && calls[i]->callId == in.callId)
            c = calls[i].get();
    if (c)
        trackTransaction(BELLE_SIP_TRANSACTION(tx), c->id, TransactionCause::ReceivedMessage);
}

// Offers the request to each possible taker in turn. Every branch that takes it returns, so that
// one request gets one answer; a new branch has to do the same. Where a branch stands decides who
// wins when two could take the request.
void Endpoint::Impl::routeRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                                  belle_sip_server_transaction_t* tx, const IncomingRequest& in)
{
    // Our own subscriptions first: a final NOTIFY may arrive after the dialog is gone.
    if (in.method == QLatin1String("NOTIFY") && onNotify(request, dialog, tx))
        return;

    // Calls see a CANCEL before the hooks do: it comes without a To tag, and a hook that took it
    // would leave the call ringing.
    if (in.method == QLatin1String("CANCEL") && onCallRequest(request, dialog, tx, in))
        return;
    if (!dialog && !in.inDialog) {
        // Walks a copy, so a hook may add or remove hooks while it is being asked. The first that
        // takes the request ends the walk, and the sender gets a 200.
        for (RequestHook* hook : std::vector<RequestHook*>(hooks)) {
            if (hook->takeRequest(in)) {
                LOGI("%@ %@ taken by a request hook", in.method, in.callId);
                answer(request, tx, 200);
                return;
            }
        }
    }
    if (in.method == QLatin1String("SUBSCRIBE")) {
        onIncomingSubscribe(request, dialog, tx, in);
        return;
    }
    if (onCallRequest(request, dialog, tx, in))
        return;
    // No subscription or call has claimed it, so it belongs to a dialog we no longer have. What
    // follows sees only requests outside a dialog.
    if (dialog || in.inDialog) {
        answer(request, tx, 481);
        return;
    }
    // Comes before the built-in handling, so a registered handler for MESSAGE, OPTIONS or an
    // unclaimed NOTIFY replaces it. SUBSCRIBE never gets here, and neither does what the calls
    // took.
    auto handler = handlers.find(in.method);
    if (handler != handlers.end()) {
        answer(request, tx, handler->second(in));
        return;
    }
    if (in.method == QLatin1String("MESSAGE")) {
        if (in.account < 0) {
            LOGW("MESSAGE %@ for %@: no account of ours, 404", in.callId, in.requestUri);
            answer(request, tx, 404);
            return;
        }
        onIncomingMessage(request, tx, in);
        return;
    }
    if (in.method == QLatin1String("OPTIONS")) {
        answerOptions(request, tx);
        return;
    }
    if (in.method == QLatin1String("NOTIFY")) {
        // Loaded once, so the null check and the call see the same listener even if setListener()
        // changes it in between.
        EndpointListener* listener = endpointListener.load();
        int code = listener ? listener->onOutOfDialogNotify(in) : 481;
        answer(request, tx, code);
        return;
    }
    static const QStringList known{QStringLiteral("INVITE"),   QStringLiteral("BYE"),       QStringLiteral("CANCEL"),
                                   QStringLiteral("REGISTER"), QStringLiteral("SUBSCRIBE"), QStringLiteral("PUBLISH"),
                                   QStringLiteral("INFO"),     QStringLiteral("REFER"),     QStringLiteral("UPDATE"),
                                   QStringLiteral("PRACK")};
    // 405 says the method is known but not taken here, and answer() then adds our Allow list. A
    // stray REGISTER gets 405, an invented method 501.
    int code = known.contains(in.method) ? 405 : 501;
    LOGI("%@ out of dialog answered %d", in.method, code);
    answer(request, tx, code);
}

void Endpoint::Impl::onResponse(const belle_sip_response_event_t* event)
{
    belle_sip_client_transaction_t* tx = belle_sip_response_event_get_client_transaction(event);
    belle_sip_response_t* response = belle_sip_response_event_get_response(event);
    logMessage("received response", BELLE_SIP_MESSAGE(response));
    // A response without a transaction has no request of ours to belong to and is dropped.
    // Otherwise the first of messages, subscriptions and calls that knows the transaction takes
    // it.
    if (!tx || onPagerResponse(tx, response) || onSubscribeResponse(tx, response))
        return;
    // Looked up before onCallResponse(), which may end the call and drop the entry; the tracking
    // below still needs the id.
    auto byCall = callByTx.find(BELLE_SIP_TRANSACTION(tx));
    const int id = byCall == callByTx.end() ? -1 : byCall->second;
    onCallResponse(tx, response, belle_sip_response_event_get_dialog(event));
    if (id >= 0)
        trackTransaction(BELLE_SIP_TRANSACTION(tx), id, TransactionCause::ReceivedMessage);
}

void Endpoint::Impl::trackFailure(belle_sip_client_transaction_t* tx, TransactionCause cause)
{
    auto byCall = callByTx.find(BELLE_SIP_TRANSACTION(tx));
    if (byCall != callByTx.end())
        trackTransaction(BELLE_SIP_TRANSACTION(tx), byCall->second, cause, TransactionState::Terminated);
}

void Endpoint::Impl::onTimeout(const belle_sip_timeout_event_t* event)
{
    // Treated as if a 408 had come from the network. Server transactions give null here and are
    // ignored.
    if (auto* tx = belle_sip_timeout_event_get_client_transaction(event))
        if (!onPagerFailure(tx, 408, QStringLiteral("Request Timeout"))
            && !onSubscribeFailure(tx, 408, QStringLiteral("Request Timeout"))) {
            // Must come before onCallFailure(), which may remove the entry that leads from the
            // transaction to its call.
            trackFailure(tx, TransactionCause::Timeout);
            onCallFailure(tx, 408, QStringLiteral("Request Timeout"));
        }
}

void Endpoint::Impl::onIoError(const belle_sip_io_error_event_t* event)
{
    belle_sip_object_t* source = belle_sip_io_error_event_get_source(event);
    // The source can also be another kind of belle-sip object. Only a client transaction stands
    // for a request of ours that has failed, here with 503.
    if (source && BELLE_SIP_OBJECT_IS_INSTANCE_OF(source, belle_sip_client_transaction_t))
        if (!onPagerFailure(BELLE_SIP_CLIENT_TRANSACTION(source), 503, QStringLiteral("Transport error"))
            && !onSubscribeFailure(BELLE_SIP_CLIENT_TRANSACTION(source), 503, QStringLiteral("Transport error"))) {
            trackFailure(BELLE_SIP_CLIENT_TRANSACTION(source), TransactionCause::TransportError);
            onCallFailure(BELLE_SIP_CLIENT_TRANSACTION(source), 503, QStringLiteral("Transport error"));
        }
}

void Endpoint::Impl::onTransactionTerminated(const belle_sip_transaction_terminated_event_t* event)
{
    // The event carries either a client or a server transaction; the tracked table holds both
    // kinds under their common base type.
    belle_sip_transaction_t* ended = belle_sip_transaction_terminated_event_get_client_transaction(event)
        ? BELLE_SIP_TRANSACTION(belle_sip_transaction_terminated_event_get_client_transaction(event))
        : BELLE_SIP_TRANSACTION(belle_sip_transaction_terminated_event_get_server_transaction(event));
    if (auto tracked = trackedTx.find(ended); ended && tracked != trackedTx.end()) {
        trackTransaction(ended, tracked->second.call, TransactionCause::Ended, TransactionState::Terminated);
        // Looked up again because trackTransaction() may have erased the entry and made the
        // iterator invalid. The reference is given back only together with the entry, so it can't
        // be dropped twice.
        if ((tracked = trackedTx.find(ended)) != trackedTx.end()) {
            trackedTx.erase(tracked);
            belle_sip_object_unref(ended);
        }
    }
    if (auto* tx = belle_sip_transaction_terminated_event_get_client_transaction(event)) {
        auto byCall = callByTx.find(BELLE_SIP_TRANSACTION(tx));
        if (byCall != callByTx.end()) {
            // Clears the pending re-INVITE only if this very transaction is the one the call waits
            // for; an older one that ends late mustn't clear a newer one.
            if (CallSlot* c = call(byCall->second); c && c->reinviteTx == tx) {
                c->reinviteTx = nullptr;
                c->reinvitePending = false;
            }
            // Each table holds its own reference to the transaction. The entry goes first and the
            // reference after it, so no table is left with a pointer to a freed object.
            callByTx.erase(byCall);
            belle_sip_object_unref(tx);
        }
        auto it = pagerByTx.find(tx);
        if (it != pagerByTx.end()) {
            quint64 id = it->second;
            pagerByTx.erase(it);
            belle_sip_object_unref(tx);
            auto p = pagers.find(id);
            // A message may have used several transactions, for instance one more after a
            // challenge. With two, the first to end leaves a count of 1 and changes nothing. The
            // second brings it to 0: a message already reported is erased, one without a result is
            // reported as not delivered.
            if (p != pagers.end() && --p->second.transactions <= 0) {
                p->second.transactions = 0;
                if (p->second.finished)
                    pagers.erase(p); // its last transaction: nothing points at it any more
                else
                    finishPager(id, Delivery::NotDelivered, 408, QStringLiteral("No final answer"));
            }
        }
    }
}

} // namespace stack

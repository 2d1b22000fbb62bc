// belle-sip 5.1 checks an incoming message with belle_sip_message_check_headers before it looks
// for its transaction, but lets through a message without Call-ID; for a request whose Via branch
// lacks the RFC 3261 cookie it then matches by Call-ID, CSeq, Via and the To URI and dereferences
// whichever is missing (or a To of another scheme): one datagram ends the process. This definition
// comes first in the dynamic linker's search order, so belle-sip's dispatch calls it: it runs
// belle-sip's own check and refuses those messages too, which belle-sip then answers with 400 (a
// request) or drops (a response).
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <optional>
#include <string>
#include <string_view>

// Exported by belle-sip 5.1 but not declared in its headers: its channels are opaque.
extern "C" {
int belle_sip_channel_recv(void* channel, void* buffer, size_t size);
int belle_sip_channel_is_reliable(const void* channel);
const struct addrinfo* belle_sip_channel_get_peer(void* channel);
void belle_sip_channel_parse_stream(void* channel, int endOfStream);
}

namespace stack {

namespace {

using Check = int (*)(const belle_sip_message_t*);
using ParseRaw = belle_sip_message_t* (*)(const char*, size_t, size_t*);
using MultipartNew = belle_sip_multipart_body_handler_t* (*)(belle_sip_body_handler_progress_callback_t, void*,
                                                             belle_sip_body_handler_t*, const char*);

Check belleSipCheck()
{
    static const Check original = reinterpret_cast<Check>(dlsym(RTLD_NEXT, "belle_sip_message_check_headers"));
    return original;
}

ParseRaw belleSipParseRaw()
{
    static const ParseRaw original = reinterpret_cast<ParseRaw>(dlsym(RTLD_NEXT, "belle_sip_message_parse_raw"));
    return original;
}

// Set on a message whose headers were read but which must not reach a listener: the reason.
constexpr const char* kRefusedKey = "softphone.refused";

// The provider of the endpoint whose stack thread this is (one provider per stack thread).
thread_local belle_sip_provider_t* threadProvider = nullptr;

using Recv = int (*)(void* channel, void* buffer, size_t size);
using ParseStream = void (*)(void* channel, int endOfStream);

ParseStream belleSipParseStream()
{
    static const ParseStream original
        = reinterpret_cast<ParseStream>(dlsym(RTLD_NEXT, "belle_sip_channel_parse_stream"));
    return original;
}

// Set on every message the channel parses: the address and port its bytes came from, as the
// socket saw them. Via and From are written by the sender; this is what the network proves.
constexpr const char* kSourceKey = "softphone.source";

// The peer of the channel whose stream is being parsed on this thread, "address:port"; empty
// outside a channel's parse (a message parsed from a text has no source).
thread_local std::string parsingPeer;

std::string peerText(void* channel)
{
    const addrinfo* peer = channel ? belle_sip_channel_get_peer(channel) : nullptr;
    if (!peer || !peer->ai_addr)
        return {};
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(peer->ai_addr, peer->ai_addrlen, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return {};
    return (strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

Recv belleSipRecv()
{
    static const Recv original = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "belle_sip_channel_recv"));
    return original;
}

// What is missing for belle-sip to match the message safely; nullptr when nothing is.
const char* missingPart(const belle_sip_message_t* constMessage)
{
    auto* message = const_cast<belle_sip_message_t*>(constMessage);
    if (!belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t))
        return "Call-ID";
    if (!belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        return "CSeq";
    auto* via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t);
    if (!via)
        return "Via";
    auto* from = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    if (!from || !to)
        return "From or To";
    // belle-sip answers a request over a listening point of the transport its top Via names; with
    // none, its server transaction has no channel, and the retransmission of a request it
    // answered is sent again through that missing channel: two datagrams end the process.
    const char* transport = belle_sip_header_via_get_transport(via);
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t) && threadProvider
        && (!transport || !belle_sip_provider_get_listening_point(threadProvider, transport)))
        return "a listening point for the transport of its Via";
    const char* branch = belle_sip_header_via_get_branch(via);
    const bool cookie = branch && strncmp(branch, "z9hG4bK", 7) == 0;
    if (!cookie && BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t)
        && !belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(to)))
        return "SIP URI in To (for a Via branch without the RFC 3261 cookie)";
    return nullptr;
}

// belle-sip 5.1 reads the body of a multipart message through a handler it makes from the
// boundary it finds with strstr(value, ";boundary=") in the Content-Type: a multipart type without
// that text (no boundary, a parameter list it could not read, "Boundary=") makes it read through
// NULL on the stack thread while the channel still parses the stream, before any check or
// listener. Only what it would read that way is refused.
bool multipartWithoutBoundary(belle_sip_message_t* message)
{
    auto* length = belle_sip_message_get_header_by_type(message, belle_sip_header_content_length_t);
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    if (!length || belle_sip_header_content_length_get_content_length(length) == 0 || !type)
        return false;
    const char* major = belle_sip_header_content_type_get_type(type);
    if (!major || strcmp(major, "multipart") != 0)
        return false;
    const char* value = belle_sip_header_get_unparsed_value(BELLE_SIP_HEADER(type));
    return !value || !strstr(value, ";boundary=");
}

// belle-sip 5.1 undoes a body's Content-Encoding with strcmp on the header's value while the channel
// still parses the stream: a Content-Encoding (or "e") header without a value leaves that value
// NULL, and one datagram with a body ends the process. RFC 3261 asks for at least one coding.
// Lines "e" without their colon are kept under the compact name, which the body set-up reads too.
constexpr const char* kContentEncoding = "Content-Encoding";
constexpr const char* kContentEncodingCompact = "e";

bool encodingWithoutValue(belle_sip_message_t* message)
{
    for (const char* name : {kContentEncoding, kContentEncodingCompact})
        for (const belle_sip_list_t* at = belle_sip_message_get_headers(message, name); at; at = at->next) {
            const char* value = belle_sip_header_get_unparsed_value(static_cast<belle_sip_header_t*>(at->data));
            if (!value || !*value || strspn(value, " \t") == strlen(value))
                return true;
        }
    return false;
}

// Every Content-Encoding of the message, under either name: one removal takes one of a name.
void removeEncodings(belle_sip_message_t* message)
{
    for (const char* name : {kContentEncoding, kContentEncodingCompact})
        for (int guard = 0; guard < 64 && belle_sip_message_get_headers(message, name); ++guard)
            belle_sip_message_remove_header(message, name);
}

// A datagram is one whole message (RFC 3261 18.3), but belle-sip 5.1 keeps what a datagram left
// unfinished, headers without their end or a body shorter than its Content-Length, and reads the
// sender's next datagrams into it: one datagram announcing a large body makes every later message
// of that sender vanish into a growing buffer. Why such a datagram is dropped; nullptr when it is
// whole or no SIP message at all (belle-sip skips what it cannot read).
bool sameLetters(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The Content-Length of a header block ("\r\n\r\n" at its end) in its plain form: one header,
// long or compact name, digits on its own line; 0 without one. Nothing where only the parser can
// tell (a folded line, two of them, a value that is no number): parsing every datagram twice costs
// as much as everything else the stack does with a request.
std::optional<size_t> plainContentLength(std::string_view headers)
{
    std::optional<size_t> found;
    bool lengthLine = false;
    size_t at = headers.find("\r\n"); // past the start line
    while (at != std::string_view::npos && at + 2 < headers.size()) {
        at += 2;
        const size_t end = std::min(headers.find("\r\n", at), headers.size());
        const std::string_view line = headers.substr(at, end - at);
        at = end;
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (lengthLine)
                return std::nullopt;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = trimmed(line.substr(0, colon));
        lengthLine = sameLetters(name, "content-length") || sameLetters(name, "l");
        if (!lengthLine)
            continue;
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (found || value.empty() || value.size() > 9
            || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        found = size_t(std::stoul(std::string(value)));
    }
    return found.value_or(0);
}

const char* unfinishedDatagram(const char* data, size_t size)
{
    // belle-sip looks for the end of the headers as a C string, and skips white space first.
    const size_t text = strnlen(data, size);
    size_t start = 0;
    while (start < text && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    if (start == text)
        return nullptr;
    const std::string_view rest(data + start, text - start);
    const size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return "its headers do not end";
    const std::string headers(rest.substr(0, end + 4));
    // A whole datagram in the plain form needs no parse here; the parser settles every other.
    if (const auto plain = plainContentLength(headers); plain && *plain <= size - start - headers.size())
        return nullptr;
    size_t parsed = 0;
    belle_sip_message_t* message = belleSipParseRaw()(headers.c_str(), headers.size(), &parsed);
    if (!message)
        return nullptr;
    belle_sip_object_ref(message);
    auto* length = belle_sip_message_get_header_by_type(message, belle_sip_header_content_length_t);
    const size_t announced = length ? belle_sip_header_content_length_get_content_length(length) : 0;
    belle_sip_object_unref(message);
    return announced > size - start - headers.size() ? "its body is shorter than its Content-Length" : nullptr;
}

} // namespace

void setThreadProvider(belle_sip_provider_t* provider) { threadProvider = provider; }

QString messageSource(belle_sip_message_t* message)
{
    const auto* source = message
        ? static_cast<const char*>(belle_sip_object_data_get(BELLE_SIP_OBJECT(message), kSourceKey))
        : nullptr;
    return source ? QString::fromLatin1(source) : QString();
}

bool messageCheckInPlace()
{
    return belleSipCheck() && belleSipParseRaw() && belleSipRecv()
        && dlsym(RTLD_DEFAULT, "belle_sip_message_check_headers")
        == reinterpret_cast<void*>(&belle_sip_message_check_headers)
        && dlsym(RTLD_DEFAULT, "belle_sip_message_parse_raw") == reinterpret_cast<void*>(&belle_sip_message_parse_raw)
        && dlsym(RTLD_DEFAULT, "belle_sip_channel_recv") == reinterpret_cast<void*>(&belle_sip_channel_recv)
        && belleSipParseStream()
        && dlsym(RTLD_DEFAULT, "belle_sip_channel_parse_stream")
        == reinterpret_cast<void*>(&belle_sip_channel_parse_stream);
}

} // namespace stack

// belle-sip 5.1 splits an incoming multipart body by its Content-Type's boundary parameter with
// the quotes it was written in (RFC 2046 allows them): no part is found, and the text of that
// body later crashes belle-sip. This definition comes first as above and takes the quotes off.
extern "C" belle_sip_multipart_body_handler_t*
belle_sip_multipart_body_handler_new(belle_sip_body_handler_progress_callback_t progress, void* data,
                                     belle_sip_body_handler_t* first, const char* boundary)
{
    static const auto original
        = reinterpret_cast<stack::MultipartNew>(dlsym(RTLD_NEXT, "belle_sip_multipart_body_handler_new"));
    std::string unquoted = boundary ? boundary : "";
    if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"')
        unquoted = unquoted.substr(1, unquoted.size() - 2);
    return original(progress, data, first, boundary ? unquoted.c_str() : nullptr);
}

// The channel parses the headers of every incoming message here before it sets up the body. A
// message the body set-up would crash on loses its Content-Type, so that its body is read as
// plain bytes (a stream stays in step for the next message), and is marked: the check below then
// refuses it, which belle-sip answers with 400 for a request and drops for a response.
extern "C" belle_sip_message_t* belle_sip_message_parse_raw(const char* buffer, size_t length, size_t* messageLength)
{
    const stack::ParseRaw original = stack::belleSipParseRaw();
    if (!original) {
        if (messageLength)
            *messageLength = 0;
        return nullptr;
    }
    belle_sip_message_t* message = original(buffer, length, messageLength);
    if (message && !stack::parsingPeer.empty())
        belle_sip_object_data_set(BELLE_SIP_OBJECT(message), stack::kSourceKey, strdup(stack::parsingPeer.c_str()),
                                  free);
    if (message && stack::multipartWithoutBoundary(message)) {
        LOGE("incoming SIP message with a multipart body without \";boundary=\" refused");
        belle_sip_message_remove_header(message, BELLE_SIP_CONTENT_TYPE);
        belle_sip_object_data_set(BELLE_SIP_OBJECT(message), stack::kRefusedKey,
                                  const_cast<char*>("multipart body without boundary"), nullptr);
    }
    if (message && stack::encodingWithoutValue(message)) {
        LOGE("incoming SIP message with a Content-Encoding without a value refused");
        stack::removeEncodings(message);
        belle_sip_object_data_set(BELLE_SIP_OBJECT(message), stack::kRefusedKey,
                                  const_cast<char*>("Content-Encoding without a value"), nullptr);
    }
    return message;
}

// Every read of a channel comes here; of a datagram channel, a datagram that leaves a message
// unfinished is dropped as if nothing had arrived (belle-sip takes EWOULDBLOCK as "nothing now").
extern "C" int belle_sip_channel_recv(void* channel, void* buffer, size_t size)
{
    const stack::Recv original = stack::belleSipRecv();
    if (!original)
        return -EWOULDBLOCK;
    const int got = original(channel, buffer, size);
    if (got <= 0 || belle_sip_channel_is_reliable(channel))
        return got;
    if (const char* fault = stack::unfinishedDatagram(static_cast<const char*>(buffer), size_t(got))) {
        LOGE("incoming SIP datagram of %d bytes dropped: %s", got, fault);
        return -EWOULDBLOCK;
    }
    return got;
}

// The channel parses what it read here; every message it finds carries the channel's peer.
extern "C" void belle_sip_channel_parse_stream(void* channel, int endOfStream)
{
    const stack::ParseStream original = stack::belleSipParseStream();
    if (!original)
        return;
    std::string outer = std::move(stack::parsingPeer);
    stack::parsingPeer = stack::peerText(channel);
    original(channel, endOfStream);
    stack::parsingPeer = std::move(outer);
}

extern "C" int belle_sip_message_check_headers(const belle_sip_message_t* message)
{
    const stack::Check original = stack::belleSipCheck();
    if (!message || (original && !original(message)))
        return 0;
    if (belle_sip_object_data_exists(BELLE_SIP_OBJECT(message), stack::kRefusedKey))
        return 0;
    if (const char* missing = stack::missingPart(message)) {
        LOGE("incoming SIP message without %s dropped", missing);
        return 0;
    }
    return 1;
}

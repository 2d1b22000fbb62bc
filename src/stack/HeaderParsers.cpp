// belle-sip 5.1 reads each header of an incoming message with a parser of its own, built for that
// one line: its token pool is allocated and cleared every time, which costs more than everything
// else the stack does with a short MESSAGE. It finds those parsers through their exported names,
// so these definitions, first in the dynamic linker's search order, take their place: a header in
// its plain form (its full name, a number, a number and a method, a Call-ID, a media type or an
// address of plain characters) is made directly, the same object belle-sip's parser makes of it; any other text goes to
// belle-sip's own parser.
#include "stack/EndpointPrivate.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace stack {

namespace {

// RTLD_NEXT searches the objects loaded after the one holding this code, so it does not return the
// definitions below. A plain lookup could return the override itself, and its fallback would then
// call itself without end. The result is null when no such symbol exists, so callers test it.
template <class Fn> Fn belleSipParser(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The value of "Name: value" when the text names the header by its full name (as belle-sip writes
// it) and holds one line; nothing otherwise.
std::optional<std::string_view> plainValue(const char* text, std::string_view name)
{
    if (!text)
        return std::nullopt;
    std::string_view line(text);
    // The comparison minds case, so "content-length: 5" and the short form "l: 5" are left to
    // belle-sip's parser. A longer name such as "Content-LengthX" passes here and fails at the
    // colon test.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name)
        return std::nullopt;
    line.remove_prefix(name.size());
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    if (line.empty() || line.front() != ':')
        return std::nullopt;
    line.remove_prefix(1);
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    // The line end is trimmed first, so a CR or LF still found below lies inside the value, as in
    // a folded header, and the text is refused.
    while (!line.empty() && (blank(line.back()) || line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty() || line.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    return line;
}

// Up to nine digits: no overflow, no sign, no leading space.
std::optional<unsigned> plainNumber(std::string_view digits)
{
    // The largest value, 999999999, fits a 32-bit unsigned and also a signed int, which the
    // Max-Forwards parser relies on when it casts.
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

// RFC 3261 token characters, the ones a method and a plain Call-ID are made of.
bool tokenText(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !std::strchr("-.!%*_+`'~", c))
            return false;
    }
    return true;
}

std::optional<unsigned> plainContentLength(const char* text)
{
    const auto value = plainValue(text, "Content-Length");
    return value ? plainNumber(*value) : std::nullopt;
}

std::optional<unsigned> plainMaxForwards(const char* text)
{
    const auto value = plainValue(text, "Max-Forwards");
    return value ? plainNumber(*value) : std::nullopt;
}

std::optional<std::pair<unsigned, std::string>> plainCseq(const char* text)
{
    const auto value = plainValue(text, "CSeq");
    if (!value)
        return std::nullopt;
    // "CSeq: 20 INVITE" gives 20 and "INVITE". A second space would stay at the front of the
    // method and fail the token test, and a tab as separator fails too.
    const size_t space = value->find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto number = plainNumber(value->substr(0, space));
    const std::string_view method = value->substr(space + 1);
    if (!number || !tokenText(method))
        return std::nullopt;
    return std::make_pair(*number, std::string(method));
}

std::optional<std::string> plainCallId(const char* text)
{
    const auto value = plainValue(text, "Call-ID");
    if (!value)
        return std::nullopt;
    // Without an '@', at is npos and the first substr is the whole value. With one, both sides
    // must be tokens, so "a@" and "a@b@c" are refused, the latter because '@' is no token
    // character.
    const size_t at = value->find('@');
    if (!tokenText(value->substr(0, at)) || (at != std::string_view::npos && !tokenText(value->substr(at + 1))))
        return std::nullopt;
    return std::string(*value);
}

struct PlainContentType {
    std::string type;
    std::string subtype;
    std::vector<std::pair<std::string, std::string>> parameters;
};

// "type/subtype" and any ";name=value" of token characters, no space between, each name once.
std::optional<PlainContentType> plainContentType(const char* text)
{
    const auto value = plainValue(text, "Content-Type");
    if (!value)
        return std::nullopt;
    std::string_view rest = *value;
    // min turns npos into the length, so without parameters the media type is the whole value and
    // the loop below is skipped.
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view media = rest.substr(0, end);
    const size_t slash = media.find('/');
    if (slash == std::string_view::npos || !tokenText(media.substr(0, slash)) || !tokenText(media.substr(slash + 1)))
        return std::nullopt;
    PlainContentType result{std::string(media.substr(0, slash)), std::string(media.substr(slash + 1)), {}};
    rest.remove_prefix(end);
    // Each turn starts at a ';'. For "text/plain;charset=UTF-8;x=1" the first takes
    // "charset=UTF-8" and leaves ";x=1", and the second empties rest. A trailing ';' yields an
    // empty parameter with no '=', and a quoted value fails on its quotes, so both go to
    // belle-sip's parser.
    while (!rest.empty()) {
        rest.remove_prefix(1); // the ';'
        const size_t next = std::min(rest.find(';'), rest.size());
        const std::string_view parameter = rest.substr(0, next);
        rest.remove_prefix(next);
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !tokenText(parameter.substr(0, equals))
            || !tokenText(parameter.substr(equals + 1)))
            return std::nullopt;
        std::string name(parameter.substr(0, equals));
        // Names are compared without case, so "Charset" after "charset" is a repeat. What a repeat
        // means is left to belle-sip's parser.
        for (const auto& known : result.parameters)
            if (strcasecmp(known.first.c_str(), name.c_str()) == 0)
                return std::nullopt;
        result.parameters.emplace_back(std::move(name), std::string(parameter.substr(equals + 1)));
    }
    return result;
}

// Like tokenText, but the caller names the allowed characters besides letters and digits. An
// address needs a narrower set: a '%' would be an escape to decode.
bool charsOf(std::string_view text, const char* others)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !std::strchr(others, c))
            return false;
    }
    return true;
}

// A port of -1 means the URI gave none, and an empty tag means there was none; addressHeader then
// sets neither.
struct PlainAddress {
    std::string user;
    std::string host;
    int port = -1;
    std::string tag;
};

// "<sip:user@host>" or "<sip:user@host:port>", then nothing or ";tag=token": no display name,
// no URI parameter, nothing escaped.
std::optional<PlainAddress> plainAddress(const char* text, std::string_view name)
{
    const auto value = plainValue(text, name);
    if (!value || value->substr(0, 5) != "<sip:")
        return std::nullopt;
    const size_t close = value->find('>');
    if (close == std::string_view::npos)
        return std::nullopt;
    // The first five characters are "<sip:" and hold no '>', so close is at least 5 and the length
    // cannot wrap.
    const std::string_view uri = value->substr(5, close - 5);
    const std::string_view rest = value->substr(close + 1);
    const size_t at = uri.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    PlainAddress result;
    std::string_view host = uri.substr(at + 1);
    if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
        // At most five characters are read as a port, and then only 1 to 65535 passes: 5070 is
        // kept, 0 and 70000 are refused. A bracketed IPv6 host is cut at its first inner colon,
        // and what follows is no number, so it is refused too.
        const auto port = host.size() - colon - 1 <= 5 ? plainNumber(host.substr(colon + 1)) : std::nullopt;
        if (!port || *port == 0 || *port > 65535)
            return std::nullopt;
        result.port = int(*port);
        host = host.substr(0, colon);
    }
    // ':' is not allowed in the user, so a password is refused; ';' is not allowed in the host, so
    // URI parameters are.
    if (!charsOf(uri.substr(0, at), "-._~+") || !charsOf(host, "-."))
        return std::nullopt;
    result.user = std::string(uri.substr(0, at));
    result.host = std::string(host);
    if (!rest.empty()) {
        // The token test runs to the end of the value, so another parameter after the tag, or an
        // empty ";tag=", is refused.
        if (rest.substr(0, 5) != ";tag=" || !tokenText(rest.substr(5)))
            return std::nullopt;
        result.tag = std::string(rest.substr(5));
    }
    return result;
}

// A From or To of text: made directly from its plain form, else by belle-sip's parser.
template <class Header>
Header* addressHeader(const char* text, std::string_view name, Header* (*make)(), void (*setTag)(Header*, const char*),
                      Header* (*original)(const char*))
{
    // Nothing is created until the whole text has passed, so a refusal leaves no half-made header
    // behind. The arguments carry the differences between From and To.
    const auto plain = plainAddress(text, name);
    if (!plain)
        return original ? original(text) : nullptr;
    Header* header = make();
    belle_sip_uri_t* uri = belle_sip_uri_create(plain->user.c_str(), plain->host.c_str());
    if (plain->port > 0)
        belle_sip_uri_set_port(uri, plain->port);
    belle_sip_header_address_set_uri(BELLE_SIP_HEADER_ADDRESS(header), uri);
    if (!plain->tag.empty())
        setTag(header, plain->tag.c_str());
    return header;
}

} // namespace

bool headerParsersInPlace()
{
    // First test: each name here must have a further definition to fall back on, or a header out
    // of plain form could not be parsed.
    for (const char* name :
         {"belle_sip_header_content_length_parse", "belle_sip_header_max_forwards_parse", "belle_sip_header_cseq_parse",
          "belle_sip_header_call_id_parse", "belle_sip_header_content_type_parse"})
        if (!belleSipParser<void*>(name))
            return false;
    // Second test: the global lookup must give the addresses of the definitions below, which holds
    // only when they come first in the search order. Otherwise a lookup by name finds other
    // parsers and these are not used.
    return dlsym(RTLD_DEFAULT, "belle_sip_header_content_length_parse")
        == reinterpret_cast<void*>(&belle_sip_header_content_length_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_max_forwards_parse")
        == reinterpret_cast<void*>(&belle_sip_header_max_forwards_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_cseq_parse") == reinterpret_cast<void*>(&belle_sip_header_cseq_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_call_id_parse")
        == reinterpret_cast<void*>(&belle_sip_header_call_id_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_content_type_parse")
        == reinterpret_cast<void*>(&belle_sip_header_content_type_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_from_parse") == reinterpret_cast<void*>(&belle_sip_header_from_parse)
        && dlsym(RTLD_DEFAULT, "belle_sip_header_to_parse") == reinterpret_cast<void*>(&belle_sip_header_to_parse);
}

} // namespace stack

extern "C" belle_sip_header_content_length_t* belle_sip_header_content_length_parse(const char* text)
{
    using Parse = belle_sip_header_content_length_t* (*)(const char*);
    // Looked up once, on the first call; C++ makes the initialisation of a local static
    // thread-safe.
    static const auto original = stack::belleSipParser<Parse>("belle_sip_header_content_length_parse");
    // The test is on the optional, not the number, so "Content-Length: 0" is taken here with the
    // length 0.
    if (const auto length = stack::plainContentLength(text))
        return belle_sip_header_content_length_create(*length);
    return original ? original(text) : nullptr;
}

extern "C" belle_sip_header_max_forwards_t* belle_sip_header_max_forwards_parse(const char* text)
{
    using Parse = belle_sip_header_max_forwards_t* (*)(const char*);
    static const auto original = stack::belleSipParser<Parse>("belle_sip_header_max_forwards_parse");
    if (const auto hops = stack::plainMaxForwards(text))
        return belle_sip_header_max_forwards_create(int(*hops));
    return original ? original(text) : nullptr;
}

extern "C" belle_sip_header_cseq_t* belle_sip_header_cseq_parse(const char* text)
{
    using Parse = belle_sip_header_cseq_t* (*)(const char*);
    static const auto original = stack::belleSipParser<Parse>("belle_sip_header_cseq_parse");
    if (const auto cseq = stack::plainCseq(text))
        return belle_sip_header_cseq_create(cseq->first, cseq->second.c_str());
    return original ? original(text) : nullptr;
}

extern "C" belle_sip_header_call_id_t* belle_sip_header_call_id_parse(const char* text)
{
    using Parse = belle_sip_header_call_id_t* (*)(const char*);
    static const auto original = stack::belleSipParser<Parse>("belle_sip_header_call_id_parse");
    if (const auto id = stack::plainCallId(text)) {
        belle_sip_header_call_id_t* header = belle_sip_header_call_id_new();
        belle_sip_header_call_id_set_call_id(header, id->c_str());
        return header;
    }
    return original ? original(text) : nullptr;
}

extern "C" belle_sip_header_content_type_t* belle_sip_header_content_type_parse(const char* text)
{
    using Parse = belle_sip_header_content_type_t* (*)(const char*);
    static const auto original = stack::belleSipParser<Parse>("belle_sip_header_content_type_parse");
    if (const auto plain = stack::plainContentType(text)) {
        belle_sip_header_content_type_t* header
            = belle_sip_header_content_type_create(plain->type.c_str(), plain->subtype.c_str());
        // Parameters go in one by one in the order of the text, and none overwrites another
        // because plainContentType refuses repeated names.
        for (const auto& [name, value] : plain->parameters)
            belle_sip_parameters_set_parameter(BELLE_SIP_PARAMETERS(header), name.c_str(), value.c_str());
        return header;
    }
    return original ? original(text) : nullptr;
}

extern "C" belle_sip_header_from_t* belle_sip_header_from_parse(const char* text)
{
    static const auto original
        = stack::belleSipParser<belle_sip_header_from_t* (*)(const char*)>("belle_sip_header_from_parse");
    return stack::addressHeader(text, "From", belle_sip_header_from_new, belle_sip_header_from_set_tag, original);
}

extern "C" belle_sip_header_to_t* belle_sip_header_to_parse(const char* text)
{
    static const auto original
        = stack::belleSipParser<belle_sip_header_to_t* (*)(const char*)>("belle_sip_header_to_parse");
    // A To without a tag, as in the request that opens a dialog, comes out with none set.
    return stack::addressHeader(text, "To", belle_sip_header_to_new, belle_sip_header_to_set_tag, original);
}

/*
 * Checks the stack's small helpers without starting an endpoint: hiding secrets in text, the delay
 * before a refresh, the numbers behind the status values, and the header parsers that take the
 * place of belle-sip's. Apart from the status values, each test runs a table of cases and names
 * the failing input in its message. The parser test has no expected texts: it gives the same
 * header to the parser this program is linked to and to belle-sip's own, found at run time, and
 * compares what the results print. That needs belle-sip to be a shared library, searched after the
 * test program.
 */
#include "stack/Endpoint.h"
#include "stack/EndpointPrivate.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

// Headers with credentials lose everything after the colon up to the line end. Elsewhere only the
// value after a secret's name goes, and the text around it stays readable.
TEST(StackHelpers, MaskSecretsHidesCredentials)
{
    struct Case {
        QString in;
        QString out;
    };
    // Names match in either case and also as the tail of a longer one, as in turnPassword. A
    // quoted value goes with its quotes and inner spaces, an unquoted one ends at a space or
    // semicolon. WWW-Authenticate stays whole because it is the server's challenge and holds no
    // credential.
    const Case cases[] = {
        {"Authorization: Digest username=\"a\", response=\"abc\"\r\nTo: b", "Authorization: ***\r\nTo: b"},
        {"Proxy-Authorization: Digest response=\"x\"", "Proxy-Authorization: ***"},
        {"proxy-authorization:Digest nonce=1", "proxy-authorization: ***"},
        {"settings {password = hunter2; user = a}", "settings {password = ***; user = a}"},
        {"passwd=\"s e c\" next", "passwd=*** next"},
        {"WWW-Authenticate: Digest realm=\"r\"", "WWW-Authenticate: Digest realm=\"r\""},
        {"turnPassword=hunter2 x", "turnPassword=*** x"},
        {"sip_password: \"s e c\"; y", "sip_password: ***; y"},
        {"{\"iceSecret\":\"k\",\"ha1\":\"h\"}", "{\"iceSecret\":***,\"ha1\":***}"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stack::maskSecrets(c.in), c.out) << c.in.toStdString();
}

TEST(StackHelpers, DefaultRefreshDelay)
{
    // The refresh comes five seconds before the expiry, so 3600 gives 3595 and 6 gives 1. From 5
    // down that would leave zero or less, so the expiry itself comes back: 5 stays 5 and 0 stays
    // 0.
    const std::pair<int, int> cases[] = {{3600, 3595}, {6, 1}, {5, 5}, {1, 1}, {0, 0}};
    for (auto [expires, delay] : cases)
        EXPECT_EQ(stack::defaultRefreshDelay(expires), delay) << expires;
}

// The numbers are written out so that inserting or reordering a status fails here, before code
// that stores or compares the plain numbers notices.
TEST(StackHelpers, StatusValuesAreFixed)
{
    EXPECT_EQ(stack::code(stack::Status::Success), 0);
    EXPECT_EQ(stack::code(stack::Status::Unknown), 70001);
    EXPECT_EQ(stack::code(stack::Status::InvalidArgument), 70004);
    EXPECT_EQ(stack::code(stack::Status::TooMany), 70010);
    EXPECT_EQ(stack::code(stack::Status::InvalidOperation), 70013);
    EXPECT_EQ(stack::code(stack::Status::Cancelled), 70014);
    EXPECT_EQ(stack::code(stack::Status::InvalidRequestUri), 171042);
}

// The plain headers of incoming messages are read by the stack's own parsers; whatever they read
// comes out as belle-sip's parser makes it, and what they leave alone is belle-sip's to read.
TEST(StackHelpers, OwnHeaderParsersMakeWhatBelleSipMakes)
{
    // Without this the test could pass for nothing: if belle-sip's parsers were still the ones
    // linked, both sides of the comparison would be the same function.
    ASSERT_TRUE(stack::headerParsersInPlace());
    using Parse = void* (*)(const char*);
    struct Case {
        const char* parser;
        Parse ours;
        const char* text;
    };
    // Each parser returns its own header type; the casts bring them to one signature so that a
    // single table can hold them all.
    const auto length = reinterpret_cast<Parse>(&belle_sip_header_content_length_parse);
    const auto hops = reinterpret_cast<Parse>(&belle_sip_header_max_forwards_parse);
    const auto cseq = reinterpret_cast<Parse>(&belle_sip_header_cseq_parse);
    const auto callId = reinterpret_cast<Parse>(&belle_sip_header_call_id_parse);
    const auto type = reinterpret_cast<Parse>(&belle_sip_header_content_type_parse);
    const auto from = reinterpret_cast<Parse>(&belle_sip_header_from_parse);
    const auto to = reinterpret_cast<Parse>(&belle_sip_header_to_parse);
    // Plain forms stand next to ones that are easy to get wrong: short names, leading zeros,
    // doubled or missing spaces, empty values, repeated parameters. Some sit at a limit:
    // 4294967295 is the largest 32-bit CSeq, 12345678901 no longer fits in 32 bits, and 65536 is
    // one past the last port. No result is given, because a header that belle-sip rejects must be
    // rejected here too.
    const Case cases[] = {
        {"belle_sip_header_content_length_parse", length, "Content-Length: 42"},
        {"belle_sip_header_content_length_parse", length, "Content-Length:0"},
        {"belle_sip_header_content_length_parse", length, "Content-Length: 0042 \r\n"},
        {"belle_sip_header_content_length_parse", length, "l: 5"},
        {"belle_sip_header_content_length_parse", length, "content-length: 5"},
        {"belle_sip_header_content_length_parse", length, "Content-Length: 5 5"},
        {"belle_sip_header_content_length_parse", length, "Content-Length: -1"},
        {"belle_sip_header_content_length_parse", length, "Content-Length: 12345678901"},
        {"belle_sip_header_content_length_parse", length, "Content-Length: "},
        {"belle_sip_header_max_forwards_parse", hops, "Max-Forwards: 70"},
        {"belle_sip_header_max_forwards_parse", hops, "Max-Forwards:0"},
        {"belle_sip_header_max_forwards_parse", hops, "Max-Forwards: x"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq: 1 MESSAGE"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq:20 INVITE"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq: 4294967295 BYE"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq: 1  MESSAGE"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq: 1"},
        {"belle_sip_header_cseq_parse", cseq, "CSeq: one MESSAGE"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: bench-17"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: 1-2345@127.0.0.1"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID:a.b_c!%*+`'~"},
        {"belle_sip_header_call_id_parse", callId, "i: abc"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: a@b@c"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: a b"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: {x}:[y]"},
        {"belle_sip_header_call_id_parse", callId, "Call-ID: "},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/plain"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/plain;charset=UTF-8"},
        {"belle_sip_header_content_type_parse", type, "Content-Type:message/imdn+xml"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: multipart/mixed;boundary=b1;x=y"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: multipart/mixed;boundary=\"b 1\""},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/plain; charset=UTF-8"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/plain;charset=a;Charset=b"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/plain;flag"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text"},
        {"belle_sip_header_content_type_parse", type, "Content-Type: text/"},
        {"belle_sip_header_content_type_parse", type, "c: text/plain"},
        {"belle_sip_header_from_parse", from, "From: <sip:peer3@127.0.0.1>;tag=t3"},
        {"belle_sip_header_from_parse", from, "From:<sip:bob@Example.COM:5070>;tag=25294Burst705"},
        {"belle_sip_header_from_parse", from, "From: <sip:a.b-c_d~e+f@host-1.example.org>"},
        {"belle_sip_header_from_parse", from, "From: <sip:bob@127.0.0.1:0>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:bob@127.0.0.1:65536>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: \"Bob\" <sip:bob@127.0.0.1>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:bob@127.0.0.1;transport=udp>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sips:bob@127.0.0.1>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:b%40b@127.0.0.1>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:127.0.0.1>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:bob@[::1]:5060>;tag=x"},
        {"belle_sip_header_from_parse", from, "From: <sip:bob@127.0.0.1>;tag=x;other=y"},
        {"belle_sip_header_from_parse", from, "From: sip:bob@127.0.0.1;tag=x"},
        {"belle_sip_header_from_parse", from, "f: <sip:bob@127.0.0.1>;tag=x"},
        {"belle_sip_header_to_parse", to, "To: <sip:alice@127.0.0.1>"},
        {"belle_sip_header_to_parse", to, "To: <sip:alice@127.0.0.1:49526>;tag=K744xUvPde"},
        {"belle_sip_header_to_parse", to, "To: <tel:+4930123>"},
        {"belle_sip_header_to_parse", to, "To: <sip:alice@127.0.0.1>;tag="},
    };
    // Turns a header into text, since two separately parsed objects cannot be compared directly. A
    // rejected header becomes "(none)", so two rejections count as equal.
    auto rendered = [](void* header) {
        if (!header)
            return std::string("(none)");
        // The reference keeps the header alive while it is printed; the unref below gives it back
        // once the text has been copied.
        belle_sip_object_ref(header);
        char* text = belle_sip_object_to_string(header);
        std::string result = text;
        // The text was allocated by belle-sip, so it goes back through belle-sip's own free.
        belle_sip_free(text);
        belle_sip_object_unref(header);
        return result;
    };
    for (const Case& c : cases) {
        // RTLD_NEXT skips the object this code is in and finds the next definition of the name,
        // which is the library's. A plain lookup would find the replacement again.
        const auto original = reinterpret_cast<Parse>(dlsym(RTLD_NEXT, c.parser));
        ASSERT_NE(original, nullptr) << c.parser;
        EXPECT_EQ(rendered(c.ours(c.text)), rendered(original(c.text))) << c.text;
    }
}

/*
 * Checks how SIP address text is recognised, taken apart and normalised. isSipUri accepts a bare
 * SIP URI and nothing around it, while parseSipAddress also takes the form with a display name and
 * angle brackets, and gives no value for text it cannot read. normalizedHostPort and hostPort deal
 * with socket addresses and give an empty string on failure. The cases are mostly tables, and one
 * test runs the parser on several threads together.
 */
#include "stack/SipAddress.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(StackSipAddress, SipUrisAreToldFromEverythingElse)
{
    // The scheme may be in any case and the user part may be missing, but a host is required, so
    // "sip:" alone fails. A second @ is refused as well. Text in angle brackets or behind a
    // display name is no bare URI, although parseSipAddress accepts it.
    const std::pair<const char*, bool> cases[] = {
        {"sip:alice@example.com", true},
        {"sips:alice@example.com:5061;transport=tls", true},
        {"sip:201@pbx", true},
        {"sip:example.com", true},
        {"SIP:301@pbx", true},
        {"tel:+4930123456", false},
        {"urn:service:sos", false},
        {"mailto:alice@example.com", false},
        {"201@pbx", false},
        {"<sip:alice@example.com>", false},
        {"\"Alice\" <sip:alice@example.com>", false},
        {"sip:", false},
        {"sip:201@pbx@pbx2", false},
        {"garbage", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stack::isSipUri(QString::fromUtf8(text)), expected) << text;
}

// The expected parts for one text. A port of 0 means that none was written: the parser does not
// fill in 5060 or 5061, nor does it derive a transport from sips.
struct Parsed {
    const char* text;
    const char* displayName;
    const char* scheme;
    const char* user;
    const char* host;
    int port;
    const char* transport;
};

TEST(StackSipAddress, NameAddressesAndBareUrisSplitIntoTheirParts)
{
    // The less obvious rows: an unquoted name loses its outer spaces, brackets inside a quoted
    // name do not start the URI, and the tag after the closing bracket belongs to the header, not
    // to the URI. In "sip:example.com:5060" there is no @, so the text before the port is the host
    // and the user stays empty.
    const Parsed cases[] = {
        {"\"Alice\" <sip:alice@example.com;transport=tcp>", "Alice", "sip", "alice", "example.com", 0, "tcp"},
        {"\"Reception\" <sip:201@pbx:5080;transport=tcp;lr>", "Reception", "sip", "201", "pbx", 5080, "tcp"},
        {"sip:201@pbx", "", "sip", "201", "pbx", 0, ""},
        {"<sips:bob@10.0.0.1:5061>", "", "sips", "bob", "10.0.0.1", 5061, ""},
        {"  Front Desk   <sip:100@pbx>", "Front Desk", "sip", "100", "pbx", 0, ""},
        {"\"J\xc3\xbcrgen\" <sip:juergen@example.com>", "J\xc3\xbcrgen", "sip", "juergen", "example.com", 0, ""},
        {"sip:example.com:5060", "", "sip", "", "example.com", 5060, ""},
        {"\"Desk <2>\" <sip:2@pbx>;tag=abc", "Desk <2>", "sip", "2", "pbx", 0, ""},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = stack::parseSipAddress(QString::fromUtf8(c.text));
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->displayName, QString::fromUtf8(c.displayName));
        EXPECT_EQ(address->scheme, QString::fromUtf8(c.scheme));
        EXPECT_EQ(address->user, QString::fromUtf8(c.user));
        EXPECT_EQ(address->host, QString::fromUtf8(c.host));
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->transport(), QString::fromUtf8(c.transport));
        // The uri field has to be the bare URI without name or brackets, which is also what
        // isSipUri accepts.
        EXPECT_TRUE(address->uri.startsWith(address->scheme + QLatin1Char(':'))) << address->uri.toStdString();
        EXPECT_FALSE(address->uri.contains(QLatin1Char('<')));
    }
}

TEST(StackSipAddress, ParametersKeepTheirOrderAndFlags)
{
    const auto address = stack::parseSipAddress(QStringLiteral("<sip:201@pbx;transport=tcp;lr;user=phone>"));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->parameters,
              (stack::HeaderList{{QStringLiteral("transport"), QStringLiteral("tcp")},
                                 {QStringLiteral("lr"), QString()},
                                 {QStringLiteral("user"), QStringLiteral("phone")}}));
    // Names are looked up without regard to case. A missing parameter gives an empty string, and
    // so would the valueless lr, so the parameters list is the place to tell a flag from an absent
    // one.
    EXPECT_EQ(address->parameter(QStringLiteral("USER")), QStringLiteral("phone"));
    EXPECT_EQ(address->parameter(QStringLiteral("maddr")), QString());
}

TEST(StackSipAddress, OtherSchemesAndMalformedTextGiveNothing)
{
    // Besides other schemes, these cover a bracket left open, a closing bracket that is merely
    // part of the quoted name, a quoted name without brackets around its URI, a port that is not a
    // number, and bytes that are not valid UTF-8.
    const char* cases[] = {
        "tel:+4930123456",
        "<tel:+4930123456>",
        "\"Alice\" <urn:uuid:01234567-89ab-cdef-0123-456789abcdef>",
        "201@pbx",
        "\"Desk\" 201@pbx",
        "\"Desk\" <sip:201@pbx",
        "<sip:201@pbx",
        "\"Desk <x>\" <sip:201@pbx",
        "\"Desk\"",
        "sip:201@pbx@pbx2",
        "<sip:201@pbx:123&x;transport=tcp>",
        "",
        "<>",
        "\xff\xfe",
    };
    for (const char* text : cases)
        EXPECT_FALSE(stack::parseSipAddress(QString::fromUtf8(text)).has_value()) << text;
}

// No main loop or stack thread is involved: engine threads parse at the same time.
TEST(StackSipAddress, ParsesOnManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // The first arg() fills both places marked %1, so user and name share the number,
                // and the second fills the port. For i = 7 the text is "N7" <sip:7@pbx:5007>.
                const auto a = stack::parseSipAddress(QStringLiteral("\"N%1\" <sip:%1@pbx:%2>").arg(i).arg(5000 + i));
                if (a && a->user == QString::number(i) && a->port == 5000 + i && stack::isSipUri(a->uri)
                    && !stack::isSipUri(QStringLiteral("tel:%1").arg(i)))
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    // 4 threads with 25 rounds each. Failures are counted rather than asserted inside the threads,
    // so a wrong result shows up as a sum below 100.
    EXPECT_EQ(good.load(), 100);
}

// Two spellings of one socket address compare equal: what the socket saw against the configured
// registrar or proxy.
TEST(StackSipAddress, HostPortsOfOneSocketAddressAreSpelledAlike)
{
    // The second text is the common spelling, or empty when the first is no numeric address with a
    // port from 1 to 65535. IPv4 addresses mapped into IPv6 become plain IPv4, with or without
    // brackets, and IPv6 is shortened and bracketed. Host names are not resolved, so they give an
    // empty result.
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1:5060", "127.0.0.1:5060"},
        {"[::ffff:127.0.0.1]:5070", "127.0.0.1:5070"},
        {"::ffff:127.0.0.1:5070", "127.0.0.1:5070"},
        {"[0:0:0:0:0:0:0:1]:5060", "[::1]:5060"},
        {"[::1]:5061", "[::1]:5061"},
        {"sip.example.com:5060", ""},
        {"127.0.0.1", ""},
        {"127.0.0.1:0", ""},
        {"127.0.0.1:70000", ""},
        {"127.0.0.1:x", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stack::normalizedHostPort(QString::fromLatin1(text)), QString::fromLatin1(expected)) << text;
    // hostPort applies the same rule to an address and port held separately, so its result can be
    // compared with that of normalizedHostPort.
    EXPECT_EQ(stack::hostPort(QStringLiteral("::ffff:10.0.0.1"), 5060), QStringLiteral("10.0.0.1:5060"));
    EXPECT_EQ(stack::hostPort(QStringLiteral("pbx"), 5060), QString());
}

} // namespace

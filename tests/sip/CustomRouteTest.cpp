// Route and interface texts from a known table, whether a server is routed through the VPN
// interface (by address prefix), and one read of this machine's real table.
#include "sip/CustomRoute.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using sip::CustomRoute;
using sip::InterfaceAddress;
using sip::RouteRow;

// The result is dereferenced unchecked, so the text must be an address that parseIp accepts.
std::uint32_t ip(const char* text) { return *CustomRoute::parseIp(QString::fromLatin1(text)); }

// Builds one table row; no destination stands for the default route and no gateway for a directly
// linked network. Without a name the row can be tied to an interface only through its gateway or
// index.
RouteRow row(std::optional<std::uint32_t> destination, int prefix, std::optional<std::uint32_t> gateway, int index,
             const QString& name = {})
{
    RouteRow r;
    r.destination = destination;
    r.prefixLength = prefix;
    r.gateway = gateway;
    r.interfaceIndex = index;
    r.interfaceName = name;
    return r;
}

TEST(CustomRoute, TextsOfAKnownTable)
{
    RouteRow local = row(ip("127.0.0.1"), 32, std::nullopt, 1, "lo");
    local.type = 2; // RTN_LOCAL
    RouteRow ipv6 = row(std::nullopt, 0, std::nullopt, 2, "eth0");
    // 10 is AF_INET6 on Linux. Apart from its family this row looks like an IPv4 default route, so
    // if it were let through, the result would hold a second "default".
    ipv6.family = 10;
    const std::vector<RouteRow> table{row(std::nullopt, 0, ip("192.168.1.1"), 2, "eth0"),
                                      row(ip("192.168.1.0"), 24, std::nullopt, 2, "eth0"), local, ipv6,
                                      row(ip("10.8.0.1"), 32, ip("10.8.0.2"), 5, "utun0")};
    struct Text {
        const char* destination;
        const char* gateway;
        const char* netmask;
    };
    const std::vector<Text> expected{{"default", "192.168.1.1", "default"},
                                     {"192.168.1.0", "link #2", "255.255.255.0"},
                                     {"10.8.0.1", "10.8.0.2", "none"}};
    const auto routes = CustomRoute::routesOf(table);
    // Has to stop the test on a mismatch, since the loop indexes expected by the position in
    // routes.
    ASSERT_EQ(routes.size(), expected.size());
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].getDestination(), expected[i].destination) << i;
        EXPECT_EQ(routes[i].getGateway(), expected[i].gateway) << i;
        EXPECT_EQ(routes[i].getNetmask(), expected[i].netmask) << i;
    }
}

TEST(CustomRoute, TheInterfaceAddressIsItsLastIPv4Entry)
{
    InterfaceAddress v6{"utun0", 10, 0, 0};
    const std::vector<InterfaceAddress> list{{"eth0", 2, ip("192.168.1.20"), ip("255.255.255.0")},
                                             {"utun0", 2, ip("10.8.0.2"), ip("255.255.255.255")},
                                             v6,
                                             {"utun0", 2, ip("10.8.0.3"), ip("255.255.255.255")}};
    EXPECT_EQ(CustomRoute::addressOfInterface("utun0", list), "10.8.0.3");
    EXPECT_EQ(CustomRoute::addressOfInterface("eth0", list), "192.168.1.20");
    EXPECT_EQ(CustomRoute::addressOfInterface("wg0", list), "0.0.0.0");
}

TEST(CustomRoute, AServerIsRoutedViaTheTunnelByAddressPrefixNeverBySubstring)
{
    struct Case {
        const char* what;
        // Rows without an interface name can match the tunnel only by a gateway equal to
        // interfaceAddress; rows named utun0 match by name.
        RouteRow route;
        const char* interfaceAddress;
        const char* host;
        bool routed;
    };
    const std::vector<Case> cases{
        {"gateway is the tunnel's address", row(ip("10.8.0.0"), 24, ip("10.8.0.2"), 5), "10.8.0.2", "10.8.0.1", true},
        {"route out of the tunnel by name", row(ip("10.8.0.0"), 24, std::nullopt, 5, "utun0"), "10.8.0.2", "10.8.0.9",
         true},
        {"\"10.8.0\" is no prefix of 110.8.0.0", row(ip("110.8.0.0"), 24, ip("10.8.0.2"), 5), "10.8.0.2", "10.8.0.1",
         false},
        {"110.8.0.5 lies outside 10.8.0.0/24", row(ip("10.8.0.0"), 24, ip("10.8.0.2"), 5), "10.8.0.2", "110.8.0.5",
         false},
        {"the prefix length counts", row(ip("10.8.0.0"), 28, ip("10.8.0.2"), 5), "10.8.0.2", "10.8.0.100", false},
        {"another interface's route", row(ip("10.8.0.0"), 24, ip("192.168.1.1"), 2, "eth0"), "10.8.0.2", "10.8.0.1",
         false},
        {"a host without dots", row(ip("10.8.0.0"), 24, ip("10.8.0.2"), 5), "10.8.0.2", "sipserver", false},
        {"a tunnel without an address", row(ip("10.8.0.0"), 24, std::nullopt, 5, "utun0"), "0.0.0.0", "10.8.0.1",
         false},
        {"the default route says nothing", row(std::nullopt, 0, std::nullopt, 5, "utun0"), "10.8.0.2", "10.8.0.1",
         false},
    };
    // Each case is judged against a table holding just its own route, so no other row can sway the
    // result.
    for (const Case& c : cases)
        EXPECT_EQ(CustomRoute::routedVia("utun0", c.interfaceAddress, c.host, CustomRoute::routesOf({c.route})),
                  c.routed)
            << c.what;
}

TEST(CustomRoute, ThisMachinesTableReads)
{
    // Set up before the read, so that the line with the route total is captured.
    testing_support::LogCapture log;
    // Starts false, so the check passes only if the read itself reports success.
    bool ok = false;
    const auto rows = CustomRoute::readRouteTable(&ok);
    EXPECT_TRUE(ok) << log.messages().join("\n").toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Total routes: %1").arg(rows.size())))
        << log.messages().join("\n").toStdString();
    // Loopback is up on every machine; no real interface is called like the test's tunnel.
    EXPECT_NE(CustomRoute::getIPAddressOfInterface("lo"), "0.0.0.0");
    EXPECT_FALSE(CustomRoute::isReachableVia("no-such-tunnel0", "10.8.0.1"));
}

} // namespace

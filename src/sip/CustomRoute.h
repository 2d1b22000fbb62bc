#pragma once
// The kernel's IPv4 routes and interface addresses: whether a server is routed through an
// interface (the VPN tunnel) and what address that interface has. The readers feed pure
// functions, so a known table can stand in for the kernel's.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sip {

// One row of the routing table as the kernel gives it; addresses in host byte order.
struct RouteRow {
    int family = 2; // AF_INET
    int type = 1; // RTN_UNICAST; local and broadcast rows are the kernel's own
    std::optional<std::uint32_t> destination; // none: the default route
    int prefixLength = 0;
    std::optional<std::uint32_t> gateway; // none: the interface itself
    int interfaceIndex = 0;
    QString interfaceName;
};

struct InterfaceAddress {
    QString name;
    int family = 2;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
};

class CustomRoute {
public:
    explicit CustomRoute(const RouteRow& row);

    // "default" for the address 0; a host route has no netmask ("none"); a gateway that is the
    // interface itself reads "link #N".
    QString getDestination() const;
    QString getGateway() const;
    QString getNetmask() const;
    // The address lies in the route's destination prefix (never by text).
    bool covers(std::uint32_t address) const;
    const RouteRow& row() const { return row_; }

    // None for a row that is not an IPv4 unicast route.
    static std::optional<CustomRoute> getRoute(const RouteRow& row);
    static std::vector<CustomRoute> routesOf(const std::vector<RouteRow>& rows);
    // The kernel's main table over netlink; empty (logged) when it cannot be read.
    static std::vector<RouteRow> readRouteTable(bool* ok = nullptr);
    static std::vector<CustomRoute> getRoutes();

    static std::vector<InterfaceAddress> readInterfaceAddresses();
    // The last IPv4 address of the interface; "0.0.0.0" when it has none.
    static QString addressOfInterface(const QString& name, const std::vector<InterfaceAddress>& addresses);
    static QString getIPAddressOfInterface(const QString& name);

    static bool isValidIpAddress(const QString& text);
    static QString ipText(std::uint32_t address);
    static std::optional<std::uint32_t> parseIp(const QString& text);

    // Whether host (dotted IPv4) is routed through the interface: a route out of that interface
    // (or whose gateway is its address) with a specific prefix covering the host.
    static bool routedVia(const QString& interfaceName, const QString& interfaceAddress, const QString& host,
                          const std::vector<CustomRoute>& routes);
    // The same on this machine's table. Only addresses: a name is not looked up here.
    static bool isReachableVia(const QString& interfaceName, const QString& host);

private:
    RouteRow row_;
};

} // namespace sip

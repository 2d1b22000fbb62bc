/*
 * Reads the kernel's IPv4 routes and the interface addresses, and decides whether a server is
 * reached through a given interface. A netlink dump is parsed into plain rows, getRoute keeps the
 * unicast IPv4 ones, and routedVia looks for a specific route that covers the host. Reading and
 * deciding are separate, so the decision also works on rows supplied by the caller. Addresses are
 * held in host byte order, which the mask arithmetic and text conversion rely on.
 */
#include "sip/CustomRoute.h"

#include "core/Log.h"
#include "platform/NetworkReachability.h"

#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sip {

namespace {

// A prefix length of 24 gives 0xffffff00. The two ends are handled apart because shifting a 32-bit
// value by 32 is undefined.
std::uint32_t maskOf(int prefixLength)
{
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xffffffffu;
    return 0xffffffffu << (32 - prefixLength);
}

QString addressText(std::uint32_t address)
{
    return address == 0 ? QStringLiteral("default") : CustomRoute::ipText(address);
}

// Copies the bytes instead of casting the pointer, so the data needs no particular alignment, then
// converts to host order.
std::uint32_t fromNetwork(const void* data)
{
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return ntohl(value);
}

// Owns the descriptor and closes it on each return path of the reader. Copying is disabled because
// two owners would close the same descriptor twice.
class Socket {
public:
    explicit Socket(int fd)
        : fd(fd)
    {
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

// One RTM_NEWROUTE message; none for anything that is not a route of the main table.
std::optional<RouteRow> parseRouteMessage(const nlmsghdr* header)
{
    // The length is checked before the route header is read, since a shorter message would not
    // contain it.
    if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    RouteRow row;
    row.family = message->rtm_family;
    row.type = message->rtm_type;
    row.prefixLength = message->rtm_dst_len;
    // This field has only eight bits; an RTA_TABLE attribute, when present, carries the full table
    // number and replaces it below.
    int table = message->rtm_table;
    int length = int(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        // Attributes with a shorter payload are ignored, so a missing destination or gateway stays
        // unset instead of becoming a false address.
        const bool fourBytes = RTA_PAYLOAD(attribute) >= 4;
        switch (attribute->rta_type) {
        case RTA_DST:
            if (fourBytes)
                row.destination = fromNetwork(RTA_DATA(attribute));
            break;
        case RTA_GATEWAY:
            if (fourBytes)
                row.gateway = fromNetwork(RTA_DATA(attribute));
            break;
        case RTA_OIF:
            if (fourBytes)
                std::memcpy(&row.interfaceIndex, RTA_DATA(attribute), sizeof row.interfaceIndex);
            break;
        case RTA_TABLE:
            if (fourBytes)
                std::memcpy(&table, RTA_DATA(attribute), sizeof table);
            break;
        default: break;
        }
    }
    // Tested only after the loop, because the attribute with the full table number may come
    // anywhere in the message.
    if (table != RT_TABLE_MAIN)
        return std::nullopt;
    char name[IF_NAMESIZE] = {};
    // The lookup fails if the interface has gone in the meantime; the row is then kept without a
    // name.
    if (row.interfaceIndex > 0 && if_indextoname(unsigned(row.interfaceIndex), name))
        row.interfaceName = QString::fromLocal8Bit(name);
    return row;
}

} // namespace

CustomRoute::CustomRoute(const RouteRow& row)
    : row_(row)
{
}

QString CustomRoute::getDestination() const { return addressText(row_.destination.value_or(0)); }

QString CustomRoute::getGateway() const
{
    // A route without a gateway is directly attached and gives, for index 3, "link #3", which can
    // never equal an interface address in routedVia.
    if (!row_.gateway)
        return QStringLiteral("link #%1").arg(row_.interfaceIndex);
    return addressText(*row_.gateway);
}

QString CustomRoute::getNetmask() const
{
    if (row_.prefixLength >= 32)
        return QStringLiteral("none");
    return addressText(maskOf(row_.prefixLength));
}

bool CustomRoute::covers(std::uint32_t address) const
{
    const std::uint32_t mask = maskOf(row_.prefixLength);
    return (address & mask) == (row_.destination.value_or(0) & mask);
}

std::optional<CustomRoute> CustomRoute::getRoute(const RouteRow& row)
{
    if (row.family != AF_INET || row.type != RTN_UNICAST || row.prefixLength < 0 || row.prefixLength > 32)
        return std::nullopt;
    return CustomRoute(row);
}

std::vector<CustomRoute> CustomRoute::routesOf(const std::vector<RouteRow>& rows)
{
    std::vector<CustomRoute> routes;
    for (const RouteRow& row : rows)
        if (auto route = getRoute(row))
            routes.push_back(*route);
    return routes;
}

std::vector<RouteRow> CustomRoute::readRouteTable(bool* ok)
{
    // Cleared first and set only at the end marker, so the caller can tell a failed read from an
    // empty table.
    if (ok)
        *ok = false;
    std::vector<RouteRow> rows;
    const Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd < 0) {
        LOGE("routes: netlink socket: %s", strerror(errno));
        return rows;
    }
    // The kernel answers a dump at once; the bound only guards against a silent socket.
    const timeval bound{1, 0};
    setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = AF_INET;
    if (::send(socket.fd, &request, request.header.nlmsg_len, 0) < 0) {
        LOGE("routes: netlink dump request: %s", strerror(errno));
        return rows;
    }
    std::vector<char> buffer(32768);
    // A dump may span several datagrams, each holding several messages, so reading goes on until
    // NLMSG_DONE arrives.
    for (;;) {
        const ssize_t got = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            LOGE("routes: netlink dump: %s", got < 0 ? strerror(errno) : "closed");
            // Rows already collected are dropped, so a broken dump is not mistaken for a complete
            // table.
            return {};
        }
        int length = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                LOGI("Total routes: %u", unsigned(rows.size()));
                if (ok)
                    *ok = true;
                return rows;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                LOGE("routes: netlink dump answered an error");
                return {};
            }
            if (auto row = parseRouteMessage(header))
                rows.push_back(*row);
        }
    }
}

std::vector<CustomRoute> CustomRoute::getRoutes() { return routesOf(readRouteTable()); }

std::vector<InterfaceAddress> CustomRoute::readInterfaceAddresses()
{
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        LOGE("interfaces: getifaddrs: %s", strerror(errno));
        return out;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Interfaces without an address have a null ifa_addr, which must be tested before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        InterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        address.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET)
            address.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        out.push_back(address);
    }
    // The names and addresses were copied above, so nothing returned points into the freed list.
    freeifaddrs(list);
    return out;
}

QString CustomRoute::addressOfInterface(const QString& name, const std::vector<InterfaceAddress>& addresses)
{
    // This value stands for no address, and routedVia rejects it. If an interface has several
    // addresses, the last one listed wins.
    QString found = QStringLiteral("0.0.0.0");
    for (const InterfaceAddress& entry : addresses) {
        if (entry.family != AF_INET)
            continue;
        LOGV("checking iface %@ %@", ipText(entry.address), entry.name);
        LOGV("checking %@", ipText(entry.netmask));
        if (entry.name == name) {
            LOGV("using %@", ipText(entry.address));
            found = ipText(entry.address);
        }
    }
    return found;
}

QString CustomRoute::getIPAddressOfInterface(const QString& name)
{
    return addressOfInterface(name, readInterfaceAddresses());
}

bool CustomRoute::isValidIpAddress(const QString& text)
{
    return platform::NetworkReachability::isValidIpAddress(text);
}

QString CustomRoute::ipText(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

std::optional<std::uint32_t> CustomRoute::parseIp(const QString& text)
{
    // Checked first because toUInt turns a part that is not a number into 0 without stopping the
    // loop.
    if (!isValidIpAddress(text))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QString& part : text.split(QLatin1Char('.')))
        value = (value << 8) | std::uint32_t(part.toUInt());
    return value;
}

bool CustomRoute::routedVia(const QString& interfaceName, const QString& interfaceAddress, const QString& host,
                            const std::vector<CustomRoute>& routes)
{
    const auto address = parseIp(host);
    if (!address || interfaceAddress.isEmpty() || interfaceAddress == QLatin1String("0.0.0.0"))
        return false;
    for (const CustomRoute& route : routes) {
        // A route belongs to the interface if its gateway is the interface's own address or if it
        // leaves by that name. The second test is skipped for an empty name, which would otherwise
        // match rows whose name could not be found.
        const bool outOfInterface = route.getGateway() == interfaceAddress
            || (!interfaceName.isEmpty() && route.row().interfaceName == interfaceName);
        // The default route says nothing about this server in particular.
        if (!outOfInterface || route.row().prefixLength == 0 || !route.covers(*address))
            continue;
        LOGI("r dst %@ gw %@ nm %@, ip1 %@ contained by %@ %d", route.getDestination(), route.getGateway(),
             route.getNetmask(), host, route.getDestination(), route.row().prefixLength);
        return true;
    }
    return false;
}

bool CustomRoute::isReachableVia(const QString& interfaceName, const QString& host)
{
    // Host names stop here, before the interface list and the route table are read. Both are read
    // afresh on each call, so the answer reflects the network at that moment.
    if (!isValidIpAddress(host))
        return false;
    return routedVia(interfaceName, getIPAddressOfInterface(interfaceName), host, getRoutes());
}

} // namespace sip

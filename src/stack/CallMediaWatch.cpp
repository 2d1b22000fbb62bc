// Where a call's RTP lives and what its SDP says about it, moving it after a network change, and
// ending a call whose peer went silent.
#include "core/Log.h"
#include "stack/CallHelpers.h"
#include "stack/EndpointPrivate.h"

#include <QRandomGenerator>

#include <algorithm>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stack {

namespace {

constexpr int kPortTries = 16;

struct Hop {
    QString host;
    int port = 5060;
    TransportType type = TransportType::Udp;
};

// Host, port and transport of a SIP URI, bare or in angle brackets.
Hop hopOf(const QString& uri)
{
    Hop hop;
    QString bare = uri.trimmed();
    if (const int open = bare.indexOf(QLatin1Char('<')); open >= 0)
        bare = bare.mid(open + 1).section(QLatin1Char('>'), 0, 0);
    belle_sip_uri_t* parsed = bare.isEmpty() ? nullptr : belle_sip_uri_parse(bare.toUtf8().constData());
    if (!parsed) {
        if (!bare.isEmpty())
            LOGW("media: signalling peer %@ is no SIP URI", bare);
        return hop;
    }
    belle_sip_object_ref(parsed);
    hop.host = text(belle_sip_uri_get_host(parsed));
    const QString transport = text(belle_sip_uri_get_transport_param(parsed)).toLower();
    hop.type = belle_sip_uri_is_secure(parsed) || transport == QLatin1String("tls") ? TransportType::Tls
        : transport == QLatin1String("tcp")                                         ? TransportType::Tcp
                                                                                    : TransportType::Udp;
    const int port = belle_sip_uri_get_port(parsed);
    hop.port = port > 0 ? port : (hop.type == TransportType::Tls ? 5061 : 5060);
    belle_sip_object_unref(parsed);
    return hop;
}

// The INVITE's last hop as a URI: the received address of its top Via, else its sent-by.
QString viaHop(belle_sip_request_t* request)
{
    ViaHop hop;
    if (!topViaHop(request, &hop))
        return {};
    QString host = hop.host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("sip:%1%2;transport=%3")
        .arg(host, hop.port > 0 ? QLatin1Char(':') + QString::number(hop.port) : QString(), hop.transport);
}

QString numericHost(const sockaddr* address, socklen_t length)
{
    char buffer[NI_MAXHOST] = {};
    if (getnameinfo(address, length, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return QString::fromLatin1(buffer);
}

// The local address the kernel picks for packets to host (a literal); empty when none routes
// there. A connected UDP socket sends nothing, it only asks the routing table.
QString localAddressToward(const QString& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* peer = nullptr;
    if (host.isEmpty()
        || getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &peer) != 0 || !peer)
        return {};
    QString local;
    const int fd = ::socket(peer->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd >= 0 && ::connect(fd, peer->ai_addr, peer->ai_addrlen) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        local = numericHost(reinterpret_cast<sockaddr*>(&address), length);
    if (fd >= 0)
        ::close(fd);
    freeaddrinfo(peer);
    return local;
}

// For a peer known by name only: resolving it here would block the stack thread.
QString firstInterfaceAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString found;
    for (ifaddrs* it = list; it && found.isEmpty(); it = it->ifa_next)
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && (it->ifa_flags & IFF_UP)
            && !(it->ifa_flags & IFF_LOOPBACK))
            found = numericHost(it->ifa_addr, sizeof(sockaddr_in));
    freeifaddrs(list);
    return found;
}

bool isWildcard(const QString& address)
{
    return address.isEmpty() || address == QLatin1String("0.0.0.0") || address == QLatin1String("::");
}

// What c= and o= say: the transport's public address, the account's media address, the
// transport's bound one, or the local address of the interface that routes to the signalling peer.
QString advertisedAddress(const CallSlot& c, const TransportConfig* transport, const QString& accountAddress)
{
    if (transport && !transport->publicAddress.isEmpty())
        return transport->publicAddress;
    if (!isWildcard(accountAddress))
        return accountAddress;
    if (transport && !isWildcard(transport->boundAddress))
        return transport->boundAddress;
    const Hop hop = hopOf(c.signallingPeer);
    QString local = localAddressToward(hop.host, hop.port);
    if (local.isEmpty())
        local = firstInterfaceAddress();
    if (local.isEmpty()) {
        LOGW("call %d: no local address routes to %@, media on 127.0.0.1", c.id, hop.host);
        local = QStringLiteral("127.0.0.1");
    }
    return local;
}

QString bindAddressFor(const TransportConfig* transport, const QString& advertised, const QString& accountAddress)
{
    if (!isWildcard(accountAddress))
        return accountAddress;
    if (transport && !isWildcard(transport->boundAddress))
        return transport->boundAddress;
    return advertised.contains(QLatin1Char(':')) ? QStringLiteral("::") : QStringLiteral("0.0.0.0");
}

} // namespace

const TransportConfig* Endpoint::Impl::transportFor(const CallSlot& c) const
{
    const TransportType type = hopOf(c.signallingPeer).type;
    const TransportInfo* chosen = nullptr;
    for (const auto& t : transports)
        if (!chosen || (t.first.type == type && chosen->type != type))
            chosen = &t.first;
    if (!chosen)
        return nullptr;
    auto it = transportConfigs.find(chosen->id);
    return it == transportConfigs.end() ? nullptr : &it->second;
}

QString Endpoint::Impl::accountMediaAddress(const CallSlot& c) const
{
    return validIndex(c.account) ? accounts[size_t(c.account)].cfg.rtpAddress : QString();
}

int Endpoint::Impl::nextRtpPort(int port) const
{
    const int low = std::clamp(cfg.rtpPortMin + (cfg.rtpPortMin & 1), 1024, 65534);
    const int next = (port & ~1) + 2;
    return next > 65534 ? low : next;
}

int Endpoint::Impl::drawRtpPort() const
{
    const int low = std::clamp(cfg.rtpPortMin + (cfg.rtpPortMin & 1), 1024, 65534);
    const int high = std::clamp(cfg.rtpPortMax, low, 65534);
    return low + (int(QRandomGenerator::global()->bounded(high - low + 1)) & ~1);
}

std::unique_ptr<MediaSession> Endpoint::Impl::openMedia(CallSlot& c)
{
    if (c.signallingPeer.isEmpty() && c.serverInvite)
        c.signallingPeer = viaHop(c.serverInvite);
    const TransportConfig* transport = transportFor(c);
    c.mediaAddress = advertisedAddress(c, transport, accountMediaAddress(c));
    const QString bind = bindAddressFor(transport, c.mediaAddress, accountMediaAddress(c));
    // The account's port for its first call; a port that is taken (by another call, or another
    // program) gives the next even one, so that every call has a socket of its own.
    const int fixed = validIndex(c.account) ? accounts[size_t(c.account)].cfg.rtpPort : 0;
    int port = fixed > 0 ? fixed : drawRtpPort();
    auto media = std::make_unique<MediaSession>(*bridge, bind, port);
    MediaSession::Options options = media->options();
    if (cfg.jbMinPre >= 0)
        options.jitterMs = cfg.jbMinPre;
    options.dscp = cfg.rtpDscp;
    options.keepAliveMs = cfg.rtpKeepAliveMs;
    media->setOptions(options);
    for (int i = 0; !media->isValid() && i < kPortTries; ++i) {
        port = fixed > 0 ? nextRtpPort(port) : drawRtpPort();
        (void)media->rebind(bind, port);
    }
    if (!media->isValid()) {
        LOGE("call %d: no free RTP port on %@", c.id, bind);
        return nullptr;
    }
    if (fixed > 0 && media->localPort() != fixed)
        LOGI("call %d: RTP port %d is taken, %d instead", c.id, fixed, media->localPort());
    LOGI("call %d: RTP on %@:%d, offered as %@", c.id, bind, media->localPort(), c.mediaAddress);
    return media;
}

Status Endpoint::Impl::rebindMedia(CallSlot& c)
{
    if (!c.media)
        return Status::InvalidOperation;
    const QString before = c.mediaAddress;
    const int port = c.media->localPort();
    const TransportConfig* transport = transportFor(c);
    c.mediaAddress = advertisedAddress(c, transport, accountMediaAddress(c));
    const QString bind = bindAddressFor(transport, c.mediaAddress, accountMediaAddress(c));
    if (!c.media->rebind(bind, port) && c.media->isValid())
        LOGW("call %d: the audio did not start again on %@:%d", c.id, bind, port);
    for (int i = 0; !c.media->isValid() && i < kPortTries; ++i)
        (void)c.media->rebind(bind, drawRtpPort());
    if (!c.media->isValid()) {
        LOGE("call %d: no RTP port on %@", c.id, bind);
        return Status::Unknown;
    }
    bool videoMoved = false;
    if (c.video) {
        // The picture moves with the voice: its stream goes on from the new socket.
        const int videoPort = c.video->localPort();
        if (!c.video->rebind(bind, videoPort) && c.video->isValid())
            LOGW("call %d: the video did not start again on %@:%d", c.id, bind, videoPort);
        for (int i = 0; !c.video->isValid() && i < kPortTries; ++i)
            (void)c.video->rebind(bind, drawRtpPort());
        if (!c.video->isValid()) {
            LOGE("call %d: no video RTP port on %@: the call goes on without video", c.id, bind);
            c.video.reset();
            c.videoWanted = false;
        }
        videoMoved = !c.video || c.video->localPort() != videoPort;
    }
    const bool moved = c.mediaAddress != before || c.media->localPort() != port || videoMoved;
    if (moved)
        restartIce(c); // its candidates were those of the old socket
    LOGI("call %d: media rebound on %@:%d%@", c.id, c.mediaAddress, c.media->localPort(),
         moved ? QStringLiteral(", offered again") : QString());
    if (moved && c.state == CallState::Confirmed)
        return sendReinvite(c);
    return Status::Success;
}

Status Endpoint::Impl::reofferMedia(CallSlot& c)
{
    // Offering the address the call began with would leave the peer sending to where we were.
    if (c.media && advertisedAddress(c, transportFor(c), accountMediaAddress(c)) != c.mediaAddress)
        return rebindMedia(c);
    return sendReinvite(c);
}

void Endpoint::Impl::watchMedia(CallSlot& c)
{
    if (cfg.mediaTimeoutMs <= 0 || !c.media || !c.media->isRunning())
        return;
    // Silence we asked for, or before the call is up, is no sign of a vanished peer.
    if (c.state != CallState::Confirmed || c.wanted != MediaDirection::SendRecv || !receives(c.media->direction())) {
        c.media->resetIdle();
        return;
    }
    qint64 idle = c.media->idleMs();
    // A peer whose pictures still come in is there.
    if (c.video && receives(c.video->direction()))
        idle = std::min(idle, c.video->idleMs());
    if (idle < cfg.mediaTimeoutMs)
        return;
    const int id = c.id;
    LOGW("call %d: no RTP or RTCP for %d ms", id, int(idle));
    c.media->resetIdle();
    if (c.video)
        c.video->resetIdle();
    // The listener answers on the event thread like every other callback; its answer comes back here.
    later([this, id, info = infoOf(c)] {
        EndpointListener* listener = endpointListener.load();
        if (listener && listener->onCallMediaInactive(id, info))
            return;
        if (!loop.post([this, id] { endSilentCall(id); }))
            LOGW("call %d: not ended after its media time-out, the stack is stopping", id);
    });
}

void Endpoint::Impl::endSilentCall(int id)
{
    CallSlot* c = call(id);
    if (!c || c->state != CallState::Confirmed)
        return;
    if (!ok(endCall(*c, 0, {}, 408, QStringLiteral("Media timeout"))))
        LOGW("call %d: BYE did not go out", id);
    if (call(id))
        reportState(*c, CallState::Disconnected, 408, QStringLiteral("Media timeout"));
}

Status Endpoint::rebindCallMedia(int call)
{
    Status result = Status::InvalidOperation;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call))
            result = d->rebindMedia(*c);
    });
    return result;
}

void Endpoint::rebindAllCallMedia()
{
    d->loop.tryCall([&] {
        for (int id = 0; id < int(d->calls.size()); ++id)
            if (CallSlot* c = d->call(id); c && !ok(d->rebindMedia(*c)))
                LOGW("call %d: media not rebound", id);
    });
}

} // namespace stack

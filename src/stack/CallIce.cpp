/*
 * Gives a call's audio and video their ICE agents and carries ICE data between those agents and
 * the SDP. openIce comes first, since openVideoIce needs the audio agent and takes its role from
 * it. describeIce then fills our description before an SDP is written, and startIce hands over the
 * peer's side once a negotiation has succeeded. A restart runs the same opening code with a new
 * agent that keeps the old one's role.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/IceAgent.h"

namespace stack {

namespace {

// Gathering from a server on the path is quick; a server that never answers must not hold the
// call's offer for long.
constexpr int kGatheringWaitMs = 1500;

} // namespace

bool Endpoint::Impl::iceSettingsFor(const CallSlot& c, IceSettings* settings) const
{
    // On false the settings are still untouched, and the callers open no ICE at all.
    if (!validIndex(c.account))
        return false;
    const AccountConfig& account = accounts[size_t(c.account)].cfg;
    if (!account.ice)
        return false;
    if (account.stun && !cfg.stunServers.isEmpty())
        settings->stunServer = cfg.stunServers.first();
    if (account.turn && !account.turnServer.isEmpty()) {
        settings->turnServer = account.turnServer;
        settings->turnTcp = account.turnTcp;
        settings->turnUsername = account.turnUsername;
        settings->turnPassword = account.turnPassword;
        settings->turnRealm = account.turnRealm;
    }
    settings->relayOnly = account.iceRelayOnly;
    if (settings->relayOnly && settings->turnServer.isEmpty())
        LOGW("call %d: ICE relay only without a TURN server: no candidates", c.id);
    settings->maxHostCandidates = account.iceMaxHostCandidates;
    return true;
}

void Endpoint::Impl::openIce(CallSlot& c, const IceAgent* restarted)
{
    IceSettings settings;
    if (!c.media || !iceSettingsFor(c, &settings))
        return;
    // The advertised address is preferred because the socket may be bound to a wildcard, which is
    // no use as a candidate.
    const QString address = c.mediaAddress.isEmpty() ? c.media->bindAddress() : c.mediaAddress;
    // The offerer controls (RFC 8445); a callee without an offer offers in its 200.
    const bool controlling = restarted ? restarted->controlling()
                                       : c.role == CallRole::Caller || (c.serverInvite && c.remoteOffer.isEmpty());
    // The old agent's role has been read by now, as the new agent may take its place. Below,
    // restarted is only tested for null.
    c.media->enableIce(std::make_shared<IceAgent>(settings, controlling), address, kGatheringWaitMs);
    // A restart covers both streams. On a first opening the video is left to openVideoIce.
    if (restarted && c.video && c.video->ice())
        openVideoIce(c, c.video->ice());
}

void Endpoint::Impl::openVideoIce(CallSlot& c, const IceAgent* restarted)
{
    IceSettings settings;
    IceAgent* audio = c.media ? c.media->ice() : nullptr;
    if (!c.video || !audio || !iceSettingsFor(c, &settings))
        return;
    const bool controlling = restarted ? restarted->controlling() : audio->controlling();
    const QString address = c.mediaAddress.isEmpty() ? c.video->bindAddress() : c.mediaAddress;
    c.video->enableIce(std::make_shared<IceAgent>(settings, controlling), address, kGatheringWaitMs);
}

void Endpoint::Impl::restartIce(CallSlot& c)
{
    IceAgent* ice = c.media ? c.media->ice() : nullptr;
    if (!ice || !ice->checking())
        return;
    LOGI("call %d: ICE restarts with fresh credentials", c.id);
    openIce(c, ice);
}

void Endpoint::Impl::restartIceIfOffered(CallSlot& c, const QByteArray& offer)
{
    IceAgent* ice = c.media ? c.media->ice() : nullptr;
    if (!ice || !ice->checking())
        return;
    for (const QByteArray& line : offer.split('\n')) {
        // Changed credentials are how ICE signals a restart. Only the first ufrag line is
        // compared: "a=ice-ufrag:8hhY" gives "8hhY" after its 12 characters of prefix, and
        // trimming drops the CR. The same value means the running session goes on.
        if (!line.startsWith("a=ice-ufrag:"))
            continue;
        if (QString::fromLatin1(line.mid(12).trimmed()) != ice->remoteUfrag()) {
            LOGI("call %d: the peer restarts ICE", c.id);
            openIce(c, ice);
        }
        return;
    }
}

void Endpoint::Impl::describeIce(CallSlot& c, LocalMedia* m) const
{
    IceAgent* ice = c.media ? c.media->ice() : nullptr;
    if (!ice)
        return;
    m->ice = ice->local();
    QString address;
    int port = 0;
    if (m->ice.candidates.isEmpty() || !ice->defaultCandidate(&address, &port))
        return;
    // The default candidate may be a reflexive or relayed address, and the SDP must then name it
    // instead of the socket. The RTCP port belonged to the socket's address, so it is cleared with
    // it.
    if (address != m->address || port != m->port) {
        m->address = address;
        m->port = port;
        m->rtcpPort = 0;
    }
}

void Endpoint::Impl::startIce(CallSlot& c, const MediaNegotiation& negotiation)
{
    // A failed or declined negotiation has no usable peer side, so the agent is not told of it.
    if (IceAgent* ice = c.media ? c.media->ice() : nullptr; ice && negotiation.ok && !negotiation.declined)
        (void)ice->setRemote(negotiation.remoteIce, negotiation.remoteAddress, negotiation.remotePort);
}

} // namespace stack

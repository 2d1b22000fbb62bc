/*
 * Drives the ICE side of one media stream through a mediastreamer2 session with a single check
 * list. attach() ties the list to the stream's RTP session and adds the host candidates,
 * startGathering() asks the STUN or TURN server for more, and local() describes the result for the
 * peer. setRemote() takes the peer's description and starts the checks, and process() then points
 * RTP at the selected pair. If the peer offers no ICE, the agent is marked unused, drops the
 * stream and ignores later attach() calls.
 */
#include "stack/IceAgent.h"

#include "core/Log.h"

#include <mediastreamer2/ice.h>
#include <mediastreamer2/mediastream.h>
#include <ortp/ortp.h>

#include <QRandomGenerator>

#include <netdb.h>
#include <sys/socket.h>

namespace stack {

namespace {

// "host[:port]" to a UDP socket address; false when it does not resolve numerically or by name.
bool serverAddress(const QString& server, sockaddr_storage* out, socklen_t* len)
{
    QString host = server;
    QString port = QStringLiteral("3478");
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    // "host:5000" is split at the last colon; with none, the port stays 3478. Text that starts
    // with '[' is not split.
    if (colon > 0 && !server.startsWith(QLatin1Char('['))) {
        host = server.left(colon);
        port = server.mid(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (host.isEmpty() || getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &res) != 0 || !res)
        return false;
    memcpy(out, res->ai_addr, res->ai_addrlen);
    *len = socklen_t(res->ai_addrlen);
    freeaddrinfo(res);
    return true;
}

QString randomToken(int length)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString token;
    // sizeof counts the terminating zero, hence the -1; bounded() excludes its limit, so the index
    // runs from 0 to 61 over the 62 characters.
    for (int i = 0; i < length; ++i)
        token += QChar::fromLatin1(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
    return token;
}

QString describeCandidate(const IceCandidate* c)
{
    return c ? QStringLiteral("%1 %2:%3")
                   .arg(QString::fromLatin1(ice_candidate_type(c)), QString::fromLatin1(c->taddr.ip),
                        QString::number(c->taddr.port))
             : QString();
}

int familyOf(const QString& address) { return address.contains(QLatin1Char(':')) ? AF_INET6 : AF_INET; }

} // namespace

// The credentials are kept as UTF-8 members because authRequested() hands out pointers into them,
// which must not dangle when it returns.
IceAgent::IceAgent(const IceSettings& settings, bool controlling)
    : m_settings(settings)
    , m_user(settings.turnUsername.toUtf8())
    , m_password(settings.turnPassword.toUtf8())
    , m_realm(settings.turnRealm.toUtf8())
{
    m_session = ice_session_new();
    ice_session_set_role(m_session, controlling ? IR_Controlling : IR_Controlled);
    const QByteArray ufrag = randomToken(8).toLatin1();
    const QByteArray pwd = randomToken(24).toLatin1();
    ice_session_set_local_credentials(m_session, ufrag.constData(), pwd.constData());
    ice_session_enable_message_integrity_check(m_session, TRUE);
    if (!settings.turnServer.isEmpty()) {
        ice_session_set_turn_transport(m_session, settings.turnTcp ? "tcp" : "udp");
        // The callback gets this as a plain pointer, so the agent must stay at its address while
        // the session lives; the destructor ends the session.
        ice_session_set_stun_auth_requested_cb(m_session, &IceAgent::authRequested, this);
    }
    if (settings.relayOnly)
        ice_session_enable_forced_relay(m_session, TRUE);
    m_checkList = ice_check_list_new();
    ice_session_add_check_list(m_session, m_checkList, 0);
}

IceAgent::~IceAgent() { ice_session_destroy(m_session); }

void IceAgent::authRequested(void* self, const char* realm, const char*, const char** username, const char** password,
                             const char** ha1)
{
    // Returning early leaves the three outputs untouched. Otherwise the name and password point
    // into this agent's byte arrays and stay valid while it lives; ha1 is null because the plain
    // password is given.
    auto* agent = static_cast<IceAgent*>(self);
    if (agent->m_user.isEmpty()) {
        LOGW("The TURN server %@ asks for credentials (realm %@) and the account has none",
             agent->m_settings.turnServer, QString::fromUtf8(realm ? realm : ""));
        return;
    }
    *username = agent->m_user.constData();
    *password = agent->m_password.constData();
    *ha1 = nullptr;
}

void IceAgent::attach(MediaStream* stream, const QString& address, int rtpPort, int rtcpPort)
{
    if (m_unused)
        return;
    m_stream = stream;
    m_rtp = stream->sessions.rtp_session;
    // An incoming binding request on a session without packet info crashes the stack.
    rtp_session_set_pktinfo(m_rtp, TRUE);
    ice_check_list_set_rtp_session(m_checkList, m_rtp);
    media_stream_set_ice_check_list(stream, m_checkList);
    // The TURN contexts are made for the check lists that have an RTP session.
    if (!m_settings.turnServer.isEmpty())
        ice_session_enable_turn(m_session, TRUE);
    // A later attach() moves the check list to another stream but must not add the same host
    // candidates twice.
    if (m_hostsAdded)
        return;
    m_hostsAdded = true;
    const QByteArray ip = address.toUtf8();
    ice_add_local_candidate(m_checkList, "host", familyOf(address), ip.constData(), rtpPort, 1, nullptr);
    if (rtcpPort > 0)
        ice_add_local_candidate(m_checkList, "host", familyOf(address), ip.constData(), rtcpPort, 2, nullptr);
}

void IceAgent::detach(MediaStream* stream)
{
    if (stream && stream->ice_check_list == m_checkList)
        media_stream_set_ice_check_list(stream, nullptr);
    // Detaching an older stream after a newer one was attached must not clear the newer one's
    // pointers.
    if (stream == m_stream) {
        m_stream = nullptr;
        m_rtp = nullptr;
    }
}

void IceAgent::startGathering()
{
    // A TURN server answers STUN requests too, so when both are set only the TURN server is asked.
    const QString& server = m_settings.turnServer.isEmpty() ? m_settings.stunServer : m_settings.turnServer;
    if (server.isEmpty() || !m_rtp)
        return;
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (!serverAddress(server, &ss, &len)) {
        LOGW("ICE: the server %@ does not resolve; host candidates only", server);
        return;
    }
    m_gathering = ice_session_gather_candidates(m_session, reinterpret_cast<sockaddr*>(&ss), len) == TRUE;
    LOGI("ICE: gathering from %@ (%@)", server,
         m_settings.turnServer.isEmpty() ? QStringLiteral("STUN") : QStringLiteral("TURN"));
}

// True at once when m_gathering is false, so a caller does not wait for a server that was not
// asked.
bool IceAgent::gathered() const { return !m_gathering || ice_session_candidates_gathered(m_session); }

IceDescription IceAgent::local()
{
    // Redundant candidates stay: without a NAT the reflexive one equals its host one, and still
    // tells the peer that the server answered.
    ice_session_compute_candidates_foundations(m_session);
    ice_session_choose_default_candidates(m_session);
    IceDescription d;
    d.ufrag = QString::fromLatin1(ice_session_local_ufrag(m_session));
    d.pwd = QString::fromLatin1(ice_session_local_pwd(m_session));
    int hosts = 0;
    for (const bctbx_list_t* it = m_checkList->local_candidates; it; it = it->next) {
        const auto* c = static_cast<const IceCandidate*>(it->data);
        IceCandidateLine line;
        line.foundation = QString::fromLatin1(c->foundation);
        line.componentId = c->componentID;
        line.priority = c->priority;
        line.address = QString::fromLatin1(c->taddr.ip);
        line.port = c->taddr.port;
        line.type = QString::fromLatin1(ice_candidate_type(c));
        // Host candidates come per component, so the limit is doubled: with maxHostCandidates 1
        // the first two, normally RTP and RTCP, pass. The count moves only for host candidates,
        // and not at all in relay-only mode, where the first test decides.
        if (c->type == ICT_HostCandidate && (m_settings.relayOnly || ++hosts > 2 * m_settings.maxHostCandidates))
            continue;
        if (m_settings.relayOnly && c->type != ICT_RelayedCandidate)
            continue;
        if (c->base && c->base != c) {
            line.relatedAddress = QString::fromLatin1(c->base->taddr.ip);
            line.relatedPort = c->base->taddr.port;
        }
        d.candidates.append(line);
    }
    return d;
}

bool IceAgent::defaultCandidate(QString* address, int* port) const
{
    IceCandidate* rtp = nullptr;
    IceCandidate* rtcp = nullptr;
    if (m_settings.relayOnly) {
        // Searches the list itself, so that relay-only mode can give out no other address; until a
        // relayed RTP candidate exists the answer is false and the outputs stay as they were.
        for (const bctbx_list_t* it = m_checkList->local_candidates; it; it = it->next) {
            const auto* c = static_cast<const IceCandidate*>(it->data);
            if (c->type == ICT_RelayedCandidate && c->componentID == 1) {
                *address = QString::fromLatin1(c->taddr.ip);
                *port = c->taddr.port;
                return true;
            }
        }
        return false;
    }
    if (!ice_check_list_default_local_candidate(m_checkList, &rtp, &rtcp) || !rtp)
        return false;
    *address = QString::fromLatin1(rtp->taddr.ip);
    *port = rtp->taddr.port;
    return true;
}

bool IceAgent::setRemote(const IceDescription& remote, const QString& defaultAddress, int defaultPort)
{
    // Without ICE the list is failed and the stream detached, which clears m_rtp, so process() and
    // startGathering() return at once. The false result tells the caller that RTP goes to the
    // default address.
    if (!remote.present() || remote.candidates.isEmpty()) {
        LOGI("ICE: the peer offers none; plain RTP to %@:%d", defaultAddress, defaultPort);
        ice_check_list_set_state(m_checkList, ICL_Failed);
        m_unused = true;
        detach(m_stream);
        return false;
    }
    // Only new credentials mean an ICE restart; the first call has none to compare with and goes
    // on.
    if (m_remoteSet
        && !ice_session_remote_credentials_changed(m_session, remote.ufrag.toLatin1().constData(),
                                                   remote.pwd.toLatin1().constData()))
        return true; // a re-offer of the same session keeps its checks
    m_remoteSet = true;
    m_remoteUfrag = remote.ufrag;
    ice_session_set_remote_credentials(m_session, remote.ufrag.toLatin1().constData(),
                                       remote.pwd.toLatin1().constData());
    for (const IceCandidateLine& c : remote.candidates) {
        const QByteArray ip = c.address.toLatin1();
        const QByteArray foundation = c.foundation.toLatin1();
        // Marks the RTP candidate that equals the address and port in use without ICE.
        const bool isDefault = c.componentId == 1 && c.address == defaultAddress && c.port == defaultPort;
        ice_add_remote_candidate(m_checkList, c.type.toLatin1().constData(), familyOf(c.address), ip.constData(),
                                 c.port, uint16_t(c.componentId), c.priority, foundation.constData(),
                                 isDefault ? TRUE : FALSE);
    }
    // Credentials and candidates must be in place first, as the checks are built from them.
    ice_session_start_connectivity_checks(m_session);
    LOGI("ICE: %d remote candidates, checks started as %@", int(remote.candidates.size()), role());
    return true;
}

void IceAgent::process()
{
    // May be called again and again: it does nothing until the list completes, and nothing once
    // the destination is set.
    if (m_destinationSet || !m_rtp || ice_check_list_state(m_checkList) != ICL_Completed)
        return;
    m_destinationSet = true;
    // In ICE the controlling side picks the pair; the controlled one follows the nomination.
    if (ice_session_role(m_session) == IR_Controlling)
        ice_session_select_candidates(m_session);
    IceCandidate* rtp = nullptr;
    IceCandidate* rtcp = nullptr;
    // Without an RTCP candidate, RTCP goes to the RTP address one port up: RTP 7078 gives 7079.
    if (ice_check_list_selected_valid_remote_candidate(m_checkList, &rtp, &rtcp) && rtp)
        rtp_session_set_remote_addr_full(m_rtp, rtp->taddr.ip, rtp->taddr.port, rtcp ? rtcp->taddr.ip : rtp->taddr.ip,
                                         rtcp ? rtcp->taddr.port : rtp->taddr.port + 1);
    LOGI("ICE completed: %@", selectedPair());
}

QString IceAgent::state() const
{
    // Answers for a peer without ICE before the session is asked, since only the check list was
    // set to failed.
    if (m_unused)
        return QStringLiteral("Failed");
    switch (ice_session_state(m_session)) {
    case IS_Stopped: return QStringLiteral("Stopped");
    case IS_Running: return QStringLiteral("Running");
    case IS_Completed: return QStringLiteral("Completed");
    case IS_Failed: return QStringLiteral("Failed");
    }
    return {};
}

QString IceAgent::role() const { return controlling() ? QStringLiteral("Controlling") : QStringLiteral("Controlled"); }

bool IceAgent::controlling() const { return ice_session_role(m_session) == IR_Controlling; }

QString IceAgent::selectedPair() const
{
    IceCandidate* localRtp = nullptr;
    IceCandidate* localRtcp = nullptr;
    IceCandidate* remoteRtp = nullptr;
    IceCandidate* remoteRtcp = nullptr;
    if (!ice_check_list_selected_valid_local_candidate(m_checkList, &localRtp, &localRtcp)
        || !ice_check_list_selected_valid_remote_candidate(m_checkList, &remoteRtp, &remoteRtcp) || !localRtp
        || !remoteRtp)
        return {};
    return describeCandidate(localRtp) + QStringLiteral(" -> ") + describeCandidate(remoteRtp);
}

// The same test process() uses, so this can be true before the destination has been set.
bool IceAgent::completed() const { return ice_check_list_state(m_checkList) == ICL_Completed; }

} // namespace stack

/*
 * Watches a stream for incoming packets, moves its socket from one ICE agent to the next, and
 * gathers candidates by pumping the stream every 5 ms until done or out of time.
 */
#include "stack/StreamUpkeep.h"

#include "core/Log.h"
#include "stack/IceAgent.h"

#include <mediastreamer2/mediastream.h>
#include <ortp/ortp.h>

#include <QThread>

namespace stack {

void ReceiveClock::note(RtpSession* session)
{
    const rtp_stats_t* st = rtp_session_get_stats(session);
    if (!st)
        return;
    const quint64 count = st->packet_recv + st->recv_rtcp_packets;
    // The count starts at 0, so a session without packets leaves the clock as it was.
    if (count != m_count) {
        m_count = count;
        m_last.start();
    }
}

bool replaceIce(std::shared_ptr<IceAgent>& agent, std::shared_ptr<IceAgent> next, MediaStream* stream,
                const QString& address, int rtpPort, int rtcpPort)
{
    // Detached before the assignment below, which may destroy the old agent.
    if (agent && stream)
        agent->detach(stream);
    agent = std::move(next);
    if (!stream || !agent)
        return false;
    agent->attach(stream, address, rtpPort, rtcpPort);
    return true;
}

bool gatherIce(IceAgent& agent, const std::function<void()>& pumpStream, int waitMs, const QString& what)
{
    agent.startGathering();
    QElapsedTimer waited;
    waited.start();
    while (!agent.gathered() && waited.elapsed() < waitMs) {
        pumpStream();
        QThread::msleep(5);
    }
    if (agent.gathered())
        return true;
    LOGW("ICE: %@ not finished after %d ms; offering what came", what, waitMs);
    return false;
}

} // namespace stack

#pragma once
// What a call's audio and video streams share around their RTP session: the ICE agent on the
// stream's socket, its gathering before the offer, and when the peer was last heard.
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

struct _MediaStream;
struct _RtpSession;

namespace stack {

class IceAgent;

// When RTP or RTCP last came in on a stream, counted from the stream's start.
class ReceiveClock {
public:
    // Called from the stream's iteration: the clock restarts when the session counted packets.
    void note(_RtpSession* session);
    void reset() { m_last.start(); }
    qint64 idleMs(bool running) const { return running && m_last.isValid() ? m_last.elapsed() : 0; }

private:
    quint64 m_count = 0;
    QElapsedTimer m_last;
};

// Hands the stream's socket from its ICE agent to the next one (none: ICE ends). True when the
// next one is on the stream now and should gather.
bool replaceIce(std::shared_ptr<IceAgent>& agent, std::shared_ptr<IceAgent> next, _MediaStream* stream,
                const QString& address, int rtpPort, int rtcpPort);

// Gathers the agent's candidates for at most waitMs, pumping the stream, whose receiver reads the
// servers' answers; false, logged, when the gathering did not finish (the offer takes what came).
bool gatherIce(IceAgent& agent, const std::function<void()>& pumpStream, int waitMs, const QString& what);

} // namespace stack

#pragma once
// One call's ICE over mediastreamer2's ICE session: host candidates of the call's RTP socket,
// server-reflexive or relayed ones gathered from the account's STUN or TURN server, checks
// against the peer's candidates, and the stream sent to the chosen pair once they complete.
// Touched only from the thread that iterates the call's stream.
#include "stack/IceSdp.h"

#include <QByteArray>
#include <QString>

struct _IceSession;
struct _IceCheckList;
struct _RtpSession;
struct _MediaStream;

namespace stack {

struct IceSettings {
    QString stunServer; // "host[:port]"; empty: no server-reflexive candidates
    QString turnServer; // "host[:port]"; set: relayed candidates from it (it also answers STUN)
    QString turnUsername, turnPassword, turnRealm; // the password is never logged
    bool turnTcp = false;
    // Only relayed candidates are offered and checked.
    bool relayOnly = false;
    int maxHostCandidates = 4;
};

class IceAgent {
public:
    IceAgent(const IceSettings& settings, bool controlling);
    ~IceAgent();
    IceAgent(const IceAgent&) = delete;
    IceAgent& operator=(const IceAgent&) = delete;

    // Joins the stream's RTP session (again after it was made anew) and adds the host
    // candidates of its ports on that address once.
    void attach(_MediaStream* stream, const QString& address, int rtpPort, int rtcpPort);
    void detach(_MediaStream* stream);
    // Sends the gathering requests; the stream's iteration takes in the answers.
    void startGathering();
    bool gathered() const;
    // Our credentials and candidates, after gathering; the default candidate's address and
    // port go to the c= and m= lines.
    IceDescription local();
    bool defaultCandidate(QString* address, int* port) const;

    // The peer's description: pairs are formed and the checks start. False when it has none.
    bool setRemote(const IceDescription& remote, const QString& defaultAddress, int defaultPort);
    // After each iteration of the stream: points the stream at the chosen pair when the checks
    // completed.
    void process();
    // The stream (re)started toward the signalled address: the chosen pair applies again.
    void streamStarted() { m_destinationSet = false; }

    // "Running", "Completed", "Failed" or "Stopped".
    QString state() const;
    QString role() const;
    bool controlling() const;
    // The peer's credentials were taken and it does ICE.
    bool checking() const { return m_remoteSet && !m_unused; }
    const QString& remoteUfrag() const { return m_remoteUfrag; }
    // "relay 127.0.0.1:50000 -> host 127.0.0.1:4000" once a pair is chosen, else empty.
    QString selectedPair() const;
    bool completed() const;

private:
    static void authRequested(void* self, const char* realm, const char* nonce, const char** username,
                              const char** password, const char** ha1);

    IceSettings m_settings;
    QByteArray m_user, m_password, m_realm;
    _IceSession* m_session = nullptr;
    _IceCheckList* m_checkList = nullptr;
    _RtpSession* m_rtp = nullptr;
    _MediaStream* m_stream = nullptr;
    bool m_unused = false; // the peer does no ICE: the stream runs without it
    bool m_hostsAdded = false;
    bool m_gathering = false;
    bool m_remoteSet = false;
    bool m_destinationSet = false;
    QString m_remoteUfrag;
};

} // namespace stack

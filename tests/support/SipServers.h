#pragma once
// Real SIP peers for the tests: Kamailio as registrar and proxy, SIPp running scenarios. Both run
// on 127.0.0.1 with free ports and are stopped when the object goes. A missing tool fails the
// start with a message; nothing is skipped.
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testing_support {

// A port free for both UDP and TCP on 127.0.0.1.
int freeSipPort();

// A port told to the stack under test long before the SIPp peer that sends from it binds it, as
// an account's proxy is: held bound on 127.0.0.1 meanwhile, so that no call, draw or peer of the
// tests running beside takes it. A Sipp started on it lets it go just before SIPp binds it and
// holds it again once SIPp is gone.
class HeldPort {
public:
    // A free port (port() is 0 when none was found).
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return number; }

private:
    int number = 0;
};

// Helpers of the server fixtures: a port free for UDP and TCP, a child ended with the test
// binary, and whether a child has exited.
bool portFree(int port, const QHostAddress& address = QHostAddress::LocalHost);
// Whether a socket is bound to the port at the address (or at any address), for UDP, or listens
// there, for TCP; the port is not touched.
bool portBound(int port, const QHostAddress& address, bool tcp);
void dieWithParent(QProcess& process);
bool exited(QProcess& process);

// Polls pred every 10 ms until it holds or timeoutMs passed.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

// A throw-away certificate authority made with openssl: dir/<name>.pem (certificate) and
// dir/<name>.key. Returns the certificate's path, or an empty string with the reason in error.
QString makeTestCa(const QString& dir, const QString& name, QString* error);

// A client certificate for 127.0.0.1 signed by the CA makeTestCa made as dir/<caName>:
// dir/<name>.pem and dir/<name>.key. Returns the certificate's path, or empty with error set.
QString makeTestClientCertificate(const QString& dir, const QString& caName, const QString& name, QString* error);

class Kamailio {
public:
    struct User {
        QString name;
        QString password;
    };
    explicit Kamailio(QList<User> users);
    ~Kamailio();

    // Before start: also listen for TLS on tlsPort() with a server certificate for 127.0.0.1
    // signed by a CA of its own (caFile()).
    void enableTls() { tls = true; }
    // Before start, with enableTls: TLS clients must show a certificate signed by caFile.
    void requireClientCertificate(const QString& caFile) { clientCa = caFile; }
    // Before start: listen on this IPv4 address instead of 127.0.0.1 (user domains stay
    // 127.0.0.1).
    void setListenAddress(const QString& address) { listenAddress = address; }
    // Before start (kamailio.cfg): the address without a port ("sip:bob@127.0.0.1", port 5060)
    // is its own domain too, as a provider's proxy serves its domain from a server on another port.
    void servePortlessDomain() { portlessDomain = true; }
    // Before start (kamailio.cfg): a 202 to a REFER waits 300 ms before it is relayed, so that the
    // transferee's first NOTIFY overtakes it, as it does on a busy path.
    void slowReferAnswers() { slowRefer = true; }
    // Before start (kamailio.cfg): a 202 to a SUBSCRIBE waits 300 ms before it is relayed, so that
    // the notifier's first NOTIFY overtakes it.
    void slowSubscribeAnswers() { slowSubscribe = true; }
    // Before start: also a presence server (kamailio-presence.cfg), its tables in the test's folder.
    void enablePresence() { presence = true; }
    // Before start, with enablePresence: watchers stay pending, as no presence rules allow them.
    void keepWatchersPending() { pendingWatchers = true; }
    // Before start, with enablePresence: a resource list (RFC 4662) of owner's, serving listUri
    // ("sip:name@127.0.0.1") with the members' presence.
    void addResourceList(const QString& owner, const QString& listUri, const QStringList& members);

    // Waits up to 10 s for the server to listen; false with the reason in error.
    bool start(QString* error);
    void stop();
    int port() const { return sipPort; }
    QString uri(const QString& user = {}) const;
    int tlsPort() const { return tls ? sipPort + 1 : 0; }
    QString caFile() const;
    // "sip:[user@]ADDRESS:TLSPORT;transport=tls"
    QString tlsUri(const QString& user = {}) const;

    // The "SPTRACE" lines the routing script writes for every request it sees.
    QStringList trace() const;
    // The trace lines of one method's requests, each request once.
    QStringList traceOf(const QString& method) const;
    QString output() const;

private:
    bool startOnce(QString* error);
    bool makeTlsFiles(QString* error);

    QList<User> users;
    QString listenAddress = QStringLiteral("127.0.0.1");
    bool tls = false;
    bool presence = false;
    bool portlessDomain = false;
    bool slowRefer = false;
    bool slowSubscribe = false;
    bool pendingWatchers = false;
    struct ResourceList {
        QString owner, uri;
        QStringList members;
    };
    QList<ResourceList> resourceLists;
    QByteArray resourceListRows() const;
    QString clientCa;
    int sipPort = 0;
    bool chosen = false;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
};

class Sipp {
public:
    // scenario: a file name under tests/support/sipp/.
    Sipp(const QString& scenario, QStringList extraArgs = {});
    ~Sipp();

    bool start(QString* error);
    // The port start() will bind: the one given, or one chosen now (0 when none is free), for a
    // peer that must know it before SIPp sends anything.
    int choosePort(int port = 0);
    int port() const { return sipPort; }
    QString uri(const QString& user) const;
    // Waits for the scenario to end; its exit code, or -1 on time-out.
    int waitFinished(int timeoutMs);
    QString output() const;

private:
    bool startOnce(const QString& program, const QString& file, QString* error);

    QString scenario;
    QStringList extraArgs;
    int sipPort = 0;
    bool chosen = false;
    // The port was a HeldPort's, let go for this SIPp: held again when it is gone.
    bool holdAgain = false;
    // The port chosen by choosePort(), held until start().
    std::unique_ptr<HeldPort> chosenPort;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
};

QString supportDir();

} // namespace testing_support

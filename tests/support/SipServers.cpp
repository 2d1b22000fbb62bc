/*
 * Runs Kamailio and SIPp as child processes of a test and reads back what they logged. Both take a
 * port, spawn the program and poll the kernel's socket tables until the child has bound it;
 * Kamailio must then answer an OPTIONS as well. A port can be lost between the probe and the
 * child's bind, so start() repeats startOnce() on fresh ports, except for a Sipp whose port was
 * chosen beforehand. Reserved ports live in one map under one mutex: a HeldPort enters its port, a
 * Sipp frees it just before spawning and takes it back when destroyed. Kamailio's settings must be
 * made before start(), which turns them into files and arguments.
 */
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

QString supportDir() { return testing_support::sourcePath(QStringLiteral("tests/support")); }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // Only the sleeps are counted, not the time pred itself takes, so a slow pred stretches the
    // wait beyond timeoutMs. With 0, pred is still asked twice, 10 ms apart.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

namespace {
// The Call-ID of the OPTIONS that tells that Kamailio serves.
constexpr char kReadinessCallId[] = "kamailio-ready";
} // namespace

// Both probe sockets close on return, so true only says that the port was free a moment ago.
// Callers must expect the later bind to fail and try another port, or hold the port themselves.
bool portFree(int port, const QHostAddress& address)
{
    QUdpSocket udp;
    if (!udp.bind(address, quint16(port), QAbstractSocket::DontShareAddress))
        return false;
    // The UDP socket is still bound here, so the port has to be free for both protocols at the
    // same moment.
    QTcpServer tcp;
    return tcp.listen(address, quint16(port));
}

namespace {
// Kamailio forks its workers right after it binds its sockets: it serves once one of them answers
// an OPTIONS to the proxy itself. Sent again every 200 ms, as UDP may lose it.
bool answersOptions(const QString& address, int port, int timeoutMs)
{
    const QHostAddress host(address);
    QUdpSocket socket;
    // Port 0 lets the kernel pick a source port; the request names it in its Via, which is where
    // the answer comes back to.
    if (!socket.bind(host, 0))
        return false;
    const QString hostPart
        = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    const QString target = QStringLiteral("sip:%1:%2").arg(hostPart).arg(port);
    QDeadlineTimer deadline(timeoutMs);
    // The attempt number goes into the branch and the CSeq, so each send is a new transaction and
    // not a retransmission of the one before. The deadline is checked only between sends, so the
    // last wait may run past it.
    for (int attempt = 1; !deadline.hasExpired(); ++attempt) {
        const QByteArray request = QStringLiteral("OPTIONS %1 SIP/2.0\r\n"
                                                  "Via: SIP/2.0/UDP %2:%3;branch=z9hG4bK-ready-%4;rport\r\n"
                                                  "Max-Forwards: 70\r\n"
                                                  "From: <sip:ready@%2>;tag=ready\r\n"
                                                  "To: <%1>\r\n"
                                                  "Call-ID: %5@%2\r\n"
                                                  "CSeq: %4 OPTIONS\r\n"
                                                  "Content-Length: 0\r\n\r\n")
                                       .arg(target, hostPart)
                                       .arg(socket.localPort())
                                       .arg(attempt)
                                       .arg(QLatin1String(kReadinessCallId))
                                       .toUtf8();
        socket.writeDatagram(request, host, quint16(port));
        // Each datagram that is not a 200 is dropped and starts another wait of up to 200 ms;
        // silence for that long leads to the next send. A late 200 to an earlier attempt counts
        // too.
        while (socket.waitForReadyRead(200))
            while (socket.hasPendingDatagrams())
                if (socket.receiveDatagram().data().startsWith("SIP/2.0 200"))
                    return true;
    }
    return false;
}
} // namespace

// A peer must not outlive a test binary that crashed or was killed.
void dieWithParent(QProcess& process)
{
    // Must be called before start(): the modifier runs in the child between fork and exec, and the
    // setting survives the exec. Linux ties the signal to the thread that forked, so the thread
    // that starts the process has to live as long as the peer is needed.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The state of a QProcess only moves on while something waits on it.
bool exited(QProcess& process)
{
    // A zero timeout lets QProcess notice an exit without blocking. The test below is "not
    // Running", so a process that is still starting also counts as exited: call this only after
    // waitForStarted() succeeded.
    process.waitForFinished(0);
    return process.state() != QProcess::Running;
}

namespace {
// An address of the kernel's socket tables: each 32-bit word in the host's order, in hex.
QHostAddress tableAddress(const QByteArray& hex)
{
    bool ok = false;
    if (hex.size() == 8)
        return QHostAddress(ntohl(uint32_t(hex.toUInt(&ok, 16))));
    // Any other length gives a null address, which matches neither a real address nor a wildcard
    // in portBound().
    if (hex.size() != 32)
        return {};
    Q_IPV6ADDR bytes{};
    for (int word = 0; word < 4; ++word) {
        // The same swap for each of the four words of an IPv6 address; the value is then written
        // out from its highest byte, which restores network order within the word.
        const uint32_t value = ntohl(uint32_t(hex.mid(word * 8, 8).toUInt(&ok, 16)));
        for (int i = 0; i < 4; ++i)
            bytes.c[word * 4 + i] = quint8(value >> (24 - 8 * i));
    }
    return QHostAddress(bytes);
}
} // namespace

// Read from the kernel's tables, not by binding the port: a probe bound to it, even for an instant,
// makes the peer that binds it just then fail (SIPp ends with 254, "Unable to bind main socket").
bool portBound(int port, const QHostAddress& address, bool tcp)
{
    // 0A is the kernel's code for a listening TCP socket. Without this filter a mere connection
    // that uses the port locally would pass for a server. UDP has no such state, so there each
    // bound socket counts.
    constexpr char kListening[] = "0A";
    const QStringList tables
        = tcp ? QStringList{"/proc/net/tcp", "/proc/net/tcp6"} : QStringList{"/proc/net/udp", "/proc/net/udp6"};
    for (const QString& table : tables) {
        QFile file(table);
        // A table that cannot be opened, as on a system without IPv6, is skipped and the other one
        // still decides.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> rows = file.readAll().split('\n');
        // Row 0 is the column header. The empty piece after the last newline has fewer than four
        // fields and drops out below.
        for (qsizetype row = 1; row < rows.size(); ++row) {
            const QList<QByteArray> fields = rows[row].simplified().split(' ');
            if (fields.size() < 4 || (tcp && fields[3] != kListening))
                continue;
            const qsizetype colon = fields[1].indexOf(':');
            bool ok = false;
            // The local address reads like 0100007F:4E20, with the port in hex: 4E20 is 20000. A
            // failed conversion yields 0, hence the separate check of ok.
            if (colon < 0 || fields[1].mid(colon + 1).toInt(&ok, 16) != port || !ok)
                continue;
            const QHostAddress bound = tableAddress(fields[1].left(colon));
            // A socket bound to a wildcard address takes traffic for each local address, so it
            // counts as bound here too. The IPv6 wildcard counts even when an IPv4 address is
            // asked for.
            if (bound == address || bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6)
                return true;
        }
    }
    return false;
}

// Draws at random, so that test binaries running side by side seldom probe the same port. After 50
// failed draws it returns 0, which callers must treat as "no port".
int freeSipPort()
{
    // Below the kernel's ephemeral range (32768 and up): a port found free there is soon handed
    // to some other socket bound to port 0 by the tests running beside this one, before the peer
    // meant for it binds it.
    constexpr int kLow = 20000, kHigh = 32700;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // bounded() excludes its upper limit: the draw is 0 to 12699, so the port is 20000 to
        // 32699 and port + 1 at most 32700, still below the ephemeral range.
        const int port = kLow + int(QRandomGenerator::global()->bounded(kHigh - kLow));
        // Leave room for port + 1 (TLS next to it).
        if (portFree(port) && portFree(port + 1))
            return port;
    }
    return 0;
}

namespace {
// The HeldPorts by port: their socket, or -1 while a SIPp peer has the port.
std::mutex heldLock;
// Shared by all threads of the test binary: touch it only under heldLock. A port with no entry is
// not reserved at all, which differs from -1, where its HeldPort still exists and expects the port
// back.
std::map<int, int> heldSockets;

int bindUdp(int port)
{
    // Close-on-exec matters: a child process started while the port is held would otherwise
    // inherit the descriptor and keep the port bound after letHeldPortGo() has closed it here.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Lets a held port go for its peer; whether it was held.
bool letHeldPortGo(int port)
{
    std::lock_guard guard(heldLock);
    const auto it = heldSockets.find(port);
    // False for a port nobody holds and for one already let go, so one release reports true once.
    // Sipp::startOnce() relies on that to know whether it owes the port back.
    if (it == heldSockets.end() || it->second < 0)
        return false;
    ::close(it->second);
    // The entry stays with -1 instead of being erased: holdPortAgain() needs it to see that the
    // HeldPort is still alive.
    it->second = -1;
    return true;
}

// Counterpart of letHeldPortGo(), to be called once the peer has ended, as the bind fails while
// the peer still has the port.
void holdPortAgain(int port)
{
    std::lock_guard guard(heldLock);
    const auto it = heldSockets.find(port);
    // No entry means that the HeldPort is gone and nobody wants the port any more; a descriptor
    // means that it is already held. Binding in either case would leak a socket.
    if (it == heldSockets.end() || it->second >= 0)
        return;
    it->second = bindUdp(port);
    if (it->second < 0)
        qWarning("port %d was taken as soon as its peer let it go", port);
}
} // namespace

// Between the probe in freeSipPort() and the bind another process may take the port, so up to ten
// draws are made. If all fail, number stays 0 and nothing enters the map.
HeldPort::HeldPort()
{
    for (int attempt = 0; attempt < 10 && !number; ++attempt) {
        const int port = freeSipPort();
        const int fd = port ? bindUdp(port) : -1;
        if (fd < 0)
            continue;
        std::lock_guard guard(heldLock);
        heldSockets[port] = fd;
        number = port;
    }
}

// Closes the socket unless a peer has the port at the moment. Erasing the entry also tells a Sipp
// that outlives this object not to bind the port again. With number 0 there is no entry and
// nothing happens.
HeldPort::~HeldPort()
{
    std::lock_guard guard(heldLock);
    const auto it = heldSockets.find(number);
    if (it == heldSockets.end())
        return;
    if (it->second >= 0)
        ::close(it->second);
    heldSockets.erase(it);
}

// A missing file and an empty one both give an empty string; callers cannot tell them apart.
static QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Replaces the whole file, so a repeated start does not pile up old content. A partial write
// counts as failure.
static bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Runs openssl in dir, so relative file names in args land there. On failure error receives the
// command and its output; error must not be null.
static bool runOpenssl(const QStringList& args, const QString& dir, QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        *error = QStringLiteral("openssl is not installed (scripts/install-deps)");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir);
    process.start(program, args);
    // This covers a program that never started, one still running after 20 s, a crash and a
    // nonzero exit code. stderr is merged into stdout, so readAll() below also returns openssl's
    // own message.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

// EC keys: a few milliseconds each, where RSA takes long enough to notice.
static QStringList ecKey(const QString& keyFile)
{
    // Arguments to splice into an "openssl req" call, which then creates the key along with the
    // request or certificate. -noenc stores the key without a passphrase, so neither openssl nor
    // the server has to ask for one.
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-noenc"),
            QStringLiteral("-keyout"),
            keyFile};
}

QString makeTestCa(const QString& dirPath, const QString& name, QString* error)
{
    const QDir dir(dirPath);
    // The suffix keeps this file apart from <name>.cnf, which signTestCertificate() writes for its
    // own certificates in the same folder.
    const QString config = dir.filePath(name + QStringLiteral("-ca.cnf"));
    // CA:TRUE and keyCertSign are what let a verifier accept this certificate as an issuer. The
    // subject key identifier is needed as well: the certificates signed later refer to it through
    // authorityKeyIdentifier = keyid.
    const QByteArray text = "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n"
                            "[dn]\nCN = Softphone test CA "
        + name.toUtf8()
        + "\n"
          "[ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
          "subjectKeyIdentifier = hash\n";
    if (!writeFile(config, text)) {
        *error = QStringLiteral("cannot write ") + config;
        return {};
    }
    const QString cert = dir.filePath(name + QStringLiteral(".pem"));
    // -x509 makes a self-signed certificate instead of a request. It is valid for two days.
    if (!runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config}
                        + ecKey(dir.filePath(name + QStringLiteral(".key")))
                        + QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), cert},
                    dirPath, error))
        return {};
    return cert;
}

Kamailio::Kamailio(QList<User> u)
    : users(std::move(u))
{
}

Kamailio::~Kamailio() { stop(); }

QString Kamailio::uri(const QString& user) const
{
    return user.isEmpty() ? QStringLiteral("sip:%1:%2").arg(listenAddress).arg(sipPort)
                          : QStringLiteral("sip:%1@%2:%3").arg(user, listenAddress).arg(sipPort);
}

QString Kamailio::tlsUri(const QString& user) const
{
    return user.isEmpty() ? QStringLiteral("sip:%1:%2;transport=tls").arg(listenAddress).arg(tlsPort())
                          : QStringLiteral("sip:%1@%2:%3;transport=tls").arg(user, listenAddress).arg(tlsPort());
}

// Names the file even before it exists; start() creates it. The string is empty when TLS is off.
QString Kamailio::caFile() const { return tls ? dir.filePath(QStringLiteral("tls/ca.pem")) : QString(); }

// CN and subjectAltName 127.0.0.1 as a DNS name too: the client's TLS library matches the host
// only against DNS subject-alternative names.
static bool signTestCertificate(const QString& dirPath, const QString& caName, const QString& name,
                                const QByteArray& usage, QString* error)
{
    const QDir d(dirPath);
    const QByteArray config = "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n"
                              "[ext]\nbasicConstraints = critical,CA:FALSE\n"
                              "keyUsage = critical,digitalSignature,keyAgreement\nextendedKeyUsage = "
        + usage + "\nsubjectAltName = DNS:127.0.0.1,IP:127.0.0.1\nauthorityKeyIdentifier = keyid\n";
    // These names stay relative because openssl runs in dirPath; only the file written from here
    // needs the full path.
    const QString cnf = name + QStringLiteral(".cnf");
    const QString csr = name + QStringLiteral(".csr");
    if (!writeFile(d.filePath(cnf), config)) {
        *error = QStringLiteral("cannot write ") + d.filePath(cnf);
        return false;
    }
    // Two steps: the first creates the key and the request, the second has the CA sign it. The
    // extensions come from the ext section through -extfile, since they are not part of the
    // request. The serial is the time in milliseconds, so certificates of one CA made at different
    // moments get different serials.
    return runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), cnf}
                          + ecKey(name + QStringLiteral(".key")) + QStringList{QStringLiteral("-out"), csr},
                      dirPath, error)
        && runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                       QStringLiteral("-CA"), caName + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                       caName + QStringLiteral(".key"), QStringLiteral("-set_serial"),
                       QString::number(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-extfile"), cnf, QStringLiteral("-extensions"),
                       QStringLiteral("ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")},
                      dirPath, error);
}

// Needs <caName>.pem and <caName>.key in dir, as makeTestCa() leaves them. The clientAuth usage
// marks the certificate for the client's side of a handshake.
QString makeTestClientCertificate(const QString& dir, const QString& caName, const QString& name, QString* error)
{
    if (!signTestCertificate(dir, caName, name, "clientAuth", error))
        return {};
    return QDir(dir).filePath(name + QStringLiteral(".pem"));
}

bool Kamailio::makeTlsFiles(QString* error)
{
    const QString tlsDir = dir.filePath(QStringLiteral("tls"));
    QDir().mkpath(tlsDir);
    // The server certificate is the last file made, so its presence means that the others are
    // complete. Retries of start() reuse them, which works because none contains a port. For the
    // same reason a clientCa set after that point no longer reaches tls.cfg.
    if (QFile::exists(QDir(tlsDir).filePath(QStringLiteral("server.pem"))))
        return true;
    if (makeTestCa(tlsDir, QStringLiteral("ca"), error).isEmpty())
        return false;
    const QDir d(tlsDir);
    // Without verify_certificate the server would take any certificate, or none, once asked.
    const QByteArray serverCheck = clientCa.isEmpty()
        ? QByteArray("verify_certificate = no\nrequire_certificate = no\n")
        : "verify_certificate = yes\nrequire_certificate = yes\nca_list = " + clientCa.toUtf8() + "\n";
    const QByteArray moduleConfig = "[server:default]\nmethod = TLSv1.2+\n"
                                    "certificate = "
        + d.filePath(QStringLiteral("server.pem")).toUtf8()
        + "\n"
          "private_key = "
        + d.filePath(QStringLiteral("server.key")).toUtf8() + "\n" + serverCheck
        + "\n[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
    if (!writeFile(d.filePath(QStringLiteral("tls.cfg")), moduleConfig)) {
        *error = QStringLiteral("cannot write the TLS configuration");
        return false;
    }
    return signTestCertificate(tlsDir, QStringLiteral("ca"), QStringLiteral("server"), "serverAuth", error);
}

// Each kind of failure is retried, and error keeps the text of the latest one. After a success it
// may still hold the text of a failed attempt, so go by the return value.
bool Kamailio::start(QString* error)
{
    // Under a loaded parallel run another process may take the chosen port before Kamailio
    // binds it, and Kamailio then exits at once: try again on a fresh port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(error))
            return true;
        // Ends a child that was spawned but did not become ready, before the next attempt replaces
        // the process object.
        stop();
    }
    return false;
}

// The presence modules' tables, empty, as db_text reads them.
static bool writePresenceTables(const QString& db)
{
    // db_text keeps a table in a file of the same name whose first line defines the columns; with
    // nothing after it the table is empty. The columns go together with the versions that
    // startOnce() writes to the version table, which the modules check when they start.
    const QList<QPair<const char*, QByteArray>> tables{
        {"presentity",
         "id(int,auto) username(string) domain(string) event(string) etag(string) expires(int) received_time(int) "
         "body(string) sender(string) priority(int) ruid(string,null) \n"},
        {"active_watchers",
         "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) to_user(string) "
         "to_domain(string) event(string) event_id(string,null) to_tag(string) from_tag(string) callid(string) "
         "local_cseq(int) remote_cseq(int) contact(string) record_route(string,null) expires(int) status(int) "
         "reason(string,null) version(int) socket_info(string) local_contact(string) from_user(string) "
         "from_domain(string) updated(int) updated_winfo(int) flags(int) user_agent(string,null) \n"},
        {"watchers",
         "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) event(string) "
         "status(int) reason(string,null) inserted_time(int) \n"},
        {"xcap",
         "id(int,auto) username(string) domain(string) doc(string) doc_type(int) etag(string) source(int) "
         "doc_uri(string) port(int) \n"}};
    for (const auto& [name, columns] : tables)
        if (!writeFile(db + QLatin1Char('/') + QLatin1String(name), columns))
            return false;
    return true;
}

// Call this before start() and together with enablePresence(): the first list switches on the list
// server, whose rows go into the xcap table that only the presence setup creates. The URIs enter
// the XML as they are, so they must not contain characters such as & or a quote.
void Kamailio::addResourceList(const QString& owner, const QString& listUri, const QStringList& members)
{
    resourceLists.append({owner, listUri, members});
}

QByteArray Kamailio::resourceListRows() const
{
    // Backslashes must be doubled first. The other way round, the backslash just put before a
    // colon would be doubled too and the colon would split the field again. So sip:bob becomes
    // sip\:bob.
    const auto escaped = [](QByteArray text) { return text.replace('\\', "\\\\").replace(':', "\\:"); };
    QByteArray rows;
    int id = 1;
    for (const ResourceList& list : resourceLists) {
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rls-services "
                         "xmlns=\"urn:ietf:params:xml:ns:rls-services\" "
                         "xmlns:rl=\"urn:ietf:params:xml:ns:resource-lists\"><service uri=\""
            + list.uri.toUtf8() + "\"><list name=\"buddies\">";
        for (const QString& member : list.members)
            doc += "<rl:entry uri=\"" + member.toUtf8() + "\"/>";
        doc += "</list><packages><package>presence</package></packages></service></rls-services>";
        // doc_type 8: rls-services.
        const QByteArray number = QByteArray::number(id++);
        rows += number + ':' + list.owner.toUtf8() + ":127.0.0.1:" + escaped(doc) + ":8:e" + number
            + ":0:" + escaped("/rls-services/users/sip:" + list.owner.toUtf8() + "@127.0.0.1/index") + ":0\n";
    }
    return rows;
}

// The list server's tables and each list as an rls-services document in the xcap table; db_text
// escapes its field separator.
static bool writeResourceListTables(const QString& db, const QByteArray& lists)
{
    const QList<QPair<const char*, QByteArray>> tables{
        {"rls_presentity",
         "id(int,auto) rlsubs_did(string) resource_uri(string) content_type(string) presence_state(string) "
         "expires(int) updated(int) auth_state(int) reason(string) \n"},
        {"rls_watchers",
         "id(int,auto) presentity_uri(string) to_user(string) to_domain(string) watcher_username(string) "
         "watcher_domain(string) event(string) event_id(string,null) to_tag(string) from_tag(string) "
         "callid(string) local_cseq(int) remote_cseq(int) contact(string) record_route(string,null) expires(int) "
         "status(int) reason(string) version(int) socket_info(string) local_contact(string) from_user(string) "
         "from_domain(string) updated(int) \n"},
        {"pua",
         "id(int,auto) pres_uri(string) pres_id(string) event(int) expires(int) desired_expires(int) flag(int) "
         "etag(string) tuple_id(string,null) watcher_uri(string) call_id(string) to_tag(string) from_tag(string) "
         "cseq(int) record_route(string,null) contact(string) remote_contact(string) version(int) "
         "extra_headers(string) \n"}};
    for (const auto& [name, columns] : tables)
        if (!writeFile(db + QLatin1Char('/') + QLatin1String(name), columns))
            return false;
    // Appends below the header line that writePresenceTables() has just written, so that function
    // must run first. As it truncates the file at each attempt, a retry does not enter the lists
    // twice.
    QFile xcap(db + QStringLiteral("/xcap"));
    if (!xcap.open(QIODevice::Append))
        return false;
    return xcap.write(lists) == lists.size();
}

bool Kamailio::startOnce(QString* error)
{
    // With directories given, findExecutable() searches only these and not PATH. They are named
    // because /usr/sbin is often not on an ordinary user's PATH.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("kamailio"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        *error = QStringLiteral("kamailio is not installed (scripts/install-deps)");
        return false;
    }
    // A new port for each attempt; the configuration below is rewritten to match it.
    sipPort = freeSipPort();
    if (!sipPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    const QString db = dir.filePath(QStringLiteral("db"));
    QDir().mkpath(db);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QByteArray subscribers
        = "id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n";
    int id = 1;
    for (const User& user : users) {
        auto md5
            = [](const QString& s) { return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex(); };
        subscribers += QByteArray::number(id++) + ':' + user.name.toUtf8() + ":127.0.0.1:" + user.password.toUtf8()
            + ':' + md5(user.name + ":127.0.0.1:" + user.password) + ':'
            + md5(user.name + "@127.0.0.1:127.0.0.1:" + user.password) + '\n';
    }
    QString config = readFile(
        supportDir()
        + (presence ? QStringLiteral("/kamailio/kamailio-presence.cfg") : QStringLiteral("/kamailio/kamailio.cfg")));
    if (config.isEmpty()) {
        *error = QStringLiteral("kamailio.cfg not found under ") + supportDir();
        return false;
    }
    config.replace(QStringLiteral("@ADDRESS@"), listenAddress);
    config.replace(QStringLiteral("@PORT@"), QString::number(sipPort));
    config.replace(QStringLiteral("@DBDIR@"), db);
    // The same sum as in tlsPort(); freeSipPort() has probed this second port along with the
    // first.
    config.replace(QStringLiteral("@TLSPORT@"), QString::number(sipPort + 1));
    config.replace(QStringLiteral("@TLSDIR@"), dir.filePath(QStringLiteral("tls")));
    if (tls && !makeTlsFiles(error))
        return false;
    // The order counts: the presence tables come before the resource lists, which are appended to
    // one of them. The version table lists all eight tables even when presence is off and their
    // files are absent.
    if (!writeFile(db + QStringLiteral("/version"),
                   "id(int,auto) table_name(string) table_version(int) \n1:subscriber:7\n"
                   "2:presentity:5\n3:active_watchers:12\n4:watchers:3\n5:xcap:4\n6:pua:7\n"
                   "7:rls_presentity:1\n8:rls_watchers:3\n")
        || !writeFile(db + QStringLiteral("/subscriber"), subscribers) || (presence && !writePresenceTables(db))
        || (!resourceLists.isEmpty() && !writeResourceListTables(db, resourceListRows()))
        || !writeFile(dir.filePath(QStringLiteral("kamailio.cfg")), config.toUtf8())) {
        *error = QStringLiteral("cannot write the kamailio configuration");
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A file instead of a pipe: it cannot fill up while the test does not read, and output() and
    // trace() can read it both during the run and after the end. Each start truncates it.
    process->setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    dieWithParent(*process);
    // -DD keeps the main process in the foreground. As a daemon it would detach, and exited(),
    // stop() and the parent-death signal would no longer reach it. -E sends the log to stderr,
    // which ends up in output.txt.
    QStringList args{QStringLiteral("-f"),  dir.filePath(QStringLiteral("kamailio.cfg")),
                     QStringLiteral("-DD"), QStringLiteral("-E"),
                     QStringLiteral("-Y"),  dir.filePath(QStringLiteral("run")),
                     QStringLiteral("-w"),  dir.path(),
                     QStringLiteral("-m"),  QStringLiteral("32"),
                     QStringLiteral("-M"),  QStringLiteral("8")};
    // Each -A defines a name for the configuration's preprocessor, which switches on the matching
    // section of the script.
    if (tls)
        args += {QStringLiteral("-A"), QStringLiteral("WITH_TLS")};
    if (pendingWatchers)
        args += {QStringLiteral("-A"), QStringLiteral("WITH_PENDING_WATCHERS")};
    if (portlessDomain)
        args += {QStringLiteral("-A"), QStringLiteral("WITH_PORTLESS_DOMAIN")};
    if (slowRefer)
        args += {QStringLiteral("-A"), QStringLiteral("WITH_SLOW_REFER_ANSWER")};
    if (slowSubscribe)
        args += {QStringLiteral("-A"), QStringLiteral("WITH_SLOW_SUBSCRIBE_ANSWER")};
    if (!resourceLists.isEmpty())
        args += {QStringLiteral("-A"), QStringLiteral("WITH_RLS")};
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("kamailio did not start: ") + process->errorString();
        return false;
    }
    const bool listening = waitUntil(
        [&] {
            const QHostAddress address(listenAddress);
            // An early exit also ends the wait, so a failed bind costs a few milliseconds and not
            // the full 10 s. The check below must therefore look at the state again to tell the
            // two outcomes apart.
            return (portBound(sipPort, address, false) && (!tls || portBound(sipPort + 1, address, true)))
                || exited(*process);
        },
        10000);
    if (!listening || process->state() != QProcess::Running) {
        *error = QStringLiteral("kamailio is not listening:\n") + output();
        return false;
    }
    if (!answersOptions(listenAddress, sipPort, 10000)) {
        *error = QStringLiteral("kamailio does not answer:\n") + output();
        return false;
    }
    return true;
}

// Asks with SIGTERM first and kills only after 5 s. It does nothing when no process runs, so it
// may be called repeatedly. The log stays readable until the object and its temporary folder go.
void Kamailio::stop()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

QString Kamailio::output() const { return readFile(dir.filePath(QStringLiteral("output.txt"))); }

QStringList Kamailio::trace() const
{
    QStringList lines;
    for (const QString& line : output().split(QLatin1Char('\n'))) {
        // The marker may stand anywhere in the line, behind the logger's prefix. Skipping its 8
        // characters, trailing space included, leaves text that begins like "method=INVITE".
        int at = line.indexOf(QLatin1String("SPTRACE "));
        // The start's readiness probe is not the test's traffic.
        if (at >= 0 && !line.contains(QLatin1String(kReadinessCallId)))
            lines.append(line.mid(at + 8).trimmed());
    }
    return lines;
}

QStringList Kamailio::traceOf(const QString& method) const
{
    // A line seen twice is a retransmission (a slow machine answers after T1), not a request.
    QStringList lines;
    // The space after the method makes the whole name match and not just its beginning. Two
    // requests count as one only if their complete trace lines are equal; the order of first
    // appearance is kept.
    for (const QString& line : trace())
        if (line.startsWith(QStringLiteral("method=") + method + QLatin1Char(' ')) && !lines.contains(line))
            lines.append(line);
    return lines;
}

Sipp::Sipp(const QString& s, QStringList args)
    : scenario(s)
    , extraArgs(std::move(args))
{
}

Sipp::~Sipp()
{
    // SIPp has to be gone before the port is bound again, or the bind would fail. A port from
    // choosePort() without an argument is then released at once, as chosenPort is destroyed after
    // this body; one held by the test's own HeldPort stays reserved.
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
    if (holdAgain)
        holdPortAgain(sipPort);
}

QString Sipp::uri(const QString& user) const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(sipPort); }

bool Sipp::start(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sipp"));
    if (program.isEmpty()) {
        *error = QStringLiteral("sipp is not installed (scripts/install-deps)");
        return false;
    }
    const QString file = supportDir() + QStringLiteral("/sipp/") + scenario;
    if (!QFile::exists(file)) {
        *error = QStringLiteral("no scenario ") + file;
        return false;
    }
    // As with Kamailio, the chosen port may be taken before SIPp binds it: a fresh one then.
    for (int attempt = 0; attempt < (chosen ? 1 : 3); ++attempt) {
        if (startOnce(program, file, error))
            return true;
        if (process) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    return false;
}

// A port above 0 is taken as given, without a check that it is free. If it belongs to a HeldPort,
// startOnce() finds that by its number, so the object itself need not be passed. When no port can
// be reserved the result is 0, and start() then draws its own as if nothing had been chosen.
int Sipp::choosePort(int port)
{
    if (port <= 0) {
        chosenPort = std::make_unique<HeldPort>();
        port = chosenPort->port();
    }
    sipPort = port;
    chosen = sipPort != 0;
    return sipPort;
}

bool Sipp::startOnce(const QString& program, const QString& file, QString* error)
{
    // A chosen port is what the test told its peers: taken or not, it is the one tried.
    if (!chosen)
        sipPort = freeSipPort();
    if (!sipPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    process->setWorkingDirectory(dir.path());
    dieWithParent(*process);
    // -m 1 ends SIPp after one call, and -timeout 30 with -timeout_error makes a stuck scenario
    // fail after 30 s instead of running on. -trace_msg writes the messages that output() appends
    // to the log.
    QStringList args{QStringLiteral("-sf"),
                     file,
                     QStringLiteral("-i"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"),
                     QString::number(sipPort),
                     QStringLiteral("-m"),
                     QStringLiteral("1"),
                     QStringLiteral("-timeout"),
                     QStringLiteral("30"),
                     QStringLiteral("-timeout_error"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-trace_msg"),
                     QStringLiteral("-message_file"),
                     dir.filePath(QStringLiteral("messages.txt"))};
    args += extraArgs;
    // Let go as late as can be: the port is free for anyone from now until SIPp binds it.
    holdAgain = letHeldPortGo(sipPort) || holdAgain;
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("sipp did not start: ") + process->errorString();
        return false;
    }
    // As with Kamailio, the wait also ends when the process exits, so the state is checked
    // afterwards. Success means that SIPp has its socket and is still running.
    if (!waitUntil([&] { return portBound(sipPort, QHostAddress::LocalHost, false) || exited(*process); }, 5000)
        || process->state() != QProcess::Running) {
        *error = QStringLiteral("sipp is not listening on %1 (%2, exit code %3):\n")
                     .arg(sipPort)
                     .arg(process->state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("exited"))
                     .arg(process->exitCode())
            + output();
        return false;
    }
    return true;
}

// The result is also -1 when SIPp was never started, crashed or was killed, not only on time-out.
// A time-out leaves it running, so the wait can be repeated.
int Sipp::waitFinished(int timeoutMs)
{
    if (!process)
        return -1;
    // waitForFinished answers false for a process that has already ended, which an event loop
    // run by the test meanwhile may have seen.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(timeoutMs))
        return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

QString Sipp::output() const
{
    // The separator is present even when both files are missing, so the result is never empty.
    return readFile(dir.filePath(QStringLiteral("output.txt"))) + QStringLiteral("\n--- messages ---\n")
        + readFile(dir.filePath(QStringLiteral("messages.txt")));
}

} // namespace testing_support

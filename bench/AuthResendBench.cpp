// How long the endpoint takes to send a challenged request again with credentials: the time
// from the 401/407 reaching it to the new request leaving it, for REGISTER and MESSAGE against
// Kamailio on 127.0.0.1. A UDP relay of this program stands between the endpoint and Kamailio
// and stamps both datagrams, so the figure is the endpoint's own reaction, not Kamailio's.
#include "ChallengeTiming.h"
#include "stack/Endpoint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace stack;
using Clock = std::chrono::steady_clock;

namespace {

// Measures, one request per iteration, how long an endpoint needs to answer a digest challenge.
// BM_ChallengeResend starts a Registrar, puts a Relay in front of its port and points the endpoint
// at the relay. The relay's worker thread copies datagrams both ways and reports challenges and
// requests to a shared ChallengeTiming, on which the benchmark thread waits for the delay. For
// REGISTER the Answers listener also holds the round open until the registration succeeded. The
// registrar must be listening before the relay is built, and the timing must be reset before each
// request.
constexpr int kWaitMs = 5000;

// Port 0 lets the kernel choose a free port, which portOf() reads back. A result of -1 also covers
// a port that is already bound, and Registrar::start relies on that to see Kamailio listening.
int udpSocket(int port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Kamailio as registrar and proxy that challenges every request but OPTIONS; user alice.
class Registrar {
public:
    bool start(std::string* error)
    {
        // Kamailio needs its port written in its configuration, so a throwaway socket finds a free
        // one and is closed again before Kamailio binds it. Port 0 stands for failure and is
        // turned into an error below.
        const int probe = udpSocket();
        port = probe < 0 ? 0 : portOf(probe);
        ::close(probe);
        const QString db = dir.filePath(QStringLiteral("db"));
        const auto md5
            = [](const QByteArray& s) { return QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex(); };
        // The first line defines the columns, the second is the one row, its fields separated by
        // colons. User, domain and password must match the account and credentials set in
        // BM_ChallengeResend.
        const QByteArray subscriber = "id(int,auto) username(string) domain(string) password(string) ha1(string) "
                                      "ha1b(string) \n1:alice:127.0.0.1:secret:"
            + md5("alice:127.0.0.1:secret") + ':' + md5("alice@127.0.0.1:127.0.0.1:secret") + '\n';
        // PORT and DBDIR are placeholders that the replace calls fill in everywhere they occur, so
        // other text added here must not contain them in capitals.
        const QByteArray config = QByteArrayLiteral(R"(#!KAMAILIO
debug=1
log_stderror=yes
children=2
auto_aliases=no
listen=udp:127.0.0.1:PORT
alias="127.0.0.1:PORT"
dns=no
rev_dns=no
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tm.so"
loadmodule "textops.so"
loadmodule "sl.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "db_text.so"
loadmodule "auth.so"
loadmodule "auth_db.so"
modparam("usrloc", "db_mode", 0)
modparam("auth_db", "db_url", "text://DBDIR")
modparam("auth_db", "calculate_ha1", yes)
modparam("auth_db", "password_column", "password")
request_route {
    force_rport(); # answers go back through the relay
    if (is_method("OPTIONS")) { sl_send_reply("200", "OK"); exit; }
    if (!auth_check("$fd", "subscriber", "1")) { auth_challenge("$fd", "0"); exit; }
    if (is_method("REGISTER")) { save("location"); exit; }
    sl_send_reply("202", "Taken");
}
)")
                                      .replace("PORT", QByteArray::number(port))
                                      .replace("DBDIR", db.toUtf8());
        // The order matters: mkpath has to create the db folder before the table files can be
        // written into it.
        if (!port || !dir.isValid() || !QDir().mkpath(db)
            || !write(db + "/version", "id(int,auto) table_name(string) table_version(int) \n1:subscriber:7\n")
            || !write(db + "/subscriber", subscriber) || !write(dir.filePath("kamailio.cfg"), config)) {
            *error = "the Kamailio configuration cannot be written";
            return false;
        }
        // Standard error joins standard output in one file, so the log is there to quote if
        // Kamailio never listens.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.filePath("output.txt"));
        // Kamailio stays in the foreground, so the process held here is the one the destructor
        // ends.
        process.start(QStringLiteral("kamailio"),
                      {"-f", dir.filePath("kamailio.cfg"), "-DD", "-E", "-Y", dir.path(), "-w", dir.path(), "-m", "32",
                       "-M", "8"});
        if (!process.waitForStarted(5000)) {
            *error = "kamailio does not start (scripts/install-deps)";
            return false;
        }
        // Listening once its port cannot be bound any more.
        for (int i = 0; i < 500; ++i) {
            // A successful bind means Kamailio is not there yet, so the socket is given back at
            // once. With 500 tries 20 ms apart this goes on for about 10 s.
            const int fd = udpSocket(port);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its children come up next
                return true;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Only the last 1500 bytes of the log are quoted; if the file does not open, the message
        // ends after the colon.
        QFile output(dir.filePath("output.txt"));
        *error = "kamailio does not listen on its port: "
            + (output.open(QIODevice::ReadOnly) ? output.readAll().right(1500).toStdString() : std::string());
        return false;
    }
    ~Registrar()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    int port = 0;

private:
    // A short write counts as failure too. The file is closed on return, so its content is out
    // before Kamailio starts.
    static bool write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }
    // Declared before the process, so the folder is removed only after the process object is gone.
    QTemporaryDir dir;
    QProcess process;
};

// Forwards datagrams between one client and Kamailio; remembers when each challenge went to the
// client and when the client's next request came.
class Relay {
public:
    explicit Relay(int serverPort)
    {
        front = udpSocket();
        back = udpSocket();
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(serverPort));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Started last, because run() uses the sockets and the server address without a lock. If
        // either socket failed there is no thread, which is what ok() reports.
        if (front >= 0 && back >= 0)
            worker = std::thread([this] { run(); });
    }
    ~Relay()
    {
        // The worker sees the flag within one 50 ms poll. It is joined before the sockets are
        // closed, so it never polls a closed descriptor.
        stopping = true;
        if (worker.joinable())
            worker.join();
        ::close(front);
        ::close(back);
    }
    bool ok() const { return worker.joinable(); }
    int port() const { return portOf(front); }

    void reset() { timing.reset(); }
    // The delay of the latest challenge's answer, once it was seen.
    bool waitDelay(Clock::duration* out) { return timing.waitDelay(out, kWaitMs); }

private:
    void run()
    {
        // Larger than any UDP payload, so no datagram is cut.
        char buffer[65536];
        pollfd fds[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
        while (!stopping) {
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                // The sender's address is taken anew from each datagram; answers go to whoever
                // sent last.
                socklen_t size = sizeof client;
                const ssize_t n
                    = ::recvfrom(front, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &size);
                if (n > 0) {
                    // A response starts with the SIP version, a request with its method. The first
                    // request of a round is reported too, but ChallengeTiming ignores it as no
                    // challenge has been noted yet. The stamp comes before forwarding, so the
                    // relay's own send is not counted.
                    if (std::strncmp(buffer, "SIP/2.0", 7) != 0)
                        timing.requested(Clock::now());
                    ::sendto(back, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::recv(back, buffer, sizeof buffer, 0);
                if (n > 0) {
                    const bool challenge
                        = std::strncmp(buffer, "SIP/2.0 401", 11) == 0 || std::strncmp(buffer, "SIP/2.0 407", 11) == 0;
                    ::sendto(front, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
                    // Stamped after the send, yet always before the answer's stamp, since this
                    // same thread reads the answer later. A challenge stamped at 1000 µs and a
                    // request read at 1180 µs give 180 µs.
                    if (challenge)
                        timing.challenged(Clock::now());
                }
            }
        }
    }

    int front = -1;
    int back = -1;
    sockaddr_in server{};
    sockaddr_in client{};
    std::atomic<bool> stopping{false};
    std::thread worker;
    ChallengeTiming timing;
};

// The count is cumulative over one benchmark call and guarded by the mutex.
struct Answers : EndpointListener {
    std::mutex mutex;
    std::condition_variable changed;
    int registered = 0;
    void onRegistrationState(int, const RegistrationInfo& info) override
    {
        std::lock_guard lock(mutex);
        if (info.statusCode == 200)
            ++registered;
        changed.notify_all();
    }
    // Returns at once if the count was already reached; round 3 needs three 200 reports in all.
    // False after kWaitMs.
    bool waitRegistered(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return registered >= count; });
    }
};

// The library may call this several times while it settles the iteration count; each call builds
// its own Kamailio, relay and endpoint, and round and registered both start again from 0.
void BM_ChallengeResend(benchmark::State& state, const char* method)
{
    Registrar registrar;
    std::string error;
    if (!registrar.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The endpoint is declared after the relay and the listener, so it is destroyed before both.
    Relay relay(registrar.port);
    Answers answers;
    Endpoint endpoint;
    TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    AccountConfig account;
    account.id = QStringLiteral("sip:alice@127.0.0.1");
    account.registrarUri = QStringLiteral("sip:127.0.0.1:%1").arg(relay.port());
    // The proxy route takes the MESSAGE through the relay although its target names Kamailio's own
    // port.
    account.proxies = {account.registrarUri + QStringLiteral(";lr")};
    account.credentials = {
        Credential{QStringLiteral("*"), QStringLiteral("Digest"), QStringLiteral("alice"), QStringLiteral("secret")}};
    int index = -1;
    if (!relay.ok() || !ok(endpoint.start()) || !ok(endpoint.createTransport(TransportType::Udp, udp))
        || !ok(endpoint.addAccount(account, true, &index))) {
        state.SkipWithError("the endpoint or the relay does not start");
        return;
    }
    endpoint.setListener(&answers);
    const bool registering = std::strcmp(method, "REGISTER") == 0;
    int round = 0;
    for (auto _ : state) {
        // Without this the previous round's delay would still be stored and waitDelay would return
        // it at once.
        relay.reset();
        ++round;
        Status sent = Status::Unknown;
        if (registering) {
            // A new registration each round: a refresh would reuse the nonce and not be challenged.
            sent = round > 1 ? endpoint.dropRegistration(index) : Status::Success;
            if (ok(sent))
                sent = endpoint.setRegistration(index, RegistrationAction::Renew);
        } else {
            PagerRequest message;
            message.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(registrar.port);
            message.body = "ping";
            sent = endpoint.sendRequest(message, [](const PagerOutcome&) {});
        }
        Clock::duration delay{};
        // A REGISTER round also waits for its 200, so that the next round does not drop a
        // registration still under way.
        if (!ok(sent) || !relay.waitDelay(&delay) || (registering && !answers.waitRegistered(round))) {
            state.SkipWithError("no challenged request was sent again");
            break;
        }
        // Only the relay's figure counts as iteration time, in seconds: 250 µs is passed as
        // 0.00025. Registration and waiting stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(delay).count());
    }
    endpoint.destroy(DestroyMode::Offline);
}

// The CPU column is the process's (the endpoint's threads and the relay) per challenge.
BENCHMARK_CAPTURE(BM_ChallengeResend, REGISTER, "REGISTER")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
// This variant never waits on Answers; a round ends as soon as the request with credentials has
// reached the relay.
BENCHMARK_CAPTURE(BM_ChallengeResend, MESSAGE, "MESSAGE")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

// Whether a challenged request costs more once many were challenged before: the time from a
// 401 leaving a challenging responder of this program to the MESSAGE sent again with
// credentials reaching it, measured after 100, 10,000 and 100,000 challenged MESSAGEs (each
// with a new Call-ID, as every text message has), as a ratio to the time after 100 and to an
// endpoint challenged 100 times measured alongside, and the process's resident memory growth
// from the first measure to the last. The responder checks each digest, so a wrong answer ends
// the run.
#include "ChallengeTiming.h"
#include "stack/Endpoint.h"

#include <QCryptographicHash>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace stack;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 5000;
constexpr int kSamples = 1000; // challenged requests timed at each point

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string headerValue(const std::string& message, const std::string& name)
{
    size_t at = 0;
    while ((at = message.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (message.compare(at, name.size(), name) == 0 && message[at + name.size()] == ':') {
            size_t start = message.find_first_not_of(' ', at + name.size() + 1);
            return message.substr(start, message.find("\r\n", start) - start);
        }
    }
    return {};
}

std::string paramOf(const std::string& header, const std::string& name)
{
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = header.find(key, at)) != std::string::npos) {
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ',') {
            at += key.size();
            if (header[at] == '"')
                return header.substr(at + 1, header.find('"', at + 1) - at - 1);
            return header.substr(at, header.find_first_of(", ", at) - at);
        }
        at += key.size();
    }
    return {};
}

QByteArray md5(const std::string& s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex();
}

// Answers a request without credentials with a 401 (qop=auth, a new nonce each time) and one
// with credentials with 202 once its digest is right, 403 otherwise; times the former to the
// latter.
class Challenger {
public:
    Challenger()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        worker = std::thread([this] { run(); });
    }
    ~Challenger()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }
    int port = 0;

    // The delay of the next challenged request's answer; false on a wrong digest or none.
    bool waitDelay(Clock::duration* out)
    {
        const bool answered = timing.waitDelay(out, kWaitMs);
        timing.reset();
        return answered;
    }

private:
    void run()
    {
        std::vector<char> buffer(65536);
        pollfd poller{fd, POLLIN, 0};
        unsigned long nonces = 0;
        while (!stopping) {
            if (::poll(&poller, 1, 50) <= 0)
                continue;
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const ssize_t n
                = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &size);
            if (n <= 0)
                continue;
            const auto now = Clock::now();
            const std::string request(buffer.data(), size_t(n));
            // Requests only (no keep-alives, answers or ACKs): "METHOD URI SIP/2.0".
            const size_t lineEnd = request.find("\r\n");
            const size_t space = request.find(' ');
            const size_t version = request.rfind(" SIP/2.0", lineEnd);
            if (lineEnd == std::string::npos || space == std::string::npos || version == std::string::npos
                || version <= space || request.rfind("ACK ", 0) == 0)
                continue;
            const std::string method = request.substr(0, space);
            const std::string uri = request.substr(space + 1, version - space - 1);
            std::string reply;
            const std::string authorization = headerValue(request, "Authorization");
            if (authorization.empty()) {
                char nonce[32];
                std::snprintf(nonce, sizeof nonce, "%08lx%08x", ++nonces, unsigned(now.time_since_epoch().count()));
                reply = "SIP/2.0 401 Unauthorized\r\n";
                extra = "WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"" + std::string(nonce)
                    + "\", qop=\"auth\", algorithm=MD5\r\n";
                timing.challenged(now);
            } else {
                const QByteArray ha1 = md5("alice:127.0.0.1:secret");
                const QByteArray ha2 = md5(method + ":" + paramOf(authorization, "uri"));
                const QByteArray expected
                    = md5(ha1.toStdString() + ":" + paramOf(authorization, "nonce") + ":" + paramOf(authorization, "nc")
                          + ":" + paramOf(authorization, "cnonce") + ":auth:" + ha2.toStdString());
                const bool right = paramOf(authorization, "response") == expected.toStdString()
                    && paramOf(authorization, "uri") == uri;
                reply = right ? "SIP/2.0 202 Accepted\r\n" : "SIP/2.0 403 Forbidden\r\n";
                extra.clear();
                if (right)
                    timing.requested(now);
                else
                    timing.refuse();
            }
            for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
                reply += std::string(name) + ": " + headerValue(request, name)
                    + (std::string(name) == "To" ? ";tag=challenger" : "") + "\r\n";
            reply += extra + "Content-Length: 0\r\n\r\n";
            ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), size);
        }
    }

    int fd = -1;
    std::string extra;
    std::atomic<bool> stopping{false};
    std::thread worker;
    ChallengeTiming timing;
};

// An endpoint sending challenged MESSAGEs to the challenger one at a time.
class Client {
public:
    explicit Client(Challenger& challenger)
        : challenger(challenger)
        , endpoint([] {
            EndpointConfig config;
            // Ended transactions leave at once rather than after 5 s, so that what stays is only
            // what the endpoint keeps after a request is over, not the requests of the last seconds.
            config.timers.t4Ms = 20;
            return config;
        }())
    {
    }
    ~Client() { endpoint.destroy(DestroyMode::Offline); }
    bool start()
    {
        TransportConfig udp;
        udp.boundAddress = QStringLiteral("127.0.0.1");
        AccountConfig account;
        account.id = QStringLiteral("sip:alice@127.0.0.1");
        account.credentials = {Credential{QStringLiteral("*"), QStringLiteral("Digest"), QStringLiteral("alice"),
                                          QStringLiteral("secret")}};
        int index = -1;
        return challenger.port && ok(endpoint.start()) && ok(endpoint.createTransport(TransportType::Udp, udp))
            && ok(endpoint.addAccount(account, true, &index));
    }
    // One challenged MESSAGE to its end; its re-send delay when timed.
    bool round(Clock::duration* delay = nullptr)
    {
        PagerRequest message;
        message.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(challenger.port);
        message.body = "ping";
        const int before = delivered;
        if (!ok(endpoint.sendRequest(message, [this](const PagerOutcome& outcome) {
                std::lock_guard lock(mutex);
                delivered += outcome.statusCode == 202 ? 1 : 0;
                changed.notify_all();
            })))
            return false;
        ++sent;
        Clock::duration measured{};
        if (!challenger.waitDelay(&measured))
            return false;
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return delivered > before; }))
            return false;
        if (delay)
            *delay = measured;
        return true;
    }
    // Challenged MESSAGEs until count were sent.
    bool sendUntil(long count)
    {
        while (sent < count)
            if (!round())
                return false;
        return true;
    }
    Endpoint::KeptState kept() const { return endpoint.keptState(); }

private:
    Challenger& challenger;
    Endpoint endpoint;
    std::mutex mutex;
    std::condition_variable changed;
    int delivered = 0;
    long sent = 0;
};

double median(std::vector<double> samples)
{
    std::nth_element(samples.begin(), samples.begin() + long(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The median re-send time of aged after count challenged MESSAGEs, and beside it, round for
// round, that of an endpoint challenged 100 times only, so that the machine's load weighs on
// both alike.
bool measureAt(Challenger& challenger, Client& aged, long count, double* agedMicros, double* freshMicros)
{
    Client fresh(challenger);
    if (!aged.sendUntil(count) || !fresh.start() || !fresh.sendUntil(100))
        return false;
    std::vector<double> agedSamples;
    std::vector<double> freshSamples;
    for (int i = 0; i < kSamples; ++i) {
        Clock::duration a{};
        Clock::duration f{};
        if (!aged.round(&a) || !fresh.round(&f))
            return false;
        agedSamples.push_back(micros(a));
        freshSamples.push_back(micros(f));
    }
    *agedMicros = median(std::move(agedSamples));
    *freshMicros = median(std::move(freshSamples));
    return true;
}

void BM_ChallengeGrowth(benchmark::State& state)
{
    Challenger challenger;
    Client aged(challenger);
    if (!aged.start()) {
        state.SkipWithError("the endpoint or the challenger does not start");
        return;
    }
    for (auto _ : state) {
        double at[3] = {};
        double fresh[3] = {};
        double rssStart = 0;
        const long counts[3] = {100, 10000, 100000};
        bool measured = true;
        for (int i = 0; i < 3 && measured; ++i) {
            measured = measureAt(challenger, aged, counts[i], &at[i], &fresh[i]);
            if (i == 0)
                rssStart = residentMegabytes();
        }
        if (!measured) {
            state.SkipWithError("a challenged MESSAGE was not answered");
            break;
        }
        const Endpoint::KeptState kept = aged.kept();
        state.counters["resend_us_at_100"] = at[0];
        state.counters["resend_us_at_10k"] = at[1];
        state.counters["resend_us_at_100k"] = at[2];
        state.counters["ratio_10k"] = at[1] / at[0];
        state.counters["ratio_100k"] = at[2] / at[0]; // target: at most 1.2
        // The same against an endpoint challenged 100 times, measured alongside.
        state.counters["ratio_10k_to_fresh"] = at[1] / fresh[1];
        state.counters["ratio_100k_to_fresh"] = at[2] / fresh[2];
        state.counters["rss_growth_MB"] = residentMegabytes() - rssStart; // target: under 10
        state.counters["kept_call_ids"] = double(kept.challengedCallIds);
        state.counters["kept_pagers"] = double(kept.pagers);
    }
}

BENCHMARK(BM_ChallengeGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

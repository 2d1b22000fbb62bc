#pragma once
// Watches, per key (the engine uses stack account indexes), whether a SIP server can be reached,
// and hands every network change to its receivers on the thread that started the watcher.
#include <QString>
#include <QVariant>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class NetworkReachability;
}

namespace sip {

class ReachabilityServiceProtocol {
public:
    virtual ~ReachabilityServiceProtocol() = default;
    // monitor: the watcher whose network changed; it may belong to another part of the process.
    virtual void reachabilityChanged(platform::NetworkReachability& monitor) = 0;
};

class SIPReachabilityCheckProtocol {
public:
    virtual ~SIPReachabilityCheckProtocol() = default;
    virtual bool SIPReachabilityCheck() const = 0;
};

class ReachabilityService {
public:
    ReachabilityService();
    ~ReachabilityService();
    ReachabilityService(const ReachabilityService&) = delete;
    ReachabilityService& operator=(const ReachabilityService&) = delete;

    // The address watched (a name is answered as given and resolved without blocking; a name
    // without an IPv4 address reads "not reachable"). None for an empty host.
    // Port 0 watches 5060. With a delay its changes reach the receivers on the main thread from
    // that many seconds on, else at once on the calling thread.
    std::optional<QString> addIpForMonitring(const QString& host, int port, const QString& key, int delaySeconds);
    void remFromMonitroing(const QString& key);
    // Not owned; removed before it goes away.
    void addReceiver(ReachabilityServiceProtocol* receiver);
    void removeReceiver(ReachabilityServiceProtocol* receiver);
    static bool isValidIpAddress(const QString& text);

    void reachabilityChanged(platform::NetworkReachability& monitor);

    // The watcher under a key, null when none.
    std::shared_ptr<platform::NetworkReachability> monitor(const QString& key) const;
    // Whether the key's watcher passes changes on already (its delay is over).
    bool notifying(const QString& key) const;

private:
    struct Provider {
        std::shared_ptr<platform::NetworkReachability> monitor;
        std::chrono::steady_clock::time_point from;
    };
    mutable std::mutex providersLock;
    std::map<QString, Provider> reachabilityProviders;
    std::recursive_mutex receiversLock;
    std::vector<ReachabilityServiceProtocol*> receivers;
    int observerToken = 0;
};

} // namespace sip

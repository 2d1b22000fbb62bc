#pragma once
// Whether a host can be reached and over what kind of link, from the desktop's network
// information. One watcher per host; once its notifier is started, every link change is delivered
// on the thread that started it, to the process-wide observers, with the watcher as argument.
#include <QObject>
#include <QString>
#include <QVariant>

class QThread;

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

enum class ReachabilityStatus { NotReachable = 0, ViaWiFi = 1, ViaCellular = 2 };

// The link as the system reports it. A wired link counts as Wi-Fi: not metered, always allowed.
struct LinkState {
    bool reachable = true;
    bool cellular = false;
    bool connectionRequired = false;
};

class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(NetworkReachability&)>;

    // host: dotted IPv4 text or a name, which resolveNow() looks up without blocking.
    NetworkReachability(const QString& host, int port);
    ~NetworkReachability() override;

    QString host() const { return host_; }
    int port() const { return port_; }
    // The caller's key; invalid when none was set.
    QVariant key() const;
    void setKey(const QVariant& key);
    // The IPv4 address watched; empty while a name is not resolved yet.
    QString address() const;
    // A name that resolved to no IPv4 address makes the host unreachable.
    bool resolutionFailed() const;

    ReachabilityStatus status() const;
    bool connectionRequired() const;

    // Changes go to the observers on the given thread (default: the calling one), which must run
    // an event loop.
    void startNotifier(QThread* deliverOn = nullptr);
    // Waits for a delivery in progress on another thread; none follows.
    void stopNotifier();
    bool notifierStarted() const;
    // Starts the asynchronous lookup of a name (done: whether an address came back), on the calling
    // thread, which must run an event loop.
    void resolveNow(std::function<void(bool)> done = {});

    // The observers of every watcher's changes; the token removes one.
    static int addObserver(Observer observer);
    static void removeObserver(int token);

    static bool isValidIpAddress(const QString& text);
    // "localhost" or a loopback address.
    static bool isLoopbackHost(const QString& host);
    static LinkState linkState();
    // The link status for a host, without any lookup: loopback is always reachable on a real link.
    static ReachabilityStatus statusForHost(const QString& host);

    // Test seam: replaces the system's link state and delivers the change to every started
    // notifier, as a real change would.
    static void simulateLinkState(const LinkState& state);
    static void endSimulation();
    // Delivers a change of the current link state to every started notifier.
    static void linkChanged();

    // The delivery state of a started notifier (the .cpp's own).
    struct Notifier;

private:
    void deliver();

    const QString host_;
    const int port_;
    mutable std::mutex lock;
    QVariant key_;
    QString address_;
    bool resolutionFailed_ = false;
    std::shared_ptr<Notifier> notifier_;
};

} // namespace platform

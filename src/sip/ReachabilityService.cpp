/*
 * Keeps one network watcher per key and passes changes on to the registered receivers. The service
 * observes the changes of the whole process, so reachabilityChanged also hears watchers it did not
 * create. Each entry pairs its watcher with the time from which it may be heard. Two locks guard
 * the watchers and the receivers separately, and reachabilityChanged releases the first before it
 * takes the second.
 */
#include "sip/ReachabilityService.h"

#include "core/Log.h"
#include "platform/NetworkReachability.h"

#include <QCoreApplication>
#include <QThread>

namespace sip {

namespace {

// A watcher belongs to the thread that made it (its name lookup answers there).
std::shared_ptr<platform::NetworkReachability> makeMonitor(const QString& host, int port)
{
    // The last reference may be dropped on any thread. The watcher is stopped at once, but deleted
    // directly only on its own thread or when that thread no longer runs; otherwise deletion is
    // left to that thread's event loop.
    return std::shared_ptr<platform::NetworkReachability>(
        new platform::NetworkReachability(host, port), [](platform::NetworkReachability* monitor) {
            monitor->stopNotifier();
            QThread* home = monitor->thread();
            if (home == QThread::currentThread() || !home || !home->isRunning())
                delete monitor;
            else
                monitor->deleteLater();
        });
}

} // namespace

ReachabilityService::ReachabilityService()
{
    LOGI("init");
    observerToken = platform::NetworkReachability::addObserver(
        [this](platform::NetworkReachability& m) { reachabilityChanged(m); });
}

ReachabilityService::~ReachabilityService()
{
    // The observer goes first, so that changes raised while the watchers are being stopped are not
    // sent to a service that is being destroyed.
    platform::NetworkReachability::removeObserver(observerToken);
    std::map<QString, Provider> providers;
    {
        std::lock_guard guard(providersLock);
        // The map is emptied under the lock but the watchers are stopped outside it, so that
        // stopping them does not hold up other users of the lock.
        providers.swap(reachabilityProviders);
    }
    for (const auto& [key, provider] : providers) {
        LOGI("stopping reachability with key=%@", key);
        provider.monitor->stopNotifier();
    }
    providers.clear();
    {
        std::lock_guard guard(receiversLock);
        receivers.clear();
    }
    LOGI("dealloc");
}

std::optional<QString> ReachabilityService::addIpForMonitring(const QString& host, int port, const QString& key,
                                                              int delaySeconds)
{
    LOGI("monitoring %@ %d %@", host, port, key);
    if (port == 0)
        port = 5060;
    if (host.trimmed().isEmpty()) {
        LOGE("monitoring: no host for key %@, not watched", key);
        return std::nullopt;
    }
    const auto monitor = makeMonitor(host, port);
    monitor->setKey(key);
    {
        std::lock_guard guard(providersLock);
        // Entered before the notifier starts, so that an early change already finds its delay.
        // With a delay of 5 seconds, a change after 3 is dropped and one after 5 passes. A key
        // already in use gets the new watcher in place of the old one.
        reachabilityProviders[key] = {monitor, std::chrono::steady_clock::now() + std::chrono::seconds(delaySeconds)};
    }
    // Never the blocking lookup: this runs on the engine's threads. A name without an IPv4
    // address leaves its watcher reporting "not reachable".
    if (!isValidIpAddress(host))
        monitor->resolveNow();
    // Delayed watchers report on the main thread, which outlives the engine's threads.
    QCoreApplication* app = QCoreApplication::instance();
    // Null stands for the calling thread, used without a delay or when there is no application
    // object.
    monitor->startNotifier(delaySeconds > 0 && app ? app->thread() : nullptr);
    return isValidIpAddress(host) ? host : monitor->host();
}

void ReachabilityService::remFromMonitroing(const QString& key)
{
    std::shared_ptr<platform::NetworkReachability> monitor;
    {
        std::lock_guard guard(providersLock);
        const auto it = reachabilityProviders.find(key);
        if (it == reachabilityProviders.end())
            return;
        // This reference keeps the watcher alive past the erase, so that it can be stopped once
        // the lock is released.
        monitor = it->second.monitor;
        reachabilityProviders.erase(it);
    }
    monitor->stopNotifier();
}

void ReachabilityService::addReceiver(ReachabilityServiceProtocol* receiver)
{
    std::lock_guard guard(receiversLock);
    receivers.push_back(receiver);
}

void ReachabilityService::removeReceiver(ReachabilityServiceProtocol* receiver)
{
    std::lock_guard guard(receiversLock);
    std::erase(receivers, receiver);
}

bool ReachabilityService::isValidIpAddress(const QString& text)
{
    return platform::NetworkReachability::isValidIpAddress(text);
}

void ReachabilityService::reachabilityChanged(platform::NetworkReachability& monitor)
{
    {
        // A watcher of ours is heard only once its delay is over.
        std::lock_guard guard(providersLock);
        // An early change is dropped, not postponed. A watcher that is not in the map has no delay
        // here and is passed on.
        for (const auto& [key, provider] : reachabilityProviders)
            if (provider.monitor.get() == &monitor && std::chrono::steady_clock::now() < provider.from)
                return;
    }
    // Held while the receivers run: removeReceiver on another thread returns only after a running
    // callback has ended, and the receiver may then be destroyed.
    std::lock_guard guard(receiversLock);
    for (ReachabilityServiceProtocol* receiver : receivers)
        receiver->reachabilityChanged(monitor);
}

std::shared_ptr<platform::NetworkReachability> ReachabilityService::monitor(const QString& key) const
{
    std::lock_guard guard(providersLock);
    const auto it = reachabilityProviders.find(key);
    return it == reachabilityProviders.end() ? nullptr : it->second.monitor;
}

bool ReachabilityService::notifying(const QString& key) const
{
    std::lock_guard guard(providersLock);
    const auto it = reachabilityProviders.find(key);
    return it != reachabilityProviders.end() && std::chrono::steady_clock::now() >= it->second.from;
}

} // namespace sip

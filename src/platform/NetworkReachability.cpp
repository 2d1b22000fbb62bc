/*
 * Tracks the link state of the process and tells observers about changes on the threads that
 * started notifiers. The Link singleton holds the system state, an optional simulated state that
 * overrides it, weak references to the notifiers and the observers. A change is queued to each
 * notifier's context object, and on its thread the watcher calls the observers. Locks guarding
 * data are released before observers run; the notifier's and the entry's own locks are held during
 * the call, so that stopping or removing waits for it.
 */
#include "platform/NetworkReachability.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QThread>

#include <optional>
#include <vector>

namespace platform {

struct NetworkReachability::Notifier {
    // Held while a delivery runs. It is recursive so that an observer may stop or restart the
    // notifier from inside its own call.
    std::recursive_mutex lock;
    NetworkReachability* owner = nullptr;
    QObject* context = nullptr; // lives on the starting thread

    ~Notifier()
    {
        if (!context)
            return;
        QThread* home = context->thread();
        // A QObject must not be deleted directly while another running thread may be handling its
        // events; in that case its own event loop deletes it.
        if (home == QThread::currentThread() || !home || !home->isRunning())
            delete context;
        else
            context->deleteLater();
    }
};

namespace {

struct ObserverEntry {
    // Recursive so that an observer can remove itself while it is being called.
    std::recursive_mutex lock;
    bool alive = true;
    NetworkReachability::Observer observer;
};

class Link {
public:
    static Link& instance()
    {
        static Link link;
        return link;
    }

    LinkState state()
    {
        // Must come before the lock: on the main thread the backend loads at once and calls
        // setSystem, which takes the same non-recursive mutex.
        ensureBackend();
        std::lock_guard guard(lock);
        return simulated ? *simulated : system;
    }
    bool isSimulated()
    {
        std::lock_guard guard(lock);
        return simulated.has_value();
    }
    void simulate(std::optional<LinkState> state)
    {
        std::lock_guard guard(lock);
        simulated = state;
    }
    void setSystem(const LinkState& state)
    {
        std::lock_guard guard(lock);
        system = state;
    }

    void add(const std::weak_ptr<NetworkReachability::Notifier>& notifier)
    {
        std::lock_guard guard(lock);
        // Notifiers do not unregister themselves, so expired ones are dropped here, which keeps
        // repeated starts from growing the list.
        std::erase_if(notifiers, [](const auto& weak) { return weak.expired(); });
        notifiers.push_back(notifier);
    }
    std::vector<std::shared_ptr<NetworkReachability::Notifier>> started()
    {
        std::lock_guard guard(lock);
        std::vector<std::shared_ptr<NetworkReachability::Notifier>> out;
        for (const auto& weak : notifiers)
            if (auto notifier = weak.lock())
                out.push_back(std::move(notifier));
        return out;
    }

    int addObserver(NetworkReachability::Observer observer)
    {
        auto entry = std::make_shared<ObserverEntry>();
        entry->observer = std::move(observer);
        std::lock_guard guard(lock);
        // Tokens count up from 1 and are not reused after a removal.
        observers.emplace_back(++lastToken, entry);
        return lastToken;
    }
    void removeObserver(int token)
    {
        std::shared_ptr<ObserverEntry> entry;
        {
            std::lock_guard guard(lock);
            for (auto it = observers.begin(); it != observers.end(); ++it)
                if (it->first == token) {
                    entry = it->second;
                    observers.erase(it);
                    break;
                }
        }
        // Link's lock is already released here. Waiting for the entry while holding it would
        // deadlock with an observer that asks for the link state during its call.
        if (entry) {
            // Waits for a delivery in progress: the observer's owner may go right after.
            std::lock_guard entryGuard(entry->lock);
            entry->alive = false;
        }
    }
    std::vector<std::shared_ptr<ObserverEntry>> observerSnapshot()
    {
        std::lock_guard guard(lock);
        std::vector<std::shared_ptr<ObserverEntry>> out;
        for (const auto& [token, entry] : observers)
            out.push_back(entry);
        return out;
    }

private:
    // The system's information lives on the main thread: other threads come and go.
    void ensureBackend()
    {
        // Runs once, at the first state query, so the application object should exist by then.
        // From another thread the load is queued, and until it has run the default LinkState is
        // the answer: reachable and not cellular.
        std::call_once(backendOnce, [this] {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) {
                qCInfo(platformLog) << "Network reachability: no application object; the link counts as reachable "
                                       "over a wired network";
                return;
            }
            QMetaObject::invokeMethod(
                app, [this] { loadBackend(); },
                QThread::currentThread() == app->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
        });
    }

    void loadBackend()
    {
        if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
            qCInfo(platformLog) << "Network reachability: no system backend; the link counts as reachable over a "
                                   "wired network";
            return;
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        qCInfo(platformLog) << "Network reachability: backend" << info->backendName();
        const auto update = [this, info] {
            LinkState state;
            // Anything but a definite disconnection counts as reachable, including an unknown
            // state.
            state.reachable = info->reachability() != QNetworkInformation::Reachability::Disconnected;
            state.cellular = info->transportMedium() == QNetworkInformation::TransportMedium::Cellular;
            setSystem(state);
        };
        update();
        const auto changed = [update] {
            update();
            NetworkReachability::linkChanged();
        };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, changed);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, info, changed);
    }

    std::once_flag backendOnce;
    std::mutex lock;
    LinkState system;
    std::optional<LinkState> simulated;
    std::vector<std::weak_ptr<NetworkReachability::Notifier>> notifiers;
    std::vector<std::pair<int, std::shared_ptr<ObserverEntry>>> observers;
    int lastToken = 0;
};

ReachabilityStatus statusOf(const LinkState& state)
{
    // Checked first, so an unreachable cellular link is NotReachable and not ViaCellular.
    if (!state.reachable)
        return ReachabilityStatus::NotReachable;
    return state.cellular ? ReachabilityStatus::ViaCellular : ReachabilityStatus::ViaWiFi;
}

} // namespace

NetworkReachability::NetworkReachability(const QString& host, int port)
    : host_(host)
    , port_(port)
{
    if (isValidIpAddress(host))
        address_ = host;
}

// Notifiers hold a raw pointer to the watcher; stopping clears it and waits for a delivery running
// on another thread.
NetworkReachability::~NetworkReachability() { stopNotifier(); }

QVariant NetworkReachability::key() const
{
    std::lock_guard guard(lock);
    return key_;
}

void NetworkReachability::setKey(const QVariant& key)
{
    std::lock_guard guard(lock);
    key_ = key;
}

QString NetworkReachability::address() const
{
    std::lock_guard guard(lock);
    return address_;
}

bool NetworkReachability::resolutionFailed() const
{
    std::lock_guard guard(lock);
    return resolutionFailed_;
}

ReachabilityStatus NetworkReachability::status() const
{
    // A failed lookup outranks the link state. Before any lookup has finished, the host name
    // itself is used below.
    if (resolutionFailed())
        return ReachabilityStatus::NotReachable;
    const QString watched = address();
    return statusForHost(watched.isEmpty() ? host_ : watched);
}

bool NetworkReachability::connectionRequired() const { return Link::instance().state().connectionRequired; }

void NetworkReachability::startNotifier(QThread* deliverOn)
{
    std::shared_ptr<Notifier> previous;
    auto notifier = std::make_shared<Notifier>();
    notifier->owner = this;
    notifier->context = new QObject;
    if (deliverOn && deliverOn != QThread::currentThread())
        notifier->context->moveToThread(deliverOn);
    {
        std::lock_guard guard(lock);
        previous = std::exchange(notifier_, notifier);
    }
    // The old notifier is detached after the watcher's lock is released: an observer running under
    // the notifier's lock may call address() or key(), which need the watcher's lock.
    if (previous) {
        std::lock_guard guard(previous->lock);
        previous->owner = nullptr;
    }
    Link::instance().add(notifier);
}

void NetworkReachability::stopNotifier()
{
    std::shared_ptr<Notifier> notifier;
    {
        std::lock_guard guard(lock);
        // Moving leaves notifier_ null, so a second stop does nothing.
        notifier = std::move(notifier_);
    }
    if (notifier) {
        std::lock_guard guard(notifier->lock);
        notifier->owner = nullptr;
    }
}

bool NetworkReachability::notifierStarted() const
{
    std::lock_guard guard(lock);
    return notifier_ != nullptr;
}

void NetworkReachability::resolveNow(std::function<void(bool)> done)
{
    // With an address already known, done is called before this function returns. After a failed
    // lookup the address is empty, so another call tries again.
    if (!address().isEmpty()) {
        if (done)
            done(true);
        return;
    }
    // Passing this as the context drops the callback if the watcher is destroyed before the answer
    // arrives.
    QHostInfo::lookupHost(host_, this, [this, done](const QHostInfo& info) {
        QString last;
        int position = 0;
        for (const QHostAddress& found : info.addresses())
            if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                // Each IPv4 address replaces the one before, so of two the second is kept; IPv6
                // addresses are skipped.
                last = found.toString();
                qCInfo(platformLog).noquote() << QStringLiteral("%1. %2 -> %3 ").arg(++position).arg(host_, last);
            }
        {
            // The scope ends before done runs, since done may call address() or status(), which
            // lock the same non-recursive mutex.
            std::lock_guard guard(lock);
            address_ = last;
            resolutionFailed_ = last.isEmpty();
        }
        if (last.isEmpty())
            qCWarning(platformLog).noquote() << "Network reachability: no IPv4 address for" << host_;
        if (done)
            done(!last.isEmpty());
    });
}

void NetworkReachability::deliver()
{
    // Works on a copy of the list, so observers may add or remove others during the round. An
    // added one is first called in the next round, and one removed meanwhile is skipped by its
    // alive flag.
    for (const auto& entry : Link::instance().observerSnapshot()) {
        std::lock_guard guard(entry->lock);
        if (entry->alive && entry->observer)
            entry->observer(*this);
    }
}

int NetworkReachability::addObserver(Observer observer) { return Link::instance().addObserver(std::move(observer)); }

void NetworkReachability::removeObserver(int token) { Link::instance().removeObserver(token); }

bool NetworkReachability::isValidIpAddress(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // The sign checks are needed because toInt accepts "+1" and reads "-0" as 0, which would
        // pass the range test. The length limit refuses "0255", while "001" is accepted.
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255 || part.startsWith(QLatin1Char('+'))
            || part.startsWith(QLatin1Char('-')))
            return false;
    }
    return true;
}

LinkState NetworkReachability::linkState() { return Link::instance().state(); }

ReachabilityStatus NetworkReachability::statusForHost(const QString& host)
{
    Link& link = Link::instance();
    const LinkState state = link.state();
    // A simulated state applies to loopback hosts too, so that tests can make them unreachable.
    if (!link.isSimulated() && isLoopbackHost(host))
        return ReachabilityStatus::ViaWiFi;
    return statusOf(state);
}

void NetworkReachability::simulateLinkState(const LinkState& state)
{
    Link::instance().simulate(state);
    linkChanged();
}

void NetworkReachability::endSimulation() { Link::instance().simulate(std::nullopt); }

void NetworkReachability::linkChanged()
{
    for (const auto& notifier : Link::instance().started()) {
        std::weak_ptr<Notifier> weak = notifier;
        // Queued even on the same thread, so the caller returns before observers run. The weak
        // reference lets a notifier that has gone in the meantime turn the call into nothing, and
        // a stopped one has no owner.
        QMetaObject::invokeMethod(
            notifier->context,
            [weak] {
                if (const auto alive = weak.lock()) {
                    std::lock_guard guard(alive->lock);
                    if (alive->owner)
                        alive->owner->deliver();
                }
            },
            Qt::QueuedConnection);
    }
}

bool NetworkReachability::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses the text without a lookup; any other name gives a null address and is not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace platform

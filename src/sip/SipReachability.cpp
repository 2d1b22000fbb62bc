// The engine and the network: which servers are watched, how a change of the link moves the
// registrations and calls, and whether the default account's server can be reached now.
#include "sip/SIP.h"

#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "platform/NetworkReachability.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/CustomRoute.h"
#include "sip/Keys.h"
#include "sip/Settings.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "sip/WWAN.h"

#include <QThread>

namespace sip {

namespace {

constexpr int kWatchDelaySeconds = 5;

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The stack account index as decimal text, 3 as "3". reachabilityChanged() turns it back with
// toInt(), so the two have to change together.
QString keyOf(int pjIndex) { return QString::number(pjIndex); }

} // namespace

// Checks the host that requests go to first: the outbound proxy when it is switched on and named,
// else the server. status may be null, and it is written only when the result is true.
bool SipAccount::reachabilityForSip(int* status) const
{
    const bool useMobileData = defaults().boolValue(QStringLiteral("useMobileData"));
    const QVariantMap values = settings();
    QString host = settings::stringOf(values, QStringLiteral("server"));
    // The port appears in the log only; the check below goes by host alone.
    int port = int(settings::intOf(values, QStringLiteral("port")));
    const QString proxy = settings::stringOf(values, QStringLiteral("outboundProxyServer"));
    if (settings::boolOf(values, QStringLiteral("useOutboundProxy")) && !proxy.isEmpty()) {
        LOGV("Using proxy for reachabilityForSip");
        host = proxy;
        port = int(settings::intOf(values, QStringLiteral("outboundProxyPort")));
    }
    if (ReachabilityService::isValidIpAddress(host))
        LOGV("reachabilityForSIP using reachabilityWithAddress %@:%d.", host, port);
    else
        LOGV("reachabilityForSIP using reachabilityWithHostName %@.", host);
    const auto now = platform::NetworkReachability::statusForHost(host);
    // With mobile data on, any link will do; with it off, only Wi-Fi counts, so a host reached
    // over cellular is reported as unreachable.
    const bool reachable = useMobileData ? now != platform::ReachabilityStatus::NotReachable
                                         : now == platform::ReachabilityStatus::ViaWiFi;
    if (reachable && status)
        *status = int(now);
    return reachable;
}

// A QObject should be deleted on the thread it lives in, and deleteLater() hands the deletion to
// that thread's event loop. It is deleted directly when this is that thread, or when that thread
// is not running and so would never handle the event.
void SIP::MainThreadDelete::operator()(WWAN* wwan) const
{
    if (!wwan)
        return;
    QThread* home = wwan->thread();
    if (home == QThread::currentThread() || !home || !home->isRunning())
        delete wwan;
    else
        wwan->deleteLater();
}

void SIP::startReachabilityService()
{
    // Held over both the check and the creation, so two starts at once make one service, and a
    // repeated start does not add this receiver again.
    std::lock_guard guard(reachabilityLock);
    if (mReachabilityService)
        return;
    mReachabilityService = std::make_shared<ReachabilityService>();
    mReachabilityService->addReceiver(this);
}

void SIP::stopReachabilityService()
{
    std::shared_ptr<ReachabilityService> service;
    {
        std::lock_guard guard(reachabilityLock);
        // Once moved out, the member is null: reachabilityService() gives nothing from here on,
        // and a second stop finds nothing to release.
        service = std::move(mReachabilityService);
    }
    // Outside the lock: the release waits for a change being delivered, which asks for the service.
    if (service)
        service->removeReceiver(this);
}

// Hands out a shared copy, so the service stays alive for a caller that is still using it while
// stopReachabilityService() drops the member. Null before the start and after the stop.
std::shared_ptr<ReachabilityService> SIP::reachabilityService() const
{
    std::lock_guard guard(reachabilityLock);
    return mReachabilityService;
}

QString SIP::vpnInterfaceName()
{
    const QString name = defaults().string(QStringLiteral("vpnInterfaceName")).trimmed();
    // A name that is missing or only blanks falls back to the default interface.
    return name.isEmpty() ? QStringLiteral("utun0") : name;
}

QString SIP::vpnAddress()
{
    const QString address = CustomRoute::getIPAddressOfInterface(vpnInterfaceName());
    // The all-zero address stands for no address and becomes an empty text, which is how
    // reloadOrRegister() recognises that there is no VPN.
    return address == QLatin1String("0.0.0.0") ? QString() : address;
}

QString SIP::boundVpnAddress() const
{
    std::lock_guard guard(vpnLock);
    return mBoundVpnAddress;
}

void SIP::watchServers(const QVariantMap& values, int pjIndex)
{
    // Nothing is watched before the service starts or for an account without a stack index, since
    // the index is the watcher's key.
    const auto service = reachabilityService();
    if (!service || pjIndex < 0)
        return;
    const QString server = settings::stringOf(values, QStringLiteral("server"));
    const QString proxy = settings::stringOf(values, QStringLiteral("proxyServer"));
    const int port = int(settings::intOf(values, QStringLiteral("port")));
    service->addIpForMonitring(server, port, keyOf(pjIndex), kWatchDelaySeconds);
    // The proxy's watcher takes the key's place: the proxy is where the requests go.
    if (!proxy.isEmpty() && proxy != server)
        service->addIpForMonitring(proxy, port, keyOf(pjIndex), kWatchDelaySeconds);
}

void SIP::unwatch(int pjIndex)
{
    // Server and proxy share one key, so a single removal is enough whichever of them is watched.
    if (const auto service = reachabilityService(); service && pjIndex >= 0)
        service->remFromMonitroing(keyOf(pjIndex));
}

// Goes from the default account's record to the live account through its uid. False when there is
// no default or the table does not hold it.
bool SIP::SIPReachabilityCheck() const
{
    const auto record = defaultAccount();
    if (!record)
        return false;
    const auto account = mSipAccounts->findAccountFor(record->uid());
    return account && account->reachabilityForSip();
}

unsigned SIP::activeCalls() const
{
    // The companion's counter, or the calls the stack has when it counts fewer (or is absent).
    const unsigned counted = mBsh ? mBsh->activeCallCounter() : 0;
    // The larger count wins: a companion that says 1 while the stack lists 2 calls gives 2, and no
    // companion with 1 call gives 1.
    return std::max(counted, unsigned(enumCalls().size()));
}

// Tells whether the account's server is reached through the VPN interface. A numeric server is
// checked directly; a name needs the address its watcher has. If the watcher is for another host,
// such as the proxy, no address is known and the answer is false.
bool SIP::routedThroughVpn(const SipAccount& account, const platform::NetworkReachability& monitor) const
{
    const QString server = settings::stringOf(account.settings(), QStringLiteral("server"));
    QString address = ReachabilityService::isValidIpAddress(server) ? server : QString();
    // A name is never looked up here: the watcher of that name already has its address.
    if (address.isEmpty() && monitor.host() == server)
        address = monitor.address();
    if (address.isEmpty()) {
        LOGI("reachabilityChanged: no address known for %@, not checked against the VPN", server);
        return false;
    }
    return CustomRoute::isReachableVia(vpnInterfaceName(), address);
}

// Reacts to a link change in a fixed order: find out whose watcher it is, drop the account's
// outdated work, queue the clean-up of the old link, then register again or bring up mobile data.
// Each early return leaves registrations and calls untouched.
void SIP::reachabilityChanged(platform::NetworkReachability& monitor)
{
    const int appStatus = int(platform::PlatformApplication::instance().state());
    bool numeric = false;
    // A missing key or one that is no number clears numeric. The flag is needed because key is
    // then 0, which could pass for the account with index 0.
    const int key = monitor.key().toString().toInt(&numeric);
    const platform::ReachabilityStatus status = monitor.status();
    const bool connectionRequired = monitor.connectionRequired();
    const int backgroundMode = int(defaults().integer(QStringLiteral("useMultitasking")));
    LOGI("reachabilityChanged %@ appStatus %d connectionReq %d backgroundMode %d accid %d",
         QStringLiteral("<%1:%2 status=%3>").arg(monitor.host()).arg(monitor.port()).arg(int(status)), appStatus,
         connectionRequired ? 1 : 0, backgroundMode, numeric ? key : -1);
    // Only the engine's own watchers count: a watcher of another component (no key, or a key of
    // its own) must not take an account's registration down.
    const auto service = reachabilityService();
    // Compares the watcher object itself, not just its key: another component's watcher may carry
    // a number that matches one of ours.
    if (!numeric || !service || service->monitor(keyOf(key)).get() != &monitor) {
        LOGI("Ignoring reachability change of a watcher that is not the engine's");
        return;
    }
    const auto account = mSipAccounts->findPjAccountFor(key);
    if (!account) {
        LOGI("Ignoring reachability change no sipAccount associated");
        return;
    }
    if (backgroundMode == 0 && appStatus == int(platform::ApplicationState::Background)) {
        LOGI("Ignoring reachability change in backgroundMode=0 and appStatus=UIApplicationStateBackground");
        return;
    }
    // Has to come before the new work is queued, or it would remove that too. When the link
    // changes twice in a row, the first change's waiting steps for this account are dropped. Codec
    // and call updates are queued on the engine as their target, so this does not reach them.
    mSipCoreThread->cancelPerformSelectorsWithTarget(account.get());
    queueLinkChangeWork(account, key, status);
    relinkAfterChange(account, monitor, status, connectionRequired);
}

// The target is what cancelPerformSelectorsWithTarget() goes by: steps that a later link change
// should drop are queued on the account, the others on the engine.
void SIP::queueOnCore(QObject* target, const QString& name, std::function<void()> work)
{
    mSipCoreThread->performSelector(name, target, std::move(work), 0);
}

void SIP::queueLinkChangeWork(const std::shared_ptr<SipAccount>& account, int key, platform::ReachabilityStatus status)
{
    // Each step holds the account by shared pointer, so it stays valid until the step has run,
    // even if the table drops it in between.
    queueOnCore(account.get(), QStringLiteral("disableRegisterSession"),
                [this, account] { account->disableRegisterSession(*this); });
    // TCP and TLS keep a connection that belongs to the old link, so it is closed before
    // registerAcc() is queued.
    if (account->enabled() && checkTransportTcpOrTlsByAccIndex(key))
        queueOnCore(account.get(), QStringLiteral("closeRegisterTransport"),
                    [this, account] { account->closeRegisterTransport(*this); });
    // Without a link neither branch runs, and the codec choice stays as it was.
    if (status == platform::ReachabilityStatus::ViaWiFi)
        queueOnCore(this, QStringLiteral("sip_manage_codec2:"),
                    [this] { sip_manage_codec2(QStringLiteral("wifiCodecs.")); });
    else if (status == platform::ReachabilityStatus::ViaCellular)
        queueOnCore(this, QStringLiteral("sip_manage_codec2:"),
                    [this] { sip_manage_codec2(QStringLiteral("cellCodecs.")); });
    // Counted now, on the calling thread, not when the queued step runs.
    if (activeCalls() > 0)
        queueOnCore(this, QStringLiteral("updateCalls"), [this] { updateCalls(); });
}

// At most one action follows. A reachable link that still needs a connection brings up mobile
// data, if that is on and the device has telephony; otherwise an allowed link registers again.
// With allowWifi off, a Wi-Fi change queues no registration.
void SIP::relinkAfterChange(const std::shared_ptr<SipAccount>& account, const platform::NetworkReachability& monitor,
                            platform::ReachabilityStatus status, bool connectionRequired)
{
    const bool useMobileData = defaults().boolValue(QStringLiteral("useMobileData"));
    const bool allowWifi = defaults().boolValue(QStringLiteral("allowWifi"));
    const bool telephony = core::Askable::askForBool(sip::kApplicationSupportsTelephony, false);
    const bool reachable = status != platform::ReachabilityStatus::NotReachable;
    if (reachable && useMobileData && connectionRequired && telephony)
        mWwan->activateWWANWithReconnect();
    else if ((status == platform::ReachabilityStatus::ViaWiFi && allowWifi)
             || (status == platform::ReachabilityStatus::ViaCellular && useMobileData))
        reloadOrRegister(account, monitor);
    // Only reached with no link, so it never adds to a branch above. If no connection is required,
    // mobile data is brought up whatever the settings; if one is, useMobileData and telephony must
    // both be true.
    if (!reachable && (!connectionRequired || (useMobileData && telephony)))
        mWwan->activateWWANWithReconnect();
}

// A restart hangs up every call: only worth it when it binds the stack to another address, the
// VPN's new one, or none where the VPN it was bound to went.
void SIP::reloadOrRegister(const std::shared_ptr<SipAccount>& account, const platform::NetworkReachability& monitor)
{
    const bool routed = routedThroughVpn(*account, monitor);
    const QString vpn = vpnAddress();
    const QString bound = boundVpnAddress();
    const auto shown = [](const QString& a) { return a.isEmpty() ? QStringLiteral("none") : a; };
    // With VPN address A and the stack bound to none, it reloads only if the server is routed
    // through the VPN. Bound to A while the VPN is gone or now has B, it reloads either way. Bound
    // to A with the VPN still at A, it only registers.
    if (vpn != bound && (routed || !bound.isEmpty())) {
        LOGI("reachabilityChanged: VPN address %@, the stack is bound to %@: reload", shown(vpn), shown(bound));
        reload();
        return;
    }
    if (routed)
        LOGI("reachabilityChanged: routed through the VPN, whose address %@ the stack has already: no reload",
             shown(vpn));
    // Queued behind the disableRegisterSession() step that queueLinkChangeWork() put there for the
    // same change, so the old session is dropped before the new registration starts.
    queueOnCore(account.get(), QStringLiteral("registerAcc:"), [this, account] { account->registerAcc(*this); });
}

} // namespace sip

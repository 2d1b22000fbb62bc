/*
 * Registers the device's push token with the provisioning server and turns incoming pushes into a
 * pick-up call or a page to show. A new token raises the generation and starts a repetition that
 * lasts until an account with a login exists; the request is then posted from the main thread, and
 * a failure schedules a fresh repetition. For an incoming-call push the call is prepared at once,
 * its addresses are resolved on the core thread, and it is placed from the main thread.
 * CallWatcher hears the end of that call and announces it.
 */
#include "connectivity/PushNotificationsService.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "connectivity/EngineAccess.h"
#include "connectivity/Keys.h"
#include "connectivity/PushPayload.h"
#include "connectivity/ServerRequests.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/NotificationCenter.h"
#include "core/Repeater.h"
#include "core/RunLoopingThread.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "webapi/WebApiHelper.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace connectivity {

namespace {

const QString kLastTokenKey = QStringLiteral("APNSLastToken");
const QString kPickUpNumber = QStringLiteral("9999");

// Guards the selector shared by the whole process, which may be replaced while a push is being
// handled on another thread.
std::mutex selectorLock;
PushNotificationsService::PageSelector& pageSelector()
{
    static PushNotificationsService::PageSelector selector;
    return selector;
}

std::shared_ptr<accounts::Member> defaultAccount() { return core::Askable::askFor(accounts::kAccountsAccountsDef); }

} // namespace

// Hears the end of the pick-up call of a process launched by that push.
class PushNotificationsService::CallWatcher : public sip::SipStateDelegateProtocol {
public:
    void watch(const std::shared_ptr<sip::SipCall>& call)
    {
        std::lock_guard guard(lock);
        // Held weakly, so watching does not keep the call alive. One call is watched at a time,
        // and a later one takes its place.
        watched = call;
    }
    void handleSIPEvent(const QVariantMap& info, int) override
    {
        const auto call = info.value(QStringLiteral("SipCall")).value<sip::SipCallRef>();
        // State 6 is the one taken as the end of a call; other states pass by.
        if (!call || info.value(QStringLiteral("State")).toInt() != 6)
            return;
        {
            std::lock_guard guard(lock);
            // A watched call that no longer exists gives null here and cannot match, since the
            // reported call is known to be set.
            if (call != watched.lock())
                return;
            // Forgetting the call makes its end count once. The lock is released before the
            // notification goes out, so an observer may call back into the watcher.
            watched.reset();
        }
        LOGI("Push call finished: %@", call->remoteSipUri());
        core::NotificationCenter::defaultCenter().postNotificationOnMainThreadWithName(kPushCallHandledNotification);
    }

private:
    std::mutex lock;
    std::weak_ptr<sip::SipCall> watched;
};

PushNotificationsService::PushNotificationsService()
    : watcher(std::make_shared<CallWatcher>())
{
}

PushNotificationsService::~PushNotificationsService()
{
    if (const auto engine = sipEngine())
        engine->removeDelegate(watcher);
}

void PushNotificationsService::bootSetup(const QString&)
{
    // This cannot move into the constructor: shared_from_this needs a shared_ptr that already owns
    // the service.
    core::Askable::registerConstValue(shared_from_this(), connectivity::kPushInst);
}

void PushNotificationsService::setPageSelector(PageSelector selector)
{
    std::lock_guard guard(selectorLock);
    pageSelector() = std::move(selector);
}

void PushNotificationsService::setDelays(double retry, double failureRetry)
{
    // New delays count from the next schedule; a repetition already running keeps the one it was
    // given.
    retryDelay = retry;
    failureDelay = failureRetry;
}

std::shared_ptr<sip::SipCallParking> PushNotificationsService::lastPickUp() const
{
    std::lock_guard guard(lock);
    return pickUp;
}

void PushNotificationsService::registerRemoteToken(const QString& token)
{
    core::Askable::unregisterKey(connectivity::kApnsTokenToSend);
    core::Askable::registerConstValue(token, connectivity::kApnsTokenToSend);
    {
        std::lock_guard guard(lock);
        tokenToSend = token;
        // Token and number change under one lock. If the old token was served under 4, the new one
        // makes it 5, and work still carrying 4 stops at isCurrent.
        ++generation;
    }
    schedule(retryDelay);
}

void PushNotificationsService::schedule(double delay)
{
    const auto repeater = core::Askable::askFor(core::kCommonRep);
    if (!repeater) {
        LOGE("No repeater (\"common.rep\"): the push token is not registered");
        return;
    }
    const std::weak_ptr<PushNotificationsService> weak = weak_from_this();
    std::lock_guard guard(lock);
    // The old repetition is cancelled before its key is overwritten, which keeps at most one
    // waiting.
    if (pendingKey)
        repeater->cancelRepeation(pendingKey);
    // The repetition carries the number it was made for, so it can tell later whether a newer
    // token has taken over.
    const quint64 serving = generation;
    pendingKey = repeater->scheduleToRepeat(
        [weak, serving] {
            const auto self = weak.lock();
            // The result tells the repeater whether to go on, so a destroyed service ends its
            // repetition by returning false.
            return self && self->tryToRegisterToken(serving);
        },
        delay, false);
}

bool PushNotificationsService::tryToRegisterToken()
{
    quint64 serving = 0;
    {
        std::lock_guard guard(lock);
        serving = generation;
    }
    return tryToRegisterToken(serving);
}

bool PushNotificationsService::tryToRegisterToken(quint64 serving)
{
    // A withdrawn repetition whose call had already started leaves the sending to the new one.
    if (!isCurrent(serving))
        return false;
    QString sent;
    {
        std::lock_guard guard(lock);
        // A copy, so that the token sent and the token stored after success are the same even if a
        // new one arrives in between.
        sent = tokenToSend;
    }
    const auto account = defaultAccount();
    // An empty authname falls back to the username. A missing account gives an empty login, so
    // past the next check the account is known to be set.
    const QString login
        = account ? (account->authname().isEmpty() ? account->username() : account->authname()) : QString();
    // True keeps the repetition going, as an account with a login may still turn up.
    if (login.isEmpty())
        return true;
    // False ends the repetition; the next hand-over of a token starts another.
    if (sent.isEmpty()) {
        LOGE("Ups, token expected");
        return false;
    }
    const QString body = webapi::WebApiHelper::buildPostBody(
        {{QStringLiteral("l"), login}, {QStringLiteral("p"), account->password()}, {QStringLiteral("dt"), sent}});
    const QString base
        = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("provisioning.serverEMCD")).toString();
    const QUrl url(core::format(QStringLiteral("%@/pn.ashx"), base));
    // The body holds the account's password, so the address is checked before anything is handed
    // to the network. A refusal also ends the repetition.
    if (!mayCarryPassword(url)) {
        LOGE("APNS register refused: the password would travel unencrypted to %@", url.host());
        return false;
    }
    const std::weak_ptr<PushNotificationsService> weak = weak_from_this();
    // The network manager is made and used on the main thread, while the repeater may call from
    // another.
    onMainThread([weak, url, body, sent, serving] {
        if (const auto self = weak.lock())
            self->postRegistration(url, body, sent, serving);
    });
    // The repetition ends before the answer is known; registrationFinished starts a new one if the
    // request fails.
    return false;
}

void PushNotificationsService::postRegistration(const QUrl& url, const QString& body, const QString& sent,
                                                quint64 serving)
{
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    webapi::WebApiHelper::setupEMCDHeaders(request, true);
    // A redirect to another scheme, host or port is not followed, so the login and password are
    // not sent on to a different server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // After 30 s without any data moving, the request ends with an error and takes the same path
    // as other failures.
    request.setTransferTimeout(30000);
    // The attempt of an earlier token hand-over still waiting for its answer gives way.
    if (inFlight && inFlight->isRunning())
        inFlight->abort();
    QNetworkReply* reply = network->post(request, body.toUtf8());
    inFlight = reply;
    platform::capReply(reply, 64 * 1024);
    const std::weak_ptr<PushNotificationsService> weak = weak_from_this();
    QObject::connect(reply, &QNetworkReply::finished, this, [weak, reply, sent, serving] {
        // deleteLater only marks the reply for deletion, so it can still be read below.
        reply->deleteLater();
        if (const auto service = weak.lock())
            service->registrationFinished(reply, sent, serving);
    });
}

void PushNotificationsService::registrationFinished(QNetworkReply* reply, const QString& sent, quint64 serving)
{
    if (reply->error() != QNetworkReply::NoError) {
        LOGW("APNS register failed: %@", core::loggableText(platform::replyError(reply)));
        // An aborted request arrives here as an error too. When a newer token caused the abort,
        // the old number fails this test and no retry competes with the new request.
        if (isCurrent(serving))
            schedule(failureDelay);
        return;
    }
    const QString text = QString::fromUtf8(reply->readAll());
    LOGI("APNS register response: %@", text);
    // A successful transfer is not enough: the body must be exactly "200" for the token to be
    // stored. Other text is logged and leaves the stored token as it was.
    if (text == QLatin1String("200"))
        platform::UserDefaults::standard().setObject(kLastTokenKey, sent);
}

bool PushNotificationsService::isCurrent(quint64 serving) const
{
    std::lock_guard guard(lock);
    return serving == generation;
}

void PushNotificationsService::onPushRecieved(const QVariantMap& payload)
{
    const auto account = defaultAccount();
    const QString key = PushPayload::locKey(payload);
    if (!account || payload.isEmpty() || key.isEmpty()) {
        LOGI("Push ignored: %@", account ? QStringLiteral("no loc-key") : QStringLiteral("no default account"));
        return;
    }
    // This key means an incoming call and leads to a pick-up; the other keys can only lead to a
    // page.
    if (key == QLatin1String("ic")) {
        placePickUp(payload);
        return;
    }
    const QString page = PushPayload::pageFor(key);
    if (page.isEmpty())
        return;
    PageSelector selector;
    {
        std::lock_guard guard(selectorLock);
        // Copied under the lock and called after its release, so a selector that itself calls
        // setPageSelector does not deadlock.
        selector = pageSelector();
    }
    if (selector)
        selector(page);
    else
        LOGW("No page selector: push page %@ not shown", page);
}

void PushNotificationsService::placePickUp(const QVariantMap& payload)
{
    const auto engine = sipEngine();
    const auto account = defaultAccount();
    if (!engine || !account) {
        LOGE("Incoming-call push without a SIP engine or default account: nothing picked up");
        return;
    }
    auto call = sip::SipCallParking::create(engine.get());
    call->setSipParkingDorvoNumber(PushPayload::text(payload, QStringLiteral("cl")));
    call->setVideo(PushPayload::isVideo(payload));
    // In SIP, the Replaces header names the existing dialog that the new call takes over.
    call->setReplacesHeader(PushPayload::text(payload, QStringLiteral("ci")));
    // The watcher is in place before the call is made, so even a call that fails at once is heard.
    engine->addDelegate(watcher);
    watcher->watch(call);
    {
        std::lock_guard guard(lock);
        // The watcher holds the call weakly; this reference keeps it alive after the queued steps
        // are done, until the next pick-up replaces it.
        pickUp = call;
    }
    // The accounts reach the engine on "SipCoreThread" in order: behind them, a launch push finds
    // the account it was pushed for; the call is then placed from here.
    QMetaObject::invokeMethod(
        engine->sipCoreThread()->context(),
        [call, account] {
            const QVariant index = core::Transform::transform(account->uid(), sip::kSipCoreUidPjindex);
            // The call goes to the fixed pick-up number; the parked number from "cl" travels
            // separately in the call object.
            const QString remote = core::Transform::transform(kPickUpNumber, sip::kSipCoreUrlFull).toString();
            const QString own = core::Transform::transform(core::ref(account), sip::kSipCoreUrlFull).toString();
            // An account without an index gives -1. toInt() alone would turn the missing value
            // into 0, which can be the index of a real account.
            onMainThread([call, remote, own, accId = index.isValid() ? index.toInt() : -1] {
                call->setRemoteSipUri(remote);
                call->setMySipUri(own);
                // The addresses and the account index have to be set before makeCall, which starts
                // the call from them.
                call->setAccId(accId);
                LOGI("Picking up parked call %@ at %@", call->sipParkingDorvoNumber(), remote);
                call->makeCall(nullptr);
            });
        },
        Qt::QueuedConnection);
}

} // namespace connectivity

/*
 * Drives one request object per account and turns each answer into a state kept in the account
 * itself. addAccount makes the object and registers; the answer arrives in requestResult, which
 * follows a successful registration with the contact list, and the answer to that import comes
 * through requestResult again. An answer of no internet leaves a pending state, which
 * reachabilityChanged looks for when it walks the accounts to repeat requests. A shared_ptr must
 * own the handler before these calls, because the accounts manager, the request objects and the
 * link observer are all given references derived from this.
 */
#include "connectivity/AlwaysOnCaseHandler.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnConnectorProtocol.h"
#include "connectivity/AlwaysOnSettings.h"
#include "connectivity/EngineAccess.h"
#include "connectivity/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "platform/NetworkReachability.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SipAccount.h"

#include <QCoreApplication>

namespace connectivity {

namespace {

const QString kCaseKey = QStringLiteral("alwaysOnCase");
const QString kHashKey = QStringLiteral("aon_hash_contacts");

// Both the request table and the stored hash map use this text form, so uid 7 is "7" in each;
// QVariantMap takes only string keys.
QString uidKey(int uid) { return QString::number(uid); }

// An account that has no stored case reads as 0, which is NotRegistered.
int caseOf(const accounts::Member& account) { return account.valueForKey(kCaseKey).toInt(); }

bool internetReachable() { return platform::NetworkReachability::linkState().reachable; }

} // namespace

AlwaysOnCaseHandler::AlwaysOnCaseHandler(const std::shared_ptr<accounts::MembersManager>& manager)
    : membersManager(manager)
{
}

AlwaysOnCaseHandler::~AlwaysOnCaseHandler() { stopObservingReachability(); }

// The manager is held weakly; once that reference has expired, the shared instance is looked up
// instead. The result can still be null, so callers check it.
std::shared_ptr<accounts::MembersManager> AlwaysOnCaseHandler::manager() const
{
    if (const auto held = membersManager.lock())
        return held;
    return core::Askable::askFor(accounts::kAccountsMgrInstance);
}

std::shared_ptr<AlwaysOnRequests> AlwaysOnCaseHandler::requestsFor(int uid) const
{
    return accountRequests.value(uidKey(uid));
}

void AlwaysOnCaseHandler::setDeviceToken(const QString& token)
{
    // An empty or repeated token changes nothing, which avoids registering every account again for
    // no reason.
    if (token.isEmpty() || token == token_)
        return;
    // Kept even while the mode is off, since a later registration reads it from here.
    token_ = token;
    if (AlwaysOnSettings::alwaysOnMode())
        registerAllAccounts();
}

void AlwaysOnCaseHandler::applySettings()
{
    const auto accounts = manager();
    if (!accounts) {
        LOGE("AlwaysOn: no accounts manager");
        return;
    }
    if (AlwaysOnSettings::alwaysOnMode()) {
        accounts->addDelegate(shared_from_this());
        listening = true;
    } else {
        // The handler leaves the manager's delegates before it unregisters, and the request
        // objects stay in the table for the next time the mode is turned on.
        accounts->removeDelegate(shared_from_this());
        listening = false;
        unregisterAllAccounts();
    }
}

void AlwaysOnCaseHandler::registerAllAccounts()
{
    if (const auto accounts = manager())
        for (const auto& account : accounts->allAccounts())
            registerAccount(account);
}

void AlwaysOnCaseHandler::unregisterAllAccounts()
{
    if (const auto accounts = manager())
        for (const auto& account : accounts->allAccounts())
            unregisterAccount(account);
}

// With the mode on, this sends a request, and an account that never went through addAccount is
// passed over. With the mode off nothing is sent: a delegate that takes the call sees the case
// reset to NotRegistered and gets a result of false.
void AlwaysOnCaseHandler::registerAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (!account)
        return;
    if (AlwaysOnSettings::alwaysOnMode()) {
        const auto requests = requestsFor(account->uid());
        if (!requests)
            return;
        const std::weak_ptr<AlwaysOnCaseHandler> weak = weak_from_this();
        // The token is read when the lambda runs, so a token that changed in the meantime is the
        // one sent. The weak reference keeps a queued call from prolonging the handler's life; the
        // request object and the account are held until it has run.
        onMainThread([weak, requests, account] {
            if (const auto self = weak.lock())
                requests->alwaysOnRegisterAccount(account, self->token_);
        });
        return;
    }
    const auto delegate = delegate_.lock();
    if (delegate && delegate->answersRegisterForAccount()) {
        account->setValueForKey(NotRegistered, kCaseKey);
        delegate->registerForAccount(account, false);
    }
}

void AlwaysOnCaseHandler::unregisterAccount(const std::shared_ptr<accounts::Member>& account)
{
    const auto requests = account ? requestsFor(account->uid()) : nullptr;
    if (requests)
        onMainThread([requests] { requests->alwaysOnUnregister(); });
}

void AlwaysOnCaseHandler::addAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (!account)
        return;
    const QString key = uidKey(account->uid());
    if (!accountRequests.contains(key)) {
        // The last reference may be dropped on another thread, so deleteLater leaves the deletion
        // to the event loop of the thread the object lives in.
        auto requests
            = std::shared_ptr<AlwaysOnRequests>(new AlwaysOnRequests, [](AlwaysOnRequests* r) { r->deleteLater(); });
        // A QObject can only be pushed to another thread from the one it lives in, so the move is
        // made here, right after creation.
        if (QCoreApplication* app = QCoreApplication::instance(); app && requests->thread() != app->thread())
            requests->moveToThread(app->thread());
        requests->setDelegate(weak_from_this());
        accountRequests.insert(key, requests);
    }
    // Runs for a known uid too: adding the same account twice reuses its request object but
    // registers again.
    registerAccount(account);
}

void AlwaysOnCaseHandler::removeAccountWithUID(int uid)
{
    // The table entry stays, so adding the same uid later finds the same request object.
    if (const auto requests = requestsFor(uid))
        onMainThread([requests] { requests->alwaysOnUnregister(); });
}

QString AlwaysOnCaseHandler::acceptedHash(int uid)
{
    // The setting is one map from uid to hash, for example {"7": "a1"}. A missing setting, another
    // type or an unknown uid gives an empty string.
    const QVariant stored = platform::UserDefaults::standard().object(kHashKey);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap().value(uidKey(uid)).toString() : QString();
}

void AlwaysOnCaseHandler::sendAddressBook(const QVariantList& contacts, const QString& hashCode,
                                          const std::shared_ptr<accounts::Member>& account)
{
    if (!AlwaysOnSettings::alwaysOnMode() || !account)
        return;
    // Each account's server record needs the list once, whatever another account sent.
    if (acceptedHash(account->uid()) == hashCode)
        return;
    const auto requests = requestsFor(account->uid());
    if (!requests)
        return;
    // Noted before the request goes out, because requestResult takes the hash from here. If "a1"
    // is sent for uid 7 and accepted, "a1" is stored under "7", and the next call with "a1" stops
    // at the comparison above.
    abHashCode.insert(account->uid(), hashCode);
    onMainThread([requests, contacts] { requests->alwaysOnSendAddressBook(contacts); });
}

void AlwaysOnCaseHandler::sendAddressBookForAllAccounts()
{
    const auto exporter = exporter_.lock();
    const auto accounts = manager();
    if (!exporter || !accounts)
        return;
    for (const auto& account : accounts->allAccounts())
        sendAddressBook(exporter->getContactsArray(), exporter->getHash(), account);
}

void AlwaysOnCaseHandler::requestResult(int code, int method, const std::shared_ptr<accounts::Member>& account)
{
    // Whatever no branch below matches stays Error, so a failed contact import moves even a
    // Registered account to Error, including when the cause was no internet.
    int next = Error;
    bool reachabilityStep = false;
    if (code == 0 && method == AlwaysOnRequests::Unregister) {
        next = NotRegistered;
    } else if (code == 0 && method == AlwaysOnRequests::Register) {
        next = Registered;
        if (const auto exporter = exporter_.lock())
            sendAddressBook(exporter->getContactsArray(), exporter->getHash(), account);
    } else if (code == 0 && method == AlwaysOnRequests::ImportContacts) {
        next = Registered;
        if (account && abHashCode.contains(account->uid())) {
            auto& defaults = platform::UserDefaults::standard();
            const QVariant stored = defaults.object(kHashKey);
            // The whole map is read, changed in one entry and written back, which preserves the
            // other accounts' hashes.
            QVariantMap hashes = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
            hashes.insert(uidKey(account->uid()), abHashCode.value(account->uid()));
            defaults.setObject(kHashKey, hashes);
        }
    } else if (code == AlwaysOnRequests::kNoInternet && method == AlwaysOnRequests::Unregister) {
        next = UnregistrationPending;
        reachabilityStep = true;
    } else if (code == AlwaysOnRequests::kNoInternet && method == AlwaysOnRequests::Register) {
        next = RegistrationPending;
        reachabilityStep = true;
    }
    // This runs before the new case is stored, so a walk started here still sees the account's
    // earlier case.
    if (reachabilityStep) {
        if (internetReachable())
            reachabilityChanged();
        else
            observeReachability();
    }
    // Stored ahead of the delegate calls and the save, so both find the new case.
    if (account)
        account->setValueForKey(next, kCaseKey);
    const auto delegate = delegate_.lock();
    if (method == AlwaysOnRequests::Register && delegate && delegate->answersRegisterForAccount())
        delegate->registerForAccount(account, code == 0);
    const auto accounts = manager();
    // An answer can arrive after the account was removed or replaced under its uid; only the very
    // object the manager still holds is saved.
    if (account && accounts && accounts->accountByUID(account->uid()) == account)
        accounts->serializeAccountWithAllSerializers(account->uid());
    if (delegate)
        delegate->stateUpdateForAccount(account);
}

void AlwaysOnCaseHandler::observeReachability()
{
    // A nonzero id means an observer is already in place, so several accounts failing together
    // share one.
    if (reachabilityObserver)
        return;
    const std::weak_ptr<AlwaysOnCaseHandler> weak = weak_from_this();
    reachabilityObserver = platform::NetworkReachability::addObserver([weak](platform::NetworkReachability&) {
        if (const auto self = weak.lock())
            onMainThread([self] { self->reachabilityChanged(); });
    });
    if (!monitor) {
        monitor = std::make_unique<platform::NetworkReachability>(QStringLiteral("0.0.0.0"), 0);
        monitor->startNotifier();
    }
}

void AlwaysOnCaseHandler::stopObservingReachability()
{
    if (reachabilityObserver)
        platform::NetworkReachability::removeObserver(reachabilityObserver);
    reachabilityObserver = 0;
    if (monitor)
        monitor->stopNotifier();
}

void AlwaysOnCaseHandler::reachabilityChanged()
{
    // While the link is still down the observer stays, waiting for the next change.
    if (!internetReachable())
        return;
    // Done before the retries, as stopping afterwards could take away an observer that one of them
    // had just added.
    stopObservingReachability();
    const auto accounts = manager();
    if (!accounts)
        return;
    for (const auto& account : accounts->allAccounts()) {
        const int current = caseOf(*account);
        if (current == RegistrationPending) {
            registerAccount(account);
        } else if (current == UnregistrationPending) {
            unregisterAccount(account);
            break;
        }
    }
}

// Either pointer may be null when the caller does not want that value. The second status is set to
// -1 first, so it holds on each early return, and it changes only if the uid leads to an index,
// the index to a SIP account, and that account is registered.
void AlwaysOnCaseHandler::describe(const accounts::Member& account, int* aoStatus, int* sipSubStatus) const
{
    if (aoStatus)
        *aoStatus = caseOf(account);
    if (!sipSubStatus)
        return;
    *sipSubStatus = -1;
    const QVariant index = core::Transform::transform(account.uid(), connectivity::kSipCoreUidSubpjindex);
    if (!index.isValid())
        return;
    const auto sub = core::as<sip::SipAccount>(core::Transform::transform(index, sip::kSipCorePjindexSipAccount));
    if (sub && sub->registered())
        *sipSubStatus = sub->lastStatusArrived();
}

} // namespace connectivity

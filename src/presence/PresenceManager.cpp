/*
 * Connects accounts, their presence handlers, the stack and the listeners. Each account with
 * presence on has one entry in a single map, stored under its uid and, once known, under its stack
 * index: user requests find the handler by uid, stack events by index. Handlers report back
 * through the manager, which passes their news on to the listeners. handlersLock guards the map,
 * the remembered registrations and the swapping of a handler, and is released before a handler or
 * the environment is called. A new handler gets its hub and configuration before it enters the
 * map, then its registration state, and is activated last.
 */
#include "presence/PresenceManager.h"

#include "accounts/Member.h"
#include "core/Log.h"
#include "presence/AbstractPresenceHandler.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHandlerProtocol.h"
#include "presence/PresenceStackPort.h"
#include "presence/PresenceStatus.h"
#include "presence/SipPresenceHandler.h"

#include <QCoreApplication>
#include <QThread>

namespace presence {

namespace {

// The prefixes keep both kinds of key apart in one map: uid 3 is "u3", stack index 3 is "i3".
QString uidKey(int uid) { return QStringLiteral("u%1").arg(uid); }
QString indexKey(int index) { return QStringLiteral("i%1").arg(index); }

QString accountAddress(const accounts::MemberProtocol& account)
{
    return bareAddress(account.username() + QLatin1Char('@') + account.domain());
}

// A contact saved as a bare user name ("carol", "sip:carol") is a user of the account's own
// domain, as the dial pad treats it.
QString bareAddressFor(const QString& address, const accounts::MemberProtocol& account)
{
    const QString bare = bareAddress(address);
    // An empty result means the text was not a full address, so it is tried as a user name below.
    if (!bare.isEmpty())
        return bare;
    QString user = address.trimmed();
    if (user.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        user.remove(0, 4);
    // Only "sip:" was stripped, so "sips:carol" still holds a colon and gives an empty result, as
    // does anything with an at sign. Without this check the account's domain would be glued onto a
    // malformed address.
    if (user.isEmpty() || user.contains(QLatin1Char('@')) || user.contains(QLatin1Char(':'))
        || account.domain().isEmpty())
        return {};
    return bareAddress(QStringLiteral("sip:") + user + QLatin1Char('@') + account.domain());
}

} // namespace

PresenceManager::PresenceManager()
{
    // Mode 1 is the one mode served from the start; accounts with a mode that has no factory get
    // no handler.
    handlerFactories[1] = [] { return std::make_shared<SipPresenceHandler>(); };
}

PresenceManager::~PresenceManager() = default;

void PresenceManager::setEnvironment(Environment environment) { env = std::move(environment); }
void PresenceManager::setStackPort(std::shared_ptr<PresenceStackPort> p) { port = std::move(p); }
// Affects handlers built from now on. A running one stays until its account is reloaded, and an
// empty factory counts as none.
void PresenceManager::setHandlerFactory(int mode, HandlerFactory factory) { handlerFactories[mode] = factory; }
int PresenceManager::defaultMode() const { return defaultMode_; }
void PresenceManager::setDefaultMode(int mode) { defaultMode_ = mode; }

std::shared_ptr<PresenceHandlerProtocol> PresenceManager::handlerForAccount(int uid) const
{
    // The returned pointer shares ownership, so the handler outlives the lock even if the entry is
    // removed meanwhile.
    QMutexLocker locker(&handlersLock);
    const auto entry = handlers.value(uidKey(uid));
    return entry ? entry->handler : nullptr;
}

// The stack index an account has now; a reloaded account gets its new one on first use.
int PresenceManager::stackIndexOf(int uid) const
{
    std::shared_ptr<Entry> entry;
    {
        QMutexLocker locker(&handlersLock);
        entry = handlers.value(uidKey(uid));
        if (entry && entry->index >= 0)
            return entry->index;
    }
    const int index = env.stackIndexOf ? env.stackIndexOf(uid) : -1;
    // Binding the fresh index lets later stack events find the entry directly. For a uid without
    // an entry the index is returned but not remembered.
    if (entry && index >= 0)
        bindIndex(entry, index);
    return index;
}

void PresenceManager::bindIndex(const std::shared_ptr<Entry>& entry, int index) const
{
    QMutexLocker locker(&handlersLock);
    // The old index may already belong to another account, so its key goes only if it still points
    // to this entry.
    if (entry->index >= 0 && handlers.value(indexKey(entry->index)) == entry)
        handlers.remove(indexKey(entry->index));
    entry->index = index;
    // Replaces whatever entry held this index before, which is why removals compare the entry
    // first.
    handlers.insert(indexKey(index), entry);
}

std::shared_ptr<PresenceManager::Entry> PresenceManager::entryForIndex(int index) const
{
    // Entries without an index are collected under the lock and resolved after it, because the
    // environment is asked about each of them.
    QList<std::shared_ptr<Entry>> unbound;
    {
        QMutexLocker locker(&handlersLock);
        if (auto entry = handlers.value(indexKey(index)))
            return entry;
        for (const auto& entry : handlers)
            if (entry->index < 0 && !unbound.contains(entry))
                unbound << entry;
    }
    for (const auto& entry : unbound)
        if (env.stackIndexOf && env.stackIndexOf(entry->uid) == index) {
            // An event can arrive before anyone asked for the account's index; binding here spares
            // the search next time.
            bindIndex(entry, index);
            return entry;
        }
    return nullptr;
}

PresenceManager::HandlerFactory PresenceManager::factoryFor(const accounts::MemberProtocol& account, int* mode) const
{
    *mode = presenceTypeOf(&account);
    const auto it = handlerFactories.find(*mode);
    // An empty function tells the caller that nothing serves this mode, as normally happens for 0,
    // presence off.
    return it == handlerFactories.end() ? HandlerFactory() : it->second;
}

// Gives the handler mode, with 0 for presence off or no account.
int PresenceManager::presenceTypeOf(const accounts::MemberProtocol* account) const
{
    if (!account)
        return 0;
    const QVariant enabled = account->valueForKey(QStringLiteral("enablePresence"));
    bool isNumber = false;
    // Only a non-text value that converts to 1 switches presence on: the number 1 or true does,
    // the text "1" does not.
    if (enabled.toInt(&isNumber) != 1 || !isNumber || enabled.typeId() == QMetaType::QString)
        return 0;
    const QVariant mode = account->valueForKey(QStringLiteral("presenceMode"));
    if (mode.typeId() == QMetaType::QString) {
        const QString text = mode.toString().trimmed();
        // Text is accepted for the mode: " 2 " gives 2, blank text the default, and text that is
        // no number gives 0, the same as presence off.
        return text.isEmpty() ? defaultMode_ : text.toInt();
    }
    return mode.isValid() && !mode.isNull() ? mode.toInt() : defaultMode_;
}

// No value means the argument is not a member at all, which differs from 0, a member with presence
// off.
std::optional<int> PresenceManager::presenceTypeForAccount(const QVariant& account) const
{
    const auto member = core::as<accounts::Member>(account);
    if (!member)
        return std::nullopt;
    return presenceTypeOf(member.get());
}

void PresenceManager::addAccount(const std::shared_ptr<accounts::Member>& account) { addMember(account); }

void PresenceManager::addMember(const std::shared_ptr<accounts::MemberProtocol>& account)
{
    if (!account)
        return;
    int mode = 0;
    const HandlerFactory factory = factoryFor(*account, &mode);
    if (!factory) {
        LOGI("No presence handler created for new account with uid:%d (%@@%@)", account->uid(), account->username(),
             account->domain());
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->uid = account->uid();
    // May be -1 when the stack does not have the account yet; the entry is then stored by uid
    // alone and bound to its index on a later lookup.
    entry->index = env.stackIndexOf ? env.stackIndexOf(entry->uid) : -1;
    entry->handler = factory();
    entry->handler->setListenerHub(this);
    // Configured before any stack event can find it.
    entry->handler->configureWith(account.get(), presenceAccountFor(accountAddress(*account)));
    {
        QMutexLocker locker(&handlersLock);
        handlers.insert(uidKey(entry->uid), entry);
        if (entry->index >= 0)
            handlers.insert(indexKey(entry->index), entry);
    }
    LOGI("Using %@ presence handler for account with uid:%d (%@@%@) -> pjIndex:%d", entry->handler->className(),
         entry->uid, account->username(), account->domain(), entry->index);
    startNew(entry);
}

void PresenceManager::configureNew(const std::shared_ptr<Entry>& entry, const accounts::MemberProtocol& account,
                                   const std::shared_ptr<PresenceAccount>& record)
{
    // A null record leaves the handler's present one in place.
    entry->handler->configureWith(&account, record);
    startNew(entry);
}

void PresenceManager::startNew(const std::shared_ptr<Entry>& entry)
{
    bool registered = false;
    // accountOnline is indexed directly, so only 0 to 255 may be looked up; otherwise the account
    // counts as unregistered.
    if (const int index = stackIndexOf(entry->uid); index >= 0 && index < 256) {
        QMutexLocker locker(&handlersLock);
        // The registration may have been reported before this handler existed, and updateState
        // does not repeat an unchanged state, so it is read from memory here.
        registered = accountOnline[index];
    }
    entry->handler->setRegisteredState(registered);
    if (env.accountEnabled && env.accountEnabled(entry->uid))
        entry->handler->activate();
    onAccountPresenceStateChange(entry->uid);
}

void PresenceManager::removeEntry(int uid)
{
    LOGI("removeHanderWithUID:%d", uid);
    QMutexLocker locker(&handlersLock);
    // An unknown uid yields a null entry, so removing twice does nothing.
    const auto entry = handlers.take(uidKey(uid));
    if (entry && entry->index >= 0 && handlers.value(indexKey(entry->index)) == entry)
        handlers.remove(indexKey(entry->index));
}

void PresenceManager::removeAccountWithUID(int uid)
{
    // Cleanup runs while the entry is still in the map, so the handler's calls back to
    // stackIndexOf can still use its bound index.
    if (const auto handler = handlerForAccount(uid))
        handler->cleanupOnAccountRemove();
    removeEntry(uid);
}

void PresenceManager::accountEnabledChanged(int uid, bool enabled)
{
    if (const auto handler = handlerForAccount(uid)) {
        // The entry and its record stay in both cases, so enabling again resumes with the same
        // handler.
        enabled ? handler->activate() : handler->deactivate();
        onAccountPresenceStateChange(uid);
    }
}

// Forgets the old stack index first, then keeps, replaces, adds or removes the handler according
// to the account's present settings.
void PresenceManager::accountReloadedWithUID(int uid)
{
    std::shared_ptr<Entry> entry;
    {
        QMutexLocker locker(&handlersLock);
        entry = handlers.value(uidKey(uid));
        if (entry && entry->index >= 0) {
            if (handlers.value(indexKey(entry->index)) == entry)
                handlers.remove(indexKey(entry->index));
            // With -1 stored, stackIndexOf asks the environment again instead of returning the
            // index from before the reload.
            entry->index = -1;
        }
    }
    const auto account = env.accountByUid ? env.accountByUid(uid) : nullptr;
    if (!account) {
        if (entry)
            removeEntry(uid);
        return;
    }
    int mode = 0;
    const HandlerFactory factory = factoryFor(*account, &mode);
    // The account had no handler until now, for instance because presence was off; addMember looks
    // up the mode itself.
    if (!entry) {
        addMember(account);
        return;
    }
    std::shared_ptr<PresenceHandlerProtocol> current;
    {
        // Another reload may be swapping the handler, so the pointer is copied under the lock.
        QMutexLocker locker(&handlersLock);
        current = entry->handler;
    }
    // Built even if it is then dropped: its className is what tells whether the kind of handler
    // changed.
    const auto replacement = factory ? factory() : nullptr;
    if (replacement && replacement->className() == current->className()) {
        // The same kind stays; it learns its new stack index and registration afresh.
        configureNew(entry, *account, nullptr);
        return;
    }
    // The record passes to the replacement, so accepted and denied watchers and the last status
    // survive a change of mode.
    const auto kept = current->presenceAccount();
    current->deactivate();
    // The new mode has no handler, for instance because presence was switched off: the old one is
    // already deactivated and the entry goes.
    if (!replacement) {
        removeEntry(uid);
        return;
    }
    replacement->setListenerHub(this);
    replacement->configureWith(account.get(), kept ? kept : presenceAccountFor(accountAddress(*account)));
    {
        QMutexLocker locker(&handlersLock);
        // Swapping inside the entry keeps both map keys valid; the old handler lives on while a
        // running call holds it.
        entry->handler = replacement;
    }
    LOGI("configure presence handler accUID: %d", uid);
    startNew(entry);
}

void PresenceManager::updateState(const QString& state, const QString& category, const QVariantMap& userData)
{
    (void)category;
    // A missing acc_id would convert to 0, which is a valid index, and would change the wrong
    // account.
    if (userData.isEmpty() || !userData.contains(QStringLiteral("acc_id")))
        return;
    const int index = userData.value(QStringLiteral("acc_id")).toInt();
    if (index < 0 || index >= 256)
        return;
    bool registered = false;
    // Only these two states change the registration; others, such as steps in between, leave it as
    // it was.
    if (state == QLatin1String("AccountStateOffline"))
        registered = false;
    else if (state == QLatin1String("AccountStateRegisteredOnlyOneTime"))
        registered = true;
    else
        return;
    {
        QMutexLocker locker(&handlersLock);
        // A repeated state ends here, so handlers and listeners hear of changes only.
        if (accountOnline[index] == registered)
            return;
        // Remembered even when no handler has this index yet; startNew reads it later.
        accountOnline[index] = registered;
    }
    // The handler learns the state before the listeners do, so a listener that then calls
    // obtainStatus gets an answer based on it.
    if (const auto handler = handlerForIndex(index))
        handler->setRegisteredState(registered);
    if (const auto entry = entryForIndex(index))
        onAccountPresenceStateChange(entry->uid);
}

// A reload may replace the entry's handler meanwhile: the one taken here stays alive for the call.
std::shared_ptr<PresenceHandlerProtocol> PresenceManager::handlerForIndex(int index) const
{
    const auto entry = entryForIndex(index);
    if (!entry)
        return nullptr;
    QMutexLocker locker(&handlersLock);
    return entry->handler;
}

void PresenceManager::buddyChange(const QString& address, int status, const QString& note, int stackIndex)
{
    // NOTIFYs arrive on the stack's, the port's and the own parser's threads: handled one at a
    // time on the manager's thread, where listeners hear them, a contact's stored presence is
    // always the one its screens heard last.
    if (QCoreApplication::instance() && QThread::currentThread() != thread()) {
        // The arguments are copied into the queued call, which enters this function again on the
        // manager's thread and passes the check. Without an application object the change is
        // handled at once on the calling thread.
        QMetaObject::invokeMethod(
            this, [this, address, status, note, stackIndex] { buddyChange(address, status, note, stackIndex); },
            Qt::QueuedConnection);
        return;
    }
    // Looked up after the change of thread, so a handler swapped in by a reload meanwhile gets the
    // event. A change for an index without a handler is dropped.
    if (const auto handler = handlerForIndex(stackIndex))
        handler->buddyChange(address, status, note);
}

// Unlike buddyChange this stays on the calling thread, so handlers must expect it on one of the
// stack's threads.
void PresenceManager::subscriptionFor(const QString& watcher, int subscription, int stackIndex)
{
    if (const auto handler = handlerForIndex(stackIndex))
        handler->handleSubscriptionFrom(watcher, subscription);
}

// One record per address, so accounts with the same address share it instead of each writing its
// own version of the same file.
std::shared_ptr<PresenceAccount> PresenceManager::presenceAccountFor(const QString& address)
{
    QMutexLocker locker(&presenceAccountsLock);
    auto& record = presenceAccounts[address];
    // Loading happens under the lock, so two simultaneous callers cannot create two records.
    if (!record)
        record = PresenceAccount::initWithSipUri(address);
    return record;
}

void PresenceManager::publishStatus(int status, const QString& note, const accounts::MemberProtocol* account)
{
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->publishStatus(status, note);
}

void PresenceManager::requestSubscription(const QString& address, const accounts::MemberProtocol* account)
{
    // An address that cannot be completed reaches the handler as an empty string. The other
    // requests below resolve addresses the same way, and without an account or handler they do
    // nothing.
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->requestSubscriptionFor(bareAddressFor(address, *account));
}

void PresenceManager::resignSubscription(const QString& address, const accounts::MemberProtocol* account)
{
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->resignSubscriptionFor(bareAddressFor(address, *account));
}

void PresenceManager::allowMyStatusFor(const QString& address, const accounts::MemberProtocol* account)
{
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->allowMyStatusFor(bareAddressFor(address, *account));
}

void PresenceManager::denyMyStatusFor(const QString& address, const accounts::MemberProtocol* account)
{
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->denyMyStatusFor(bareAddressFor(address, *account));
}

QVariantMap PresenceManager::subscriptionsFor(const accounts::MemberProtocol* account) const
{
    const auto handler = account ? handlerForAccount(account->uid()) : nullptr;
    return handler ? handler->subscriptiorsList() : QVariantMap();
}

void PresenceManager::removeSubscriptionInfo(const QString& address, const accounts::MemberProtocol* account)
{
    if (const auto handler = account ? handlerForAccount(account->uid()) : nullptr)
        handler->removeSubscriptionData(bareAddressFor(address, *account));
}

QVariant PresenceManager::requestHelperObject(const QVariant& argument, const accounts::MemberProtocol* account)
{
    const auto handler = account ? handlerForAccount(account->uid()) : nullptr;
    return handler ? handler->requestHelperObject(argument) : QVariant();
}

// A non-empty address asks the handler about that contact; an empty one reads the account's own
// status from its record. False means no answer, and the out values are then not written on the
// own-status path.
bool PresenceManager::obtainStatus(int* status, QString* note, const QString& address,
                                   const accounts::MemberProtocol* account) const
{
    const auto handler = account ? handlerForAccount(account->uid()) : nullptr;
    if (!handler)
        return false;
    if (!address.isEmpty())
        return handler->obtainStatus(status, note, bareAddressFor(address, *account));
    const auto record = handler->presenceAccount();
    if (!record)
        return false;
    qint64 last = record->lastStatus();
    // Before any choice a registered account publishes "online": its own header says the same.
    const auto* base = dynamic_cast<const AbstractPresenceHandler*>(handler.get());
    // The flags must be exactly registered and active; any further flag leaves the stored value as
    // it is. Handlers of another base class skip this step.
    if (last == PresenceNotPublished && base
        && base->ctrlFlags() == (AbstractPresenceHandler::kRegistered | AbstractPresenceHandler::kActive))
        last = PresenceOnline;
    // 0, which a new record starts with, and 6 are both reported as 3; other values pass through,
    // so 4 stays 4. The replacement by PresenceOnline has to come before this.
    if (status)
        *status = (last == 0 || last == 6) ? 3 : int(last);
    if (note)
        *note = record->lastTextualStatus();
    return true;
}

void PresenceManager::addListener(const std::shared_ptr<PresenceListener>& listener)
{
    if (!listener)
        return;
    QMutexLocker locker(&listenersLock);
    // A listener added twice would hear each event twice. The list holds weak pointers, so it does
    // not keep listeners alive.
    for (const auto& weak : listeners)
        if (weak.lock() == listener)
            return;
    listeners.append(listener);
}

void PresenceManager::removeListener(const std::shared_ptr<PresenceListener>& listener)
{
    QMutexLocker locker(&listenersLock);
    listeners.removeIf([&](const std::weak_ptr<PresenceListener>& weak) {
        const auto held = weak.lock();
        // Entries whose listener is already gone are cleared out along with the one asked for.
        return !held || held == listener;
    });
}

// Calls every listener still alive, at once or queued to the main thread.
void PresenceManager::deliver(std::function<void(PresenceListener&)> call, bool onMainThread)
{
    QList<std::weak_ptr<PresenceListener>> copy;
    {
        QMutexLocker locker(&listenersLock);
        // The calls work on a copy without the lock, so a listener may add or remove listeners
        // from its callback. One removed after the copy was made can still get this event.
        copy = listeners;
    }
    const auto run = [copy, call] {
        for (const auto& weak : copy)
            if (const auto listener = weak.lock())
                call(*listener);
    };
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread the listeners are called before this returns; from another thread they
    // run later from the event loop, and those destroyed by then are skipped.
    if (!onMainThread || !app || QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
}

void PresenceManager::onPresenceChange(const QString& address, int status, const QString& note, int accountUid)
{
    // The arguments are captured by value because a queued call runs after this function has
    // returned.
    deliver([=](PresenceListener& l) { l.onPresenceChange(address, status, note, accountUid); }, true);
}

void PresenceManager::onAccountPresenceStateChange(int accountUid)
{
    deliver([=](PresenceListener& l) { l.onAccountPresenceStateChange(accountUid); }, true);
}

void PresenceManager::onPresenceSubscriptionRequest(const QString& watcher, int accountUid)
{
    deliver([=](PresenceListener& l) { l.onPresenceSubscriptionRequest(watcher, accountUid); }, true);
}

void PresenceManager::onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int accountUid)
{
    // False keeps the call on the thread where the decision was made, so listeners must not assume
    // the main thread here.
    deliver([=](PresenceListener& l) { l.onPresenceSubscriptionChange(watcher, willTrackUs, accountUid); }, false);
}

} // namespace presence

// The accounts manager's follower of the engine's registration states.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/Transform.h"

namespace accounts {

// The engine is looked up at the moment of this call, so it has to be registered by then; nothing
// here tries again later. An object that is registered but is no AccountStatesSource counts as no
// engine.
void MembersManager::registerToInfoCenter()
{
    const auto source
        = std::dynamic_pointer_cast<AccountStatesSource>(core::Askable::askFor(accounts::kSipManagerInstance));
    // weak_from_this() gives null for a manager that no shared pointer holds, where
    // shared_from_this() would throw.
    const auto self = weak_from_this().lock();
    if (!source || !self) {
        LOGE("registerToInfoCenter: no SIP engine to follow; account states stay unknown");
        return;
    }
    source->addAccountStatesListener(self);
}

// May be called on any thread. The arguments are copied into a queued call, so even on the main
// thread the record changes only after this returns.
void MembersManager::accountStateChanged(const QString& state, const QString& category, const QVariantMap& userData)
{
    // The records belong to the main thread.
    QMetaObject::invokeMethod(
        this,
        [weak = weak_from_this(), state, category, userData] {
            if (const auto self = weak.lock())
                std::static_pointer_cast<MembersManager>(self)->updateState(state, category, userData);
        },
        Qt::QueuedConnection);
}

// The record is written first and the event's code and reason are then read back from it, so
// listeners hear what is stored.
void MembersManager::updateState(const QString& state, const QString&, const QVariantMap& userData)
{
    const QVariant index = userData.value(QStringLiteral("acc_id"));
    if (!index.isValid())
        return;
    // The engine's own account index is turned into our uid. One that leads to no account, such as
    // one removed while the state was queued, is ignored.
    const int uid = core::Transform::transform(index, accounts::kSipCorePjindexUid).toInt();
    const std::shared_ptr<Member> account = accountByUID(uid);
    if (!account)
        return;
    core::AccountStateEvent event;
    event.uid = uid;
    // Any state not named here, an unknown one included, counts as not registered.
    event.state = state == QLatin1String("AccountStateRegistered")
            || state == QLatin1String("AccountStateRegisteredOnlyOneTime")
        ? core::RegistrationState::Registered
        : state == QLatin1String("AccountStateConnecting") ? core::RegistrationState::Registering
                                                           : core::RegistrationState::NotRegistered;
    account->setValueForKey(event.statusText(), QStringLiteral("account_sip_status"));
    if (userData.contains(QStringLiteral("statusDescription")))
        account->setValueForKey(userData.value(QStringLiteral("statusDescription")),
                                QStringLiteral("account_sip_status_description"));
    // With 403 stored, a connecting state without "statusCode" is told as Registering with code
    // 403.
    if (userData.contains(QStringLiteral("statusCode")))
        account->setValueForKey(userData.value(QStringLiteral("statusCode")),
                                QStringLiteral("account_sip_status_code"));
    // What the account holds now, a state without a code keeping the last answer's.
    event.code = account->valueForKey(QStringLiteral("account_sip_status_code")).toInt();
    event.reason = account->valueForKey(QStringLiteral("account_sip_status_description")).toString();
    lastStates.insert(uid, event);
    tellAccountState(event);
}

void MembersManager::addAccountStateListener(const std::shared_ptr<core::AccountStateListener>& listener,
                                             QObject* receiver)
{
    if (!listener || !receiver)
        return;
    std::lock_guard lock(stateListenersLock);
    // Adding a listener twice makes it hear each state twice.
    stateListeners.push_back(StateListener{listener, receiver, core::postContextFor(receiver)});
}

void MembersManager::removeAccountStateListener(const core::AccountStateListener* listener)
{
    std::lock_guard lock(stateListenersLock);
    // Listeners whose receivers went away go with it.
    std::erase_if(stateListeners, [listener](const StateListener& entry) {
        return entry.listener.get() == listener || !entry.receiver;
    });
}

void MembersManager::tellAccountState(const core::AccountStateEvent& event)
{
    std::vector<StateListener> targets;
    {
        std::lock_guard lock(stateListenersLock);
        // Posting from a copy keeps the lock out of listener code, which may add or remove
        // listeners itself. One removed after the copy can still get this event.
        targets = stateListeners;
    }
    for (const StateListener& target : targets)
        core::postToReceiver(target.receiver, target.context,
                             [listener = target.listener, event] { listener->accountStateChanged(event); });
}

} // namespace accounts

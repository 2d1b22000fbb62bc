/*
 * Holds the account lookup, time-out and set-up state that derived services share under one mutex.
 * Some methods take the lock themselves, while requestUid and answerUid expect the caller to hold
 * it.
 */
#include "operator/AccountQueries.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "operator/Balance.h"
#include "platform/UserDefaults.h"
#include "webapi/Keys.h"
#include "webapi/WebAPIProtocol.h"

namespace operator_services {

AccountQueries::AccountQueries()
    : accountAccess(AccountAccess::fromRegistry())
{
}

AccountQueries::~AccountQueries() = default;

void AccountQueries::setAccountAccess(AccountAccess access)
{
    QMutexLocker guard(&lock);
    accountAccess = std::move(access);
}

void AccountQueries::setRequestTimeoutMs(int ms)
{
    QMutexLocker guard(&lock);
    timeoutMs = ms;
}

double AccountQueries::cacheTTLFromDefaults(const QString& key)
{
    const qint64 ttl = platform::UserDefaults::standard().integer(key);
    // Only 0 is replaced by the default; a negative value passes through as it is.
    return ttl == 0 ? 300 : double(ttl);
}

void AccountQueries::bindAtBoot(const std::shared_ptr<accounts::MembersManagerDelegateProtocol>& delegate)
{
    // A missing web client is only logged and the binding goes on, whereas without the accounts
    // manager the delegate is not added.
    webApi = core::Askable::askFor(webapi::kWebApiMain);
    if (!webApi)
        LOGE("Uppsss we need webApi!");
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    if (!members) {
        LOGE("MembersManager expected here");
        return;
    }
    members->addDelegate(delegate);
}

qint64 AccountQueries::requestUid(qint64 uid) const
{
    if (uid != -1)
        return uid;
    // Reads the member directly: accounts() would lock again, and a QMutex is not recursive.
    const auto account = accountAccess.defaultMember();
    return account ? account->uid() : -1;
}

qint64 AccountQueries::answerUid(qint64 uid) const
{
    if (uid != kDefaultAccountMarker)
        return uid;
    const auto account = accountAccess.defaultMember();
    return account ? account->uid() : -1;
}

AccountAccess AccountQueries::accounts() const
{
    QMutexLocker guard(&lock);
    // Returns a copy, so the caller can ask for accounts after the lock is released.
    return accountAccess;
}

int AccountQueries::requestTimeoutMs() const
{
    QMutexLocker guard(&lock);
    return timeoutMs;
}

bool AccountQueries::setupPending() const
{
    QMutexLocker guard(&lock);
    return !autosetupDone;
}

std::shared_ptr<accounts::Member> AccountQueries::accountToSetUp(const std::function<bool(qint64 uid)>& mapped,
                                                                 const QString& service)
{
    if (platform::UserDefaults::standard().integer(QStringLiteral("useMultiAccounts")) != 0) {
        QMutexLocker guard(&lock);
        autosetupDone = true;
        return nullptr;
    }
    // Looked up before the lock below is taken, since accounts() locks too. Returning without an
    // account leaves autosetupDone false.
    const auto account = accounts().defaultMember();
    if (!account) {
        LOGW("Upppsss no default account? The %@ source is set up later", service);
        return nullptr;
    }
    QMutexLocker guard(&lock);
    autosetupDone = true;
    // The callback runs with the lock held, so it must not call a method that takes it.
    return mapped(account->uid()) ? nullptr : account;
}

} // namespace operator_services

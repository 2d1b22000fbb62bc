/*
 * Keeps the engine's accounts in one map where an account can stand under two text keys, one for
 * its uid and one for its stack index, so both lookups share the same code. A read-write lock
 * guards the map and the default index. Separately, an atomic pointer names the table of the
 * running engine for code that has no engine at hand; a table withdraws itself from there when
 * destroyed.
 */
#include "sip/SipAccountTable.h"

#include <QSet>

#include <atomic>

namespace sip {

namespace {
std::atomic<SipAccountTable*> runningTable{nullptr};
}

SipAccountTable::~SipAccountTable() { clearEngineTable(this); }

QString SipAccountTable::uidKey(int uid) { return QStringLiteral("uid=%1").arg(uid); }

QString SipAccountTable::pjIndexKey(int pjIndex) { return QStringLiteral("pj_accid=%1").arg(pjIndex); }

void SipAccountTable::add(const std::shared_ptr<SipAccount>& account)
{
    if (!account)
        return;
    QWriteLocker locker(&lock);
    // An unset id gets no key, so looking up -1 finds nothing. Once the stack index is known,
    // adding the account again supplies the second key.
    if (account->uid() != SipAccount::none)
        entries.insert(uidKey(account->uid()), account);
    if (account->pjsipAccIndex() != SipAccount::none)
        entries.insert(pjIndexKey(account->pjsipAccIndex()), account);
}

void SipAccountTable::remove(const std::shared_ptr<SipAccount>& account)
{
    QWriteLocker locker(&lock);
    // Matches by object, not by key: the uid or index may have changed since the account was
    // added, and keys built from the present values would then miss old entries.
    entries.removeIf([&](const auto& entry) { return entry.value() == account; });
}

void SipAccountTable::removeKey(const QString& key)
{
    QWriteLocker locker(&lock);
    entries.remove(key);
}

void SipAccountTable::clear()
{
    QWriteLocker locker(&lock);
    entries.clear();
}

std::shared_ptr<SipAccount> SipAccountTable::find(const QString& key) const
{
    QReadLocker locker(&lock);
    return entries.value(key);
}

std::shared_ptr<SipAccount> SipAccountTable::findAccountFor(int uid) const { return find(uidKey(uid)); }

std::shared_ptr<SipAccount> SipAccountTable::findPjAccountFor(int pjIndex) const { return find(pjIndexKey(pjIndex)); }

int SipAccountTable::findPjAccIndexFor(int uid) const
{
    const auto account = findAccountFor(uid);
    return account ? account->pjsipAccIndex() : SipAccount::none;
}

int SipAccountTable::findAccountUIDFor(int pjIndex) const
{
    const auto account = findPjAccountFor(pjIndex);
    return account ? account->uid() : SipAccount::none;
}

std::optional<QVariantMap> SipAccountTable::getSetsForAccIndex(int pjIndex) const
{
    const auto account = findPjAccountFor(pjIndex);
    // No value means no such account, which differs from an account whose settings are empty.
    if (!account)
        return std::nullopt;
    return account->settings();
}

QList<int> SipAccountTable::accountsIdList(bool withSubAccounts) const
{
    QList<int> result;
    QSet<int> subAccounts;
    QReadLocker locker(&lock);
    for (const auto& account : entries) {
        // An account under both keys is met twice here, but its index is listed once.
        if (!result.contains(account->pjsipAccIndex()))
            result.append(account->pjsipAccIndex());
        if (account->uid() != SipAccount::none && account->subAccountpjsipAccIndex() >= 0)
            subAccounts.insert(account->subAccountpjsipAccIndex());
    }
    // Filtering waits until the loop has ended because a second registration may be met before the
    // account that names it. With uid 7 at index 0 and its second registration at index 1, the
    // result is 0 alone.
    if (!withSubAccounts)
        result.removeIf([&](int index) { return subAccounts.contains(index); });
    return result;
}

QStringList SipAccountTable::keys() const
{
    QReadLocker locker(&lock);
    return entries.keys();
}

int SipAccountTable::getDefaultAccId() const
{
    QReadLocker locker(&lock);
    return defaultAccId;
}

void SipAccountTable::setDefaultAccId(int pjIndex)
{
    QWriteLocker locker(&lock);
    defaultAccId = pjIndex;
}

void SipAccountTable::setEngineTable(SipAccountTable* table) { runningTable.store(table); }

SipAccountTable* SipAccountTable::engineTable() { return runningTable.load(); }

// Clears the pointer only while it still names this table, so destroying an old table leaves a
// newer one registered.
void SipAccountTable::clearEngineTable(SipAccountTable* table) { runningTable.compare_exchange_strong(table, nullptr); }

} // namespace sip

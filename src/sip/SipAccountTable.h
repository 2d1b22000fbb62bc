#pragma once
// The engine's accounts in the stack: a main account under "uid=%d" and "pj_accid=%d", a second
// registration (uid -1) under "pj_accid=%d" only. The engine thread changes it; lookups come
// from any thread and see either the old or the new state.
#include "sip/SipAccount.h"

#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QString>

#include <memory>
#include <optional>

namespace sip {

class SipAccountTable {
public:
    SipAccountTable() = default;
    // Stops being the engine table, so no transformer reads a table that is gone.
    ~SipAccountTable();
    SipAccountTable(const SipAccountTable&) = delete;
    SipAccountTable& operator=(const SipAccountTable&) = delete;

    static QString uidKey(int uid);
    static QString pjIndexKey(int pjIndex);

    // Puts the account under the keys of its uid and stack index as they are now; keys it
    // already had elsewhere stay until removed.
    void add(const std::shared_ptr<SipAccount>& account);
    // Takes every key that names this account out of the table.
    void remove(const std::shared_ptr<SipAccount>& account);
    void removeKey(const QString& key);
    void clear();

    std::shared_ptr<SipAccount> findAccountFor(int uid) const;
    std::shared_ptr<SipAccount> findPjAccountFor(int pjIndex) const;
    int findPjAccIndexFor(int uid) const; // -1 when the uid has no entry
    int findAccountUIDFor(int pjIndex) const; // -1 when none, and for a second registration
    std::optional<QVariantMap> getSetsForAccIndex(int pjIndex) const;
    // Stack indexes in key order, each once; without the second registrations unless asked.
    QList<int> accountsIdList(bool withSubAccounts) const;
    QStringList keys() const;

    // -1 until the engine sets one.
    int getDefaultAccId() const;
    void setDefaultAccId(int pjIndex);

    // The running engine's table, for the transformers; null when no engine runs.
    static void setEngineTable(SipAccountTable* table);
    static SipAccountTable* engineTable();
    // Clears the engine table only while it is this one (a newer engine may have set its own).
    static void clearEngineTable(SipAccountTable* table);

private:
    std::shared_ptr<SipAccount> find(const QString& key) const;

    mutable QReadWriteLock lock;
    QMap<QString, std::shared_ptr<SipAccount>> entries;
    int defaultAccId = SipAccount::none;
};

} // namespace sip

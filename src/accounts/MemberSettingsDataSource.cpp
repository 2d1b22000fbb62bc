/*
 * Serves settings keys that start with ":msds/" by turning each into a path inside one account or
 * into a path in the user defaults. Reads and writes both go through `resolve`, which picks the
 * account and the path, and then act on the target it returns. They share the account selected
 * beforehand by the screen, so a key without a uid means something different after each selection.
 * An account write changes only the record in memory.
 */
#include "accounts/MemberSettingsDataSource.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"

namespace accounts {

const QString MemberSettingsDataSource::prefix = QStringLiteral(":msds/");
const QString MemberSettingsDataSource::registryKey = QStringLiteral("accounts.bridge.settings");

struct MemberSettingsDataSource::Target {
    std::shared_ptr<Member> account;
    QString path;
    bool inDefaults = false;
};

std::shared_ptr<MemberSettingsDataSource> MemberSettingsDataSource::instance()
{
    static const std::shared_ptr<MemberSettingsDataSource> shared(new MemberSettingsDataSource);
    return shared;
}

std::shared_ptr<MembersManager> MemberSettingsDataSource::manager() const
{
    // The weak pointer is only a shortcut: once that manager is gone the lock fails and the
    // registry is asked again, which picks up its successor.
    if (auto known = knownManager.lock())
        return known;
    // The process-wide source outlives each accounts manager, so it asks for the current one.
    auto asked = core::Askable::askFor(accounts::kAccountsMgrInstance);
    knownManager = asked;
    return asked;
}

void MemberSettingsDataSource::setAccountId(int uid)
{
    const auto mgr = manager();
    selected = mgr ? mgr->accountByUID(uid) : nullptr;
}

void MemberSettingsDataSource::setAccount(const QVariant& account) { setAccount(core::as<Member>(account)); }

void MemberSettingsDataSource::setAccount(const std::shared_ptr<Member>& account) { selected = account; }

bool MemberSettingsDataSource::acceptsKey(const QString& key) const { return key.startsWith(prefix); }

// Expects a key that already passed `acceptsKey`, since the prefix is cut by length alone. For
// example ":msds/7|account!balance!type" gives the account with uid 7 and the path "balance.type".
MemberSettingsDataSource::Target MemberSettingsDataSource::resolve(const QString& key, bool fallBackToDefault) const
{
    Target target;
    QString rest = key.mid(prefix.size());
    target.account = selected;
    if (!target.account && fallBackToDefault)
        if (const auto mgr = manager())
            target.account = mgr->defaultAccount();
    const int bar = rest.indexOf(QLatin1Char('|'));
    // An explicit uid replaces the selected or default account even when it matches none, so a
    // wrong uid never lands on another account.
    if (bar >= 0) {
        const auto mgr = manager();
        target.account = mgr ? mgr->accountByUID(rest.left(bar).toInt()) : nullptr;
        rest = rest.mid(bar + 1);
    }
    rest.replace(QLatin1Char('!'), QLatin1Char('.'));
    // Tested before "account." is cut, because the defaults need the full path:
    // "account!password$_t" must stay "account.password$_t".
    if (rest.contains(QLatin1Char('$'))) {
        target.inDefaults = true;
        target.path = rest;
        return target;
    }
    const QString accountPrefix = QStringLiteral("account.");
    if (rest.startsWith(accountPrefix))
        rest = rest.mid(accountPrefix.size());
    target.path = rest;
    return target;
}

QVariant MemberSettingsDataSource::valueForKey(const QString& key) const
{
    if (!acceptsKey(key))
        return {};
    const Target target = resolve(key, true);
    if (target.inDefaults)
        return settings::keypath::valueIn(*settings::DefaultsStore::standard(), target.path);
    // Before the first account (or after the last one went) a screen may still ask.
    if (!target.account) {
        LOGW("Account setting %@ read without an account: no value", target.path);
        return {};
    }
    return target.account->valueForKeyPath(target.path);
}

void MemberSettingsDataSource::setValue(const QVariant& value, const QString& key)
{
    if (!acceptsKey(key))
        return;
    // No fallback here: with nothing selected and no uid in the key, the write is dropped instead
    // of changing the default account.
    const Target target = resolve(key, false);
    if (target.inDefaults) {
        if (!settings::keypath::setValueIn(*settings::DefaultsStore::standard(), target.path, value))
            LOGE("Setting %@ not written: a value on its path is not a dictionary", target.path);
        return;
    }
    if (!target.account) {
        LOGE("Account setting %@ not written: no account", target.path);
        return;
    }
    target.account->setValueForKeyPath(value, target.path);
}

} // namespace accounts

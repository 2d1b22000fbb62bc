#pragma once
// ":msds/[uid|]path": the settings facade's view of one account. "!" stands for "." in the path,
// a leading "account." is cut, and a path holding "$" is a user-defaults value (the companions
// of the "account" template). Reads fall back to the default account when none is selected;
// writes go to the selected account only and store nothing: the screen that selected it saves.
#include "core/AccountServices.h"
#include "settings/SettingsDataProvider.h"

#include <QObject>
#include <memory>

namespace accounts {

class Member;
class MembersManager;

class MemberSettingsDataSource : public QObject, public settings::SettingsDataProvider, public core::AccountSelection {
    Q_OBJECT
public:
    static const QString prefix;
    static const QString registryKey; // "accounts.bridge.settings"

    // The one provider of the process, shared by every screen that edits an account.
    static std::shared_ptr<MemberSettingsDataSource> instance();

    // Nothing is selected when no account has the uid.
    Q_INVOKABLE void setAccountId(int uid);
    // Also an account not yet added to the manager (a new account being filled in).
    void setAccount(const QVariant& account);
    void setAccount(const std::shared_ptr<Member>& account);
    void selectAccount(const QVariant& account) override { setAccount(account); }
    std::shared_ptr<Member> account() const { return selected; }

    bool acceptsKey(const QString& key) const override;
    // A key that names an account that cannot be found (or none while no account exists) reads
    // as no value and writes nothing, each logged.
    QVariant valueForKey(const QString& key) const override;
    void setValue(const QVariant& value, const QString& key) override;

private:
    struct Target;
    Target resolve(const QString& key, bool fallBackToDefault) const;
    // Asked of the registry on use and held weakly: the provider outlives no manager.
    std::shared_ptr<MembersManager> manager() const;

    std::shared_ptr<Member> selected;
    mutable std::weak_ptr<MembersManager> knownManager;
};

} // namespace accounts

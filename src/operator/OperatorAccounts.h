#pragma once
// How the operator services reach accounts, settings and the engine's account indexes; tests
// hand the services their own accounts.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace accounts {
class Member;
}

namespace operator_services {

struct AccountAccess {
    std::function<std::shared_ptr<accounts::Member>()> defaultAccount;
    std::function<std::shared_ptr<accounts::Member>(qint64 uid)> accountByUid;

    // The accounts manager ("accounts.mgr.instance") and "accounts.accounts.def".
    static AccountAccess fromRegistry();

    std::shared_ptr<accounts::Member> defaultMember() const;
    std::shared_ptr<accounts::Member> member(qint64 uid) const;
    // The account with the uid, or the default account when none has it.
    std::shared_ptr<accounts::Member> memberOrDefault(qint64 uid) const;
};

// An account value under a key such as "balance.type": the top-level key first, then the path.
QVariant accountSetting(const accounts::Member& account, const QString& key);
std::optional<qint64> accountInteger(const accounts::Member& account, const QString& key);

// Through the engine's transformers; nothing when no account has the index.
std::optional<int> stackIndexOfUid(qint64 uid);
std::optional<qint64> uidOfStackIndex(const QVariant& index);

// Percent-encodes everything but unreserved characters, so a value cannot change a form.
QString formValue(const QString& value);

} // namespace operator_services

#include "operator/OperatorAccounts.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Transform.h"
#include "sip/Keys.h"

#include <QUrl>

namespace operator_services {

AccountAccess AccountAccess::fromRegistry()
{
    AccountAccess access;
    access.defaultAccount = [] { return core::Askable::askFor(accounts::kAccountsAccountsDef); };
    access.accountByUid = [](qint64 uid) -> std::shared_ptr<accounts::Member> {
        const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
        return members ? members->accountByUID(int(uid)) : nullptr;
    };
    return access;
}

std::shared_ptr<accounts::Member> AccountAccess::defaultMember() const
{
    return defaultAccount ? defaultAccount() : nullptr;
}

std::shared_ptr<accounts::Member> AccountAccess::member(qint64 uid) const
{
    return accountByUid ? accountByUid(uid) : nullptr;
}

std::shared_ptr<accounts::Member> AccountAccess::memberOrDefault(qint64 uid) const
{
    if (auto found = member(uid))
        return found;
    return defaultMember();
}

QVariant accountSetting(const accounts::Member& account, const QString& key)
{
    const QVariant value = account.valueForKey(key);
    return value.isValid() ? value : account.valueForKeyPath(key);
}

std::optional<qint64> accountInteger(const accounts::Member& account, const QString& key)
{
    const QVariant value = accountSetting(account, key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<int> stackIndexOfUid(qint64 uid)
{
    const QVariant index = core::Transform::transform(QVariant(qlonglong(uid)), sip::kSipCoreUidPjindex);
    bool ok = false;
    const int value = index.toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<qint64> uidOfStackIndex(const QVariant& index)
{
    bool ok = false;
    const int number = index.toInt(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    const QVariant uid = core::Transform::transform(QVariant(number), accounts::kSipCorePjindexUid);
    const qint64 value = uid.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

QString formValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace operator_services

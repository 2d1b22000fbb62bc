/*
 * Converts a uid or a SIP address into the matching account, for callers that go through the
 * transform registry. Both lookups walk the accounts that the registry reports as enabled at that
 * moment, so a disabled account is not found and no list is kept between calls. The first match
 * wins, and no match gives an invalid value.
 */
#include "accounts/MemberTransformer.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"

namespace accounts {

const QString MemberTransformer::uid2member = QStringLiteral("member.mgr.uid2member");
const QString MemberTransformer::url2member = QStringLiteral("member.mgr.url2member");

namespace {

// Asked through the registry: the conversion is registered as a class before the accounts manager
// exists, and follows whichever manager is current.
QList<std::shared_ptr<Member>> enabledAccounts()
{
    QList<std::shared_ptr<Member>> list;
    for (const QVariant& entry : core::Askable::askForObject(accounts::kAccountsAccountsEnabled).toList())
        if (auto account = core::as<Member>(entry))
            list.append(account);
    return list;
}

std::shared_ptr<Member> byUid(const QVariant& value)
{
    // Without the check a text that is no number would convert to 0 and be looked up as uid 0.
    bool ok = false;
    const int uid = value.toInt(&ok);
    if (!ok)
        return nullptr;
    for (const auto& account : enabledAccounts())
        if (account->uid() == uid)
            return account;
    return nullptr;
}

std::shared_ptr<Member> byAddress(const QVariant& value)
{
    QString address = value.toString();
    if (address.startsWith(QLatin1String("sip:")))
        address = address.mid(4);
    const int at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return nullptr;
    const QString user = address.left(at);
    const QString domain = address.mid(at + 1);
    for (const auto& account : enabledAccounts()) {
        const QVariant name = account->valueForKey(QStringLiteral("username"));
        const QVariant server = account->valueForKey(QStringLiteral("server"));
        // Both values must really be strings. A missing one would otherwise read as empty text and
        // match an address with an empty user or domain.
        if (name.typeId() == QMetaType::QString && server.typeId() == QMetaType::QString && name.toString() == user
            && server.toString() == domain)
            return account;
    }
    return nullptr;
}

} // namespace

void MemberTransformer::registerAsTransformer()
{
    // The registry gets the same object under both keys, so `transform` has to tell the lookups
    // apart by the purpose string.
    const auto shared = std::make_shared<MemberTransformer>();
    core::Transform::registerTransformer(shared, accounts::kMemberMgrUid2member);
    core::Transform::registerTransformer(shared, accounts::kMemberMgrUrl2member);
}

void MemberTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(accounts::kMemberMgrUid2member);
    core::Transform::unregisterTransformerForPurpouse(accounts::kMemberMgrUrl2member);
}

QVariant MemberTransformer::transform(const QVariant& value, const QString& purpose)
{
    std::shared_ptr<Member> found;
    if (purpose == uid2member)
        found = byUid(value);
    else if (purpose == url2member)
        found = byAddress(value);
    else
        core::ProgrammingError::raise(QStringLiteral("Wrong purpose!"));
    return found ? core::ref(found) : QVariant();
}

QVariant MemberTransformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    return transform(value, purpose);
}

} // namespace accounts

/*
 * Answers account lookups made through the general transform registry, with the purpose string
 * choosing the direction. Each request is checked for a numeric value and for suitable data, then
 * answered from the supplied account or from the table of the running engine. Without such a
 * table, the number lookups give -1 and the account lookups an empty variant.
 */
#include "sip/SipAccountIdTransformer.h"

#include "core/Collections.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "sip/SipAccountTable.h"

namespace sip {

namespace {

const QString uidToPjIndex = QStringLiteral("sipCore.uid.pjindex");
const QString pjIndexToUid = QStringLiteral("sipCore.pjindex.uid");
const QString uidToSubPjIndex = QStringLiteral("sipCore.uid.subpjindex");
const QString uidToAccount = QStringLiteral("sipCore.uid.sipAccount");
const QString pjIndexToAccount = QStringLiteral("sipCore.pjindex.sipAccount");

// A missing account becomes an invalid variant, not -1, so callers of the two account purposes
// must test for that.
QVariant account(const std::shared_ptr<SipAccount>& found) { return found ? core::ref(found) : QVariant(); }

} // namespace

// Must stay below the five constants: objects in one source file are initialized in order of
// definition, and the list copies their values.
const QStringList SipAccountIdTransformer::purposes
    = {uidToPjIndex, pjIndexToUid, uidToSubPjIndex, uidToAccount, pjIndexToAccount};

void SipAccountIdTransformer::registerAsTransformer()
{
    // One stateless instance serves all five purposes, shared among the registrations.
    const auto shared = std::make_shared<SipAccountIdTransformer>();
    for (const QString& purpose : purposes)
        core::Transform::registerTransformer(shared, purpose);
}

void SipAccountIdTransformer::unregisterAsTransformer()
{
    for (const QString& purpose : purposes)
        core::Transform::unregisterTransformerForPurpouse(purpose);
}

QVariant SipAccountIdTransformer::transform(const QVariant& value, const QString& purpose)
{
    return transform(value, purpose, QVariant());
}

QVariant SipAccountIdTransformer::transform(const QVariant& value, const QString& purpose, const QVariant& data)
{
    // Numbers as the platform boxes them: booleans too.
    if (!core::isNumberValue(value, core::NumberKinds::WithBoolAndCharacters)) {
        LOGE("Improper source data provied, must be NSNumber child!");
        return SipAccount::none;
    }
    const auto given = core::as<SipAccount>(data);
    // Empty data counts as not given; only a filled value of another type is refused.
    if (!core::isEmptyValue(data) && !given) {
        LOGE("Improper data provied, must be SipAccount child!");
        return SipAccount::none;
    }
    const int number = value.toInt();
    // Read once, so the null test and the lookup use the same pointer even if the engine's table
    // is withdrawn in between.
    const SipAccountTable* table = SipAccountTable::engineTable();
    // A supplied account answers for itself and the number is then ignored; the three purposes
    // further down use the table even when data is given.
    if (purpose == uidToPjIndex)
        return given ? given->pjsipAccIndex() : table ? table->findPjAccIndexFor(number) : SipAccount::none;
    if (purpose == pjIndexToUid)
        return given ? given->uid() : table ? table->findAccountUIDFor(number) : SipAccount::none;
    if (purpose == uidToSubPjIndex) {
        const auto found = table ? table->findAccountFor(number) : nullptr;
        return found ? found->subAccountpjsipAccIndex() : SipAccount::none;
    }
    if (purpose == uidToAccount)
        return account(table ? table->findAccountFor(number) : nullptr);
    if (purpose == pjIndexToAccount)
        return account(table ? table->findPjAccountFor(number) : nullptr);
    return SipAccount::none;
}

} // namespace sip

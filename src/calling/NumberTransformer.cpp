/*
 * Serves two conversions from one shared object: dialled numbers go through InternationalRule and
 * then the account's dialing plan, incoming numbers go back through InternationalRule alone. Each
 * request reloads the settings, and a dialled one also replaces the dialing plan, so the mutex is
 * held from that point until the result is ready. A value that is not text is reported before the
 * lock is taken.
 */
#include "calling/NumberTransformer.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "sip/Keys.h"

namespace calling {

// transform() compares the purpose with these texts; one that differs from the registered purpose
// would end in an empty result.
const QString NumberTransformer::dialPlanPurpose = QStringLiteral("dialPlan.number.transform");
const QString NumberTransformer::reversePurpose = QStringLiteral("international.reverse.number.transform");

namespace {

QString textOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        core::ProgrammingError::raise(QStringLiteral("only string can be transformed"));
    return value.toString();
}

} // namespace

void NumberTransformer::registerAsTransformer()
{
    // Both purposes share this object, and so one mutex and one set of settings.
    const auto shared = std::make_shared<NumberTransformer>();
    core::Transform::registerTransformer(shared, sip::kDialPlanNumberTransform);
    core::Transform::registerTransformer(shared, calling::kInternationalReverseNumberTransform);
}

void NumberTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(sip::kDialPlanNumberTransform);
    core::Transform::unregisterTransformerForPurpouse(calling::kInternationalReverseNumberTransform);
}

bool NumberTransformer::isPhoneNumber(const QString& text) { return InternationalRule::isPlainNumber(text); }

void NumberTransformer::setAccount(const QVariant& account)
{
    // Cleared first, so that a request without an account cannot use the plan left by the previous
    // one.
    dialingPlan.reset();
    if (core::isEmptyValue(account))
        return;
    const auto member = core::as<accounts::MemberProtocol>(account);
    if (!member)
        core::ProgrammingError::raise(QStringLiteral("obj must conforms to MemberProtocol"));
    dialingPlan = DialingPlan::dialingPlanOf(*member);
}

QString NumberTransformer::processNumber(const QString& number)
{
    internationalRule.loadConfig();
    const QString converted = internationalRule.convertToInternational(number);
    if (!dialingPlan)
        return converted;
    // The plan sees the number after the country code was added; when no rule gives a result, the
    // converted number stands.
    return dialingPlan->applyRules(converted).value_or(converted);
}

QVariant NumberTransformer::dialled(const QVariant& value, const QVariant& account, bool checkCharacters)
{
    const QString number = textOf(value);
    std::lock_guard lock(mutex);
    setAccount(account);
    if (checkCharacters && !isPhoneNumber(number))
        return {};
    return processNumber(number);
}

QVariant NumberTransformer::transform(const QVariant& value, const QString& purpose)
{
    if (purpose == dialPlanPurpose)
        return dialled(value, core::Askable::askForObject(accounts::kAccountsAccountsDef), false);
    // A reverse request needs no account, so the empty data passed on here is never read.
    return transform(value, purpose, QVariant());
}

QVariant NumberTransformer::transform(const QVariant& value, const QString& purpose, const QVariant& data)
{
    if (purpose == dialPlanPurpose) {
        const QVariant account
            = core::isEmptyValue(data) ? core::Askable::askForObject(accounts::kAccountsAccountsDef) : data;
        return dialled(value, account, true);
    }
    if (purpose == reversePurpose) {
        const QString number = textOf(value);
        std::lock_guard lock(mutex);
        internationalRule.loadConfig();
        return internationalRule.convertFromInternational(number);
    }
    return {};
}

} // namespace calling

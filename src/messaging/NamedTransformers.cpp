/*
 * Finds the contact behind a conversation and encodes the middle of location messages. The contact
 * lookup runs in two conversions, from the peer's encoded address to a SIP URL and from that to a
 * contact, and gives nothing as soon as a step has no result.
 */
#include "messaging/NamedTransformers.h"

#include "calling/Keys.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"

namespace messaging {

namespace {

// Dictionaries are read by key and objects by property; other values give an empty string, which
// ends the lookup.
QString encodedFromToOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(QStringLiteral("encodedFromTo")).toString();
    if (const auto object = core::objectOf(value))
        return object->property("encodedFromTo").toString();
    return {};
}

} // namespace

void SmsOwnerToContactV2Transformer::registerAsTransformer()
{
    core::Transform::registerTransformer(std::make_shared<SmsOwnerToContactV2Transformer>(), messaging::kSmsToCtxV2);
}

void SmsOwnerToContactV2Transformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(messaging::kSmsToCtxV2);
}

QVariant SmsOwnerToContactV2Transformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    if (purpose != kSmsToContact)
        return {};
    const QString party = encodedFromToOf(value);
    if (party.isEmpty())
        return {};
    const QVariant contact = core::Transform::transform(
        core::Transform::transform(party, messaging::kMessageCenterFromToSipurl), calling::kCtxCoreContactInexact);
    if (core::isEmptyValue(contact))
        return {};
    QVariant parent;
    if (const auto object = core::objectOf(contact))
        parent = object->property("parent");
    else if (contact.typeId() == QMetaType::QVariantMap)
        parent = contact.toMap().value(QStringLiteral("parent"));
    // A contact without a parent is itself the answer.
    return core::isEmptyValue(parent) ? contact : parent;
}

QVariant ShareLocationBase64Escaper::processOut(const QVariant& message, QVariantMap&)
{
    const QString text = message.toString();
    if (text.size() < 11)
        return text;
    // Of 14 characters, 0 to 8 and 12 to 13 stay, and the three between become four Base64
    // characters if they are ASCII.
    const QString middle = text.mid(9, text.size() - 11);
    return text.left(9) + QString::fromLatin1(middle.toUtf8().toBase64()) + text.right(2);
}

} // namespace messaging

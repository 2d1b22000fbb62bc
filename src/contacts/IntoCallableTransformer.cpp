/*
 * Reduces a call target, whatever its form, to a single dialling text and builds a SIP call object
 * around that text. The text comes first: without one the SIP engine is not even looked up, and
 * without an engine no call is created, so both cases give an empty QVariant. The call is handed
 * back as an object reference and is not dialled here.
 */
#include "contacts/IntoCallableTransformer.h"

#include "calling/Keys.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"

#include <QUrl>

namespace contacts {

void IntoCallableTransformer::registerAsTransformer()
{
    core::Transform::registerTransformer(std::make_shared<IntoCallableTransformer>(), purpose);
}

void IntoCallableTransformer::unregisterAsTransformer() { core::Transform::unregisterTransformerForPurpouse(purpose); }

QString IntoCallableTransformer::callableText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    SubaccountRef item;
    if (const auto contact = core::as<ContactV2>(value)) {
        const QList<SubaccountRef> items = contact->subAccounts();
        const qint64 index = contact->defaultSubAccIndex();
        // A contact is dialled by its default item. An index outside the list, such as 0 for a
        // contact with no items, gives an empty text, which ends the conversion in transform.
        if (index < 0 || index >= items.size())
            return {};
        item = items.at(index);
    } else if (const auto subaccount = core::as<ContactV2Subaccount>(value)) {
        item = subaccount;
    } else {
        LOGE("Unssuported type: %@", QString::fromLatin1(value.typeName() ? value.typeName() : "none"));
        return {};
    }
    // The raw form of the call item is preferred; when the conversion yields anything but a
    // string, the call item is used as it stands.
    const QVariant raw = core::Transform::transform(item->callItem(), calling::kContactCoreCallItemRaw);
    return raw.typeId() == QMetaType::QString ? raw.toString() : item->callItem();
}

QVariant IntoCallableTransformer::transform(const QVariant& value, const QString& asked)
{
    return transform(value, asked, {});
}

QVariant IntoCallableTransformer::transform(const QVariant& value, const QString&, const QVariant& data)
{
    const QString text = callableText(value);
    if (text.isEmpty())
        return {};
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    if (!engine) {
        LOGE("No SIP engine to make a call to %@", text);
        return {};
    }
    auto call = sip::CustomSipCall::create(engine.get());
    call->setRemoteSipUri(text);
    // Data that is missing or is not a map reads as false here, so the call stays audio.
    call->setVideo(data.toMap().value(QStringLiteral("video")).toBool()
                   && platform::UserDefaults::standard().boolValue(QStringLiteral("videoCall")));
    return QVariant::fromValue(core::ObjectRef(call));
}

} // namespace contacts

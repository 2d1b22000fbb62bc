/*
 * Builds an unsaved incoming SipSimpleSms from the context map of a received message. Once
 * registered with core::Transform it is reached through transform(), which answers another purpose
 * with an invalid QVariant.
 */
#include "messaging/SipSimpleSmsTransformer.h"

#include "core/Transform.h"
#include "messaging/FromToTransformer.h"
#include "messaging/InBandIds.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleSms.h"

#include <QDateTime>

namespace messaging {

void SipSimpleSmsTransformer::registerAsTransformer()
{
    core::Transform::registerTransformer(std::make_shared<SipSimpleSmsTransformer>(),
                                         messaging::kMessageCenterMsgInTransform);
}

void SipSimpleSmsTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(messaging::kMessageCenterMsgInTransform);
}

QVariant SipSimpleSmsTransformer::transform(const QVariant& value, const QString& purpose)
{
    if (purpose != kInTransform)
        return {};
    // A value that is no map gives an empty one, and an absent key then reads as an empty string,
    // so the message is built even from incomplete input.
    const QVariantMap context = value.toMap();
    const QString display = context.value(QStringLiteral("displayNumber")).toString();
    auto sms = std::make_shared<SipSimpleSms>();
    sms->setFromWho(FromToTransformer::encode(context.value(QStringLiteral("from")).toString(), display));
    sms->setToWho(FromToTransformer::encode(context.value(QStringLiteral("to")).toString(), display));
    sms->setText(context.value(QStringLiteral("msgTxt")).toString());
    // Seconds with the milliseconds as fraction: 1500 ms becomes 1.5. It is the local time of the
    // conversion.
    sms->setTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    sms->setType(ssstIncomingSMS);
    sms->setTransportState(ssstrSent);
    sms->setTemporaryObject(true);
    return core::ref(sms);
}

} // namespace messaging

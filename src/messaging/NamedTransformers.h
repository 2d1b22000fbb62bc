#pragma once
// Conversions the messaging and contact screens ask for by purpose: "sms.toCtxV2" (the contact
// of a conversation's peer), and the escaper of location messages.
#include "core/IOLayer.h"
#include "core/Transformer.h"

namespace messaging {

inline const QString kSmsToContact = QStringLiteral("sms.toCtxV2");

class SmsOwnerToContactV2Transformer : public core::Transformer {
public:
    static void registerAsTransformer();
    static void unregisterAsTransformer();
    QVariant transform(const QVariant& value, const QString& purpose) override { return transform(value, purpose, {}); }
    // The peer (an object or dictionary with "encodedFromTo") to its contact, or the contact's
    // parent when it is a sub-contact; nothing when no contact matches.
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;
};

// Location messages keep their first 9 and last 2 characters; what lies between goes as Base64
// of its UTF-8 bytes. Shorter texts pass unchanged.
class ShareLocationBase64Escaper : public core::IOOutModule {
public:
    QVariant processOut(const QVariant& message, QVariantMap& context) override;
};

} // namespace messaging

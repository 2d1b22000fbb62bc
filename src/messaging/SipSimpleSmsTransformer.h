#pragma once
// "messageCenter.msg.inTransform": the context of a received MESSAGE into a new incoming message,
// not stored yet.
#include "core/Transformer.h"

namespace messaging {

class SipSimpleSmsTransformer : public core::Transformer {
public:
    static void registerAsTransformer();
    static void unregisterAsTransformer();
    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant&) override
    {
        return transform(value, purpose);
    }
};

} // namespace messaging

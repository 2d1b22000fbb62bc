#pragma once
// New group rows: "groupChat.msg.inTransform" from the context of a received SIP MESSAGE,
// "groupChat.msg.outTransform" from {"id": chat id} for a row of the user's.
#include "core/Transformer.h"

namespace messaging {

inline const QString kGroupChatInTransform = QStringLiteral("groupChat.msg.inTransform");
inline const QString kGroupChatOutTransform = QStringLiteral("groupChat.msg.outTransform");

class GroupChatMessageTransformer : public core::Transformer {
public:
    static void registerAsTransformer();
    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant&) override
    {
        return transform(value, purpose);
    }
};

} // namespace messaging

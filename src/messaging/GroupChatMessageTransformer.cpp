/*
 * Builds a fresh group message row for a given transform purpose. Each row first gets no type and
 * the current time; the purpose then decides where the sender and chat id come from and whether
 * the row starts confirmed.
 */
#include "messaging/GroupChatMessageTransformer.h"

#include "core/Transform.h"
#include "core/Utils.h"
#include "messaging/FromToTransformer.h"
#include "messaging/GroupChatMessage.h"
#include "messaging/Keys.h"

#include <QDateTime>

namespace messaging {

void GroupChatMessageTransformer::registerAsTransformer()
{
    const auto shared = std::make_shared<GroupChatMessageTransformer>();
    core::Transform::registerTransformer(shared, messaging::kGroupChatMsgInTransform);
    core::Transform::registerTransformer(shared, messaging::kGroupChatMsgOutTransform);
}

QVariant GroupChatMessageTransformer::transform(const QVariant& value, const QString& purpose)
{
    auto row = std::make_shared<GroupChatMessage>();
    row->setType(gcmtNone);
    // Row time is in seconds with the fraction kept: 1500 ms becomes 1.5.
    row->setTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    if (purpose == kGroupChatInTransform) {
        // The chat id is not read from the received value here, so -1 stands until a caller sets
        // the real one.
        row->setChatId(-1);
        row->setFromWho(core::Transform::transform(value, messaging::kMessageCenterFromToEncodeFrom).toString());
        row->setConfirmed(false);
        row->setState(gcmsSent);
    } else if (purpose == kGroupChatOutTransform) {
        // A value that is no map, or has no "id", gives chat id 0.
        row->setChatId(value.toMap().value(QStringLiteral("id")).toLongLong());
        row->setFromWho(core::Utils::objectFromUserDefaultsForPath(QStringLiteral("authname")).toString());
        row->setConfirmed(true);
    }
    return core::ref(row);
}

} // namespace messaging

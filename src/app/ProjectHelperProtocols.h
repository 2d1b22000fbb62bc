#pragma once
// What the messaging modules ask of the product: how history records become SIP addresses, and
// the contacts, names and notifications of group chats.
#include "messaging/GroupChatProtocols.h"
#include "messaging/OfflineHistoryProjectHelperProtocol.h"

#include <QString>
#include <QVariant>

namespace app {

using messaging::GroupChatProviderProtocol;
using messaging::OfflineHistoryProjectHelperProtocol;

} // namespace app

#pragma once
// What the application shell asks of the messaging services through the registry.
#include "messaging/OfflineHistoryProjectHelperProtocol.h"

#include <QVariantList>
#include <memory>

namespace messaging {

// "messageCenter.mgr": the one-to-one conversations, each an object with "encodedFromTo".
class ConversationListing {
public:
    virtual ~ConversationListing() = default;
    virtual QVariantList conversations() = 0;
};

// "offline.history.mgr.instance"
class OfflineHistoryManagerProtocol {
public:
    virtual ~OfflineHistoryManagerProtocol() = default;
    virtual void setProjectHelper(std::shared_ptr<OfflineHistoryProjectHelperProtocol> helper) = 0;
};

} // namespace messaging

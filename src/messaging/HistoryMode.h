#pragma once
// What the message store and its lists ask of the server history ("offline.history.mgr.instance")
// while "offlineHistory.messages" is on.
#include "core/IOLayer.h"
#include "sip/OfflineHistoryProtocol.h"

#include <QVariantList>
#include <memory>

namespace messaging {

class HistoryServiceProtocol : public sip::OfflineHistoryProtocol {
public:
    virtual bool gettingOlderMesages() const = 0;
    virtual void markAsRead(const QVariantList& ids) = 0;
};

bool historyModeOn();
// The service, or null when it is not registered.
std::shared_ptr<HistoryServiceProtocol> historyService();
// Live SIP results count now: history mode is off, or the history uses SIP and is not fetching
// older records.
bool liveDeliveryCounts();
void reportReadToHistory(const QVariantList& ids);
// The SIP engine's message layer, or null (logged) when the engine or its layer is missing.
std::shared_ptr<core::IOLayer> engineMessageLayer();

} // namespace messaging

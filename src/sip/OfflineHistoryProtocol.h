#pragma once
// What the engine asks of the offline history service ("offline.history.mgr.instance") when
// "offlineHistory.messages" is on: whether texts go over SIP right now, and its own channel.
#include <memory>

namespace core {
class IOLayer;
}

namespace sip {

class OfflineHistoryProtocol {
public:
    virtual ~OfflineHistoryProtocol() = default;
    // True while a call is connected: texts then go over SIP although history mode is on.
    virtual bool useNowSip() const = 0;
    virtual std::shared_ptr<core::IOLayer> sipMessagesIOLayer() const = 0;
};

// The service when history mode is on and it does not use SIP now; null otherwise (also when the
// service is not there), which means the engine's own channel.
std::shared_ptr<OfflineHistoryProtocol> historyModeService();

} // namespace sip

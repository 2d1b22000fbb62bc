#pragma once
#include <memory>

namespace core {

class QueuedRequest;

// Serves the requests of one URL scheme, on the executor thread. It answers through
// QueuedRequest::deliver(), or hands the request back with AdaptiveExecutor::delayRequest().
class RequestExecutor {
public:
    virtual ~RequestExecutor() = default;
    virtual void processRequest(const std::shared_ptr<QueuedRequest>& request) = 0;
};

} // namespace core

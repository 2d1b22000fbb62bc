/*
 * Holds what is needed to answer a request and passes the result or error to the listener in a
 * block handed to the stored thread.
 */
#include "core/QueuedRequest.h"

#include "core/RequestExecutor.h"
#include "core/ThreadBlock.h"

namespace core {

QueuedRequest::QueuedRequest(QUrl uid, std::weak_ptr<UnivListener> listener, QVariant context, QThread* callThread,
                             std::shared_ptr<RequestExecutor> executor)
    : uidValue(std::move(uid))
    , listenerRef(std::move(listener))
    , contextValue(std::move(context))
    , thread(callThread)
    , executorRef(std::move(executor))
{
}

void QueuedRequest::deliver(const QVariant& result, const std::optional<RequestError>& error)
{
    data = result;
    // A listener that went away before the answer is simply not called.
    ThreadBlock::MCSM_performBlock(thread,
                                   [listener = listenerRef, uid = uidValue, result, context = contextValue, error] {
                                       // The block captures copies, so it does not touch this
                                       // request when it runs; the lock keeps the listener alive
                                       // for the call.
                                       if (auto l = listener.lock())
                                           l->onRequestProccessed(uid, result, context, error);
                                   });
}

} // namespace core

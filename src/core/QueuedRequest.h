#pragma once
#include "core/UnivListener.h"

#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class QThread;

namespace core {

class RequestExecutor;

// One request to the shared executor: what it names, who asked, and the executor chosen for it.
class QueuedRequest {
public:
    QueuedRequest(QUrl uid, std::weak_ptr<UnivListener> listener, QVariant context, QThread* callThread,
                  std::shared_ptr<RequestExecutor> executor);

    const QUrl& uid() const { return uidValue; }
    std::weak_ptr<UnivListener> listener() const { return listenerRef; }
    const QVariant& context() const { return contextValue; }
    QThread* callThread() const { return thread; }
    const std::shared_ptr<RequestExecutor>& executor() const { return executorRef; }
    QVariant dataToDeliver() const { return data; }

    // Stores the result and answers the listener on the asking thread, without waiting.
    void deliver(const QVariant& result, const std::optional<RequestError>& error = std::nullopt);

    // The slice in which the request was last handed back; only its scheduler reads it.
    quint64 delayedInSlice = 0;

private:
    QUrl uidValue;
    std::weak_ptr<UnivListener> listenerRef;
    QVariant contextValue;
    QThread* thread;
    std::shared_ptr<RequestExecutor> executorRef;
    QVariant data;
};

} // namespace core

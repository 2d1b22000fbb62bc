#pragma once
// One executor thread serving requests named by URLs; the executor for a request is chosen by the
// URL's scheme. Work runs in slices of at most sliceMs, with slicePauseMs between slices so the
// thread's loop serves other work. Answers reach listeners on the thread that asked.
#include <QUrl>
#include <QVariant>

#include <memory>

class QThread;

namespace core {

class QueuedRequest;
class RequestExecutor;
class UnivListener;

class AdaptiveExecutor {
public:
    static constexpr int sliceMs = 300;
    static constexpr int slicePauseMs = 200;

    // The shared executor and its thread "AdaptiveExecutor-main", made on first use.
    static AdaptiveExecutor& instance();

    // Slices run on the given thread (which needs a running loop), or on a new thread each.
    explicit AdaptiveExecutor(QThread* execThread = nullptr);
    ~AdaptiveExecutor();
    AdaptiveExecutor(const AdaptiveExecutor&) = delete;
    AdaptiveExecutor& operator=(const AdaptiveExecutor&) = delete;

    void registerRequestExecutor(std::shared_ptr<RequestExecutor> executor, const QUrl& uidSchema);
    void unregisterRequestExecutor(const QUrl& uidSchema);
    void execute(const QUrl& uid, std::weak_ptr<UnivListener> listener, const QVariant& context);
    // Hands a request being processed back; it is taken again in the next slice.
    void delayRequest(const std::shared_ptr<QueuedRequest>& request);

    QThread* execThread() const;
    void setExecThread(QThread* thread);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace core

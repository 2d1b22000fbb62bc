#pragma once
// Posts queued notifications on the main thread in their order, in slices like AdaptiveExecutor's,
// so a burst of notifications never holds the main thread for long.
#include <QVariantMap>

#include <memory>

namespace core {

class NotificationCenter;

class AdaptiveDispatcher {
public:
    // The process's dispatcher, posting on the default centre.
    static AdaptiveDispatcher& instance();

    explicit AdaptiveDispatcher(NotificationCenter& center);
    ~AdaptiveDispatcher();
    AdaptiveDispatcher(const AdaptiveDispatcher&) = delete;
    AdaptiveDispatcher& operator=(const AdaptiveDispatcher&) = delete;

    // A dictionary with "name" (required), "object" and "userInfo"; from any thread.
    void addToQueue(const QVariantMap& notification);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace core

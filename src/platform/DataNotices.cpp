/*
 * Hands each notice to the one listener, or queues it under the mutex until a listener is set,
 * which then gets the queue in order on the thread that set it.
 */
#include "platform/DataNotices.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    DataNotices::Listener listener;
    std::vector<std::pair<QString, QString>> pending;
};

Registry& registry()
{
    // Never deleted, so that notices told while static objects are being destroyed still find a
    // living mutex.
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

void DataNotices::tell(const QString& title, const QString& text)
{
    Listener listener;
    {
        std::lock_guard lock(registry().mutex);
        if (!registry().listener) {
            registry().pending.emplace_back(title, text);
            return;
        }
        listener = registry().listener;
    }
    // Called without the lock, so a listener may itself call tell() or setListener().
    listener(title, text);
}

void DataNotices::setListener(Listener listener)
{
    std::vector<std::pair<QString, QString>> pending;
    {
        std::lock_guard lock(registry().mutex);
        registry().listener = listener;
        if (listener)
            pending.swap(registry().pending);
    }
    for (const auto& [title, text] : pending)
        listener(title, text);
}

} // namespace platform

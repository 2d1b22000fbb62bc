/*
 * Keeps the process's one media transport factory in a slot guarded by a mutex.
 */
#include "media/MediaTransportAdapter.h"

#include <mutex>

namespace media {

namespace {

struct Slot {
    std::mutex mutex;
    MediaTransportAdapterFactory factory;
};

Slot& slot()
{
    static Slot s;
    return s;
}

} // namespace

void setMediaTransportAdapterFactory(MediaTransportAdapterFactory factory)
{
    std::lock_guard lock(slot().mutex);
    slot().factory = std::move(factory);
}

MediaTransportAdapterFactory mediaTransportAdapterFactory()
{
    // The caller gets a copy, so the factory runs outside the lock.
    std::lock_guard lock(slot().mutex);
    return slot().factory;
}

} // namespace media

#include "stack/ObjectPool.h"

#include "stack/Endpoint.h"

#include <belle-sip/belle-sip.h>

#include <mutex>

namespace stack {

belle_sip_object_pool_t* pushObjectPool()
{
    static std::once_flag first;
    std::call_once(first, [] {
        // The log handler too is made lazily, without a lock, on the first message.
        routeStackLog();
        belle_sip_object_unref(belle_sip_object_pool_push());
    });
    return belle_sip_object_pool_push();
}

ObjectPool::~ObjectPool() { belle_sip_object_unref(pool); }

} // namespace stack

#pragma once
// belle-sip's per-thread pool of temporary objects. belle-sip sets up its per-thread pool stacks
// and its log handler lazily without a lock, so two threads that parse first at the same time can
// crash or leak; every push goes through here, and the first one is made alone.
struct belle_sip_object_pool;

namespace stack {

belle_sip_object_pool* pushObjectPool();

// A pool for belle-sip's temporary objects on a thread that runs no belle-sip loop.
struct ObjectPool {
    belle_sip_object_pool* pool = pushObjectPool();
    ObjectPool() = default;
    ~ObjectPool();
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
};

} // namespace stack

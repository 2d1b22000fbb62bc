#pragma once
// A function the layer above installs (a factory, a presenter) and any thread calls: set and read
// under a lock of its own, and called outside it.
#include <QMutex>

namespace presence {

template <class Function> class GuardedHook {
public:
    void set(Function function)
    {
        QMutexLocker locker(&lock);
        value = std::move(function);
    }
    Function get() const
    {
        QMutexLocker locker(&lock);
        return value;
    }

private:
    mutable QMutex lock;
    Function value;
};

} // namespace presence

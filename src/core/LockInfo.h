#pragma once
#include <QtGlobal>

namespace core {

// One thread's holds of one RWLock.
struct LockInfo {
    qint64 readCount = 0;
    qint64 writeCount = 0;
};

} // namespace core

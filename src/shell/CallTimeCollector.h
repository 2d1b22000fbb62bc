#pragma once
#include <QtGlobal>

namespace shell {

// Hears the length of each connected call.
class CallTimeCollector {
public:
    virtual ~CallTimeCollector() = default;
    virtual void collectTime(qint64 seconds) = 0;
};

} // namespace shell

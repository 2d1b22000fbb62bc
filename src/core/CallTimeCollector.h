#pragma once
#include <QtGlobal>

namespace core {

// Hears the length of each connected call ("application.rateApp" is one).
class CallTimeCollector {
public:
    virtual ~CallTimeCollector() = default;
    virtual void collectTime(qint64 seconds) = 0;
};

} // namespace core

#pragma once
// The rate-the-application object ("application.rateApp"): it is told how long calls lasted.
#include <QtGlobal>

namespace sip {

class RateAppProtocol {
public:
    virtual ~RateAppProtocol() = default;
    virtual void collectTime(qint64 seconds) = 0;
};

} // namespace sip

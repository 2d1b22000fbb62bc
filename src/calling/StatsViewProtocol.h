#pragma once
// Who steps the statistics screen to the call before or after the one it shows.
#include <memory>

namespace sip {
class SipCall;
}

namespace calling {

class StatsViewProtocol {
public:
    virtual ~StatsViewProtocol() = default;
    virtual void pressentStatsForPreviousCall(const std::shared_ptr<sip::SipCall>& shown) = 0;
    virtual void pressentStatsForNextCall(const std::shared_ptr<sip::SipCall>& shown) = 0;
};

} // namespace calling

#pragma once
// A SUBSCRIBE refresh rule set by a factor of the granted expiry. The factor comes from settings
// as a single-precision number, so 0.9 refreshes 600 s after 539 s, not 540 s.
#include <functional>

namespace stack {

// granted * multiplier in double precision, fraction dropped; negative products give 0.
int multipliedRefreshDelay(float multiplier, int grantedSec);

// A SubscriptionConfig::refreshDelay that applies the factor.
std::function<int(int expiresSec)> refreshDelayMultiplier(float multiplier);

} // namespace stack

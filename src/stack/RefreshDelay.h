#pragma once
// When a subscription is refreshed: the engine's hook (or the default margin) decides, and the
// result is kept inside the expiry, so a hook's zero, negative or too long answer neither
// refreshes in a loop nor lets the subscription lapse.
#include <functional>

namespace stack {

// Seconds from a granted expiry to the refresh, within [1, expires - 1] (1 for expiries of 2 s
// or less).
int refreshDelayFor(const std::function<int(int expiresSec)>& hook, int expiresSec);

} // namespace stack

/*
 * Turns a factor into a refresh rule: the returned function keeps its own copy of the multiplier
 * and logs what it computed.
 */
#include "stack/RefreshMultiplier.h"

#include "core/Log.h"

#include <climits>

namespace stack {

int multipliedRefreshDelay(float multiplier, int grantedSec)
{
    const double product = double(grantedSec) * double(multiplier);
    // The negated test also sends a NaN product to 0.
    if (!(product > 0))
        return 0;
    return product >= double(INT_MAX) ? INT_MAX : int(product);
}

std::function<int(int expiresSec)> refreshDelayMultiplier(float multiplier)
{
    return [multiplier](int expiresSec) {
        const int delay = multipliedRefreshDelay(multiplier, expiresSec);
        LOGI("Recieved SUBSCRIBE timeout, recalculating with multiplier %0.2f, from %d -> %d", double(multiplier),
             expiresSec, delay);
        return delay;
    };
}

} // namespace stack

/*
 * Asks the hook or the default for a delay, then clamps it: 700 for 600 becomes 599.
 */
#include "stack/RefreshDelay.h"

#include "stack/Types.h"

#include <algorithm>

namespace stack {

int refreshDelayFor(const std::function<int(int expiresSec)>& hook, int expiresSec)
{
    const int asked = hook ? hook(expiresSec) : defaultRefreshDelay(expiresSec);
    return std::clamp(asked, 1, std::max(1, expiresSec - 1));
}

} // namespace stack

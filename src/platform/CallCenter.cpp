/*
 * Passes questions about cellular calls on to one process-wide provider function, asking it anew
 * each time and keeping no calls of its own.
 */
#include "platform/CallCenter.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

std::mutex providerLock;
std::function<QList<CellularCall>()>& provider()
{
    static std::function<QList<CellularCall>()> current;
    return current;
}

} // namespace

QList<CellularCall> CallCenter::currentCalls() const
{
    std::function<QList<CellularCall>()> give;
    {
        // Only the copy is made under the lock; the provider runs outside it, so it may be slow or
        // call setProvider() without a deadlock.
        std::lock_guard lock(providerLock);
        give = provider();
    }
    return give ? give() : QList<CellularCall>();
}

int CallCenter::activeCallCount() const
{
    const QList<CellularCall> calls = currentCalls();
    return int(std::count_if(calls.begin(), calls.end(),
                             [](const CellularCall& c) { return c.state != CellularCallState::Disconnected; }));
}

void CallCenter::setProvider(std::function<QList<CellularCall>()> next)
{
    std::lock_guard lock(providerLock);
    provider() = std::move(next);
}

} // namespace platform

/*
 * Keeps one process-wide provider function behind a mutex; readers get a copy, so calling the
 * provider happens after the lock is released.
 */
#include "sip/CallVideoWindows.h"

#include <mutex>

namespace sip {

namespace {

std::mutex& providerMutex()
{
    static std::mutex m;
    return m;
}

CallVideoWindowProvider& provider()
{
    static CallVideoWindowProvider p;
    return p;
}

} // namespace

void setCallVideoWindowProvider(CallVideoWindowProvider p)
{
    std::lock_guard lock(providerMutex());
    provider() = std::move(p);
}

CallVideoWindowProvider callVideoWindowProvider()
{
    std::lock_guard lock(providerMutex());
    return provider();
}

} // namespace sip

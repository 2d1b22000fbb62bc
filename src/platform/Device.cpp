#include "platform/Device.h"

namespace platform {

Device& Device::current()
{
    static Device device;
    return device;
}

void Device::setProximityState(quint64 next)
{
    const quint64 old = state.exchange(next);
    if (old != next)
        emit proximityStateChanged(old, next);
}

} // namespace platform

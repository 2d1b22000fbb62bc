/*
 * Keeps the device's state in one object for the process: atomics for the sensor and interface
 * values, a mutex for the two names, which are returned as copies.
 */
#include "platform/Device.h"

namespace platform {

Device& Device::current()
{
    static Device device;
    return device;
}

void Device::setProximityState(quint64 next)
{
    // The exchange reads and replaces in one step, so of two threads setting the same new state
    // only one sees a change and announces it.
    const quint64 old = state.exchange(next);
    if (old != next)
        emit proximityStateChanged(old, next);
}

QString Device::model() const
{
    std::lock_guard lock(identityMutex);
    return modelName;
}

QString Device::carrierName() const
{
    std::lock_guard lock(identityMutex);
    return carrier;
}

void Device::setModel(const QString& model)
{
    std::lock_guard lock(identityMutex);
    modelName = model;
}

void Device::setCarrierName(const QString& name)
{
    std::lock_guard lock(identityMutex);
    carrier = name;
}

} // namespace platform

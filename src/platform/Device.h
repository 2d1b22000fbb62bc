#pragma once
// The current device's proximity sensor: monitoring is switched on while a call may hold the
// phone at the ear, and the sensor's state (1: something close to the screen) is announced on
// every change. A desktop has no sensor; a test or a bridge sets the state.
#include <QObject>
#include <atomic>

namespace platform {

class Device : public QObject {
    Q_OBJECT
public:
    static Device& current();

    bool isProximityMonitoringEnabled() const { return monitoring; }
    void setProximityMonitoringEnabled(bool enabled) { monitoring = enabled; }
    quint64 proximityState() const { return state; }
    // Announced on the setting thread, only when the state changes.
    void setProximityState(quint64 next);

signals:
    void proximityStateChanged(quint64 oldState, quint64 newState);

private:
    Device() = default;
    std::atomic_bool monitoring{false};
    std::atomic<quint64> state{0};
};

} // namespace platform

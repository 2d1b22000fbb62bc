#pragma once
// The current device's proximity sensor: monitoring is switched on while a call may hold the
// phone at the ear, and the sensor's state (1: something close to the screen) is announced on
// every change. A desktop has no sensor; a test or a bridge sets the state. Also what the device
// says of itself: its model name, its cellular provider's carrier name and whether it has a
// cellular data interface (a desktop has neither).
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>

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

    // "iPhone", "iPad", ...; "Desktop" here.
    QString model() const;
    // Empty without a cellular provider.
    QString carrierName() const;
    void setModel(const QString& model);
    void setCarrierName(const QString& name);
    // A cellular data interface that a request can bring up; none unless a test or a bridge to a
    // paired phone says there is one.
    bool hasCellularInterface() const { return cellularInterface; }
    void setCellularInterface(bool present) { cellularInterface = present; }

signals:
    void proximityStateChanged(quint64 oldState, quint64 newState);

private:
    Device() = default;
    std::atomic_bool monitoring{false};
    std::atomic<quint64> state{0};
    std::atomic_bool cellularInterface{false};
    mutable std::mutex identityMutex;
    QString modelName = QStringLiteral("Desktop");
    QString carrier;
};

} // namespace platform

#pragma once
// The always-online push receiver ("alwaysOn.notification.receiver"): sees every push before the
// push service and takes no action on it; it can pick up an incoming call from its own
// confirmation alert, through the account's always-online second registration.
#include "connectivity/ConnectivityServices.h"

#include <QObject>
#include <QVariantMap>
#include <memory>

namespace sip {
class SipCallParking;
}

namespace connectivity {

class AlwaysOnNotificationReceiver : public QObject, public AlwaysOnNotificationReceiverProtocol {
    Q_OBJECT
public:
    void receiveNotification(const QVariantMap& payload) override;
    // Button 1 picks up the call of parkingData; any answer drops the alert's data.
    void alertViewClickedButtonAtIndex(int index);
    // Null, with a log line, when the payload names no parking number.
    std::shared_ptr<sip::SipCallParking> parseCallToParkingRemoteNotificationKey(const QVariantMap& payload);

    QVariantMap parkingData() const { return parkingData_; }
    void setParkingData(const QVariantMap& data) { parkingData_ = data; }

    // "+" before a parking number of digits only.
    static QString parkingNumber(const QVariantMap& payload);

private:
    QVariantMap parkingData_;
};

} // namespace connectivity

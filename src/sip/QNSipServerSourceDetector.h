#pragma once
// Learns, per stack account, where the operator's command server sends its commands from, and
// sends the account's server commands back there (out chain "QNServerCmd") with that Call-ID.
// Only the operator's command server, as the account's server proves it, is learned: anyone can
// send a MESSAGE, with any From.
#include "core/IOLayer.h"

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace sip {

inline const QString kServerCommandChain = QStringLiteral("QNServerCmd");
inline const QString kSmsCommandUriNotification = QStringLiteral("sms.commandUri");

class QNSipServerSourceDetector : public core::IOInModule, public core::IOOutModule {
public:
    struct Route {
        QString callId;
        QString dest;
        bool operator==(const Route&) const = default;
    };

    // Never takes the item: the readers of command answers come after it.
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 200; }
    // Points "des" and "call_idStr" at the account's command server, when one is known.
    QVariant processOut(const QVariant& message, QVariantMap& context) override;

    std::optional<Route> routeFor(int pjIndex) const;

private:
    mutable std::mutex lock;
    QMap<int, Route> dataForAcc;
};

} // namespace sip

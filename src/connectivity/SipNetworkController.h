#pragma once
// The network controller ("sipManager.net.ctrl"): keeps an ordered list of candidate tunnels,
// writes the current one into the engine's tunnel setting and (re)starts the engine, then follows
// the registration states: a failure moves on to the next tunnel, the first success marks the
// route established, and after the last tunnel failed it starts again from the first one after a
// pause. List changes and the engine's work run on "SipCoreThread".
#include "connectivity/SipTunnel.h"
#include "sip/InfoCenter.h"

#include <QList>
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>

namespace core {
class EventLogger;
}

namespace sip {
class SIP;
}

namespace connectivity {

class SipNetworkController : public QObject,
                             public sip::InfoCenterProtocol,
                             public std::enable_shared_from_this<SipNetworkController> {
    Q_OBJECT
    // Spelled so: the call-placement check reads it by name.
    Q_PROPERTY(bool etablished READ etablished)
    Q_PROPERTY(QVariant eventLogger READ eventLoggerValue)
public:
    static constexpr double kRetryDelay = 10.0;

    // Subscribed to the engine's account states (the hub keeps it).
    static std::shared_ptr<SipNetworkController> create(const std::shared_ptr<sip::SIP>& engine,
                                                        const std::shared_ptr<core::EventLogger>& logger = nullptr);
    ~SipNetworkController() override;

    QList<SipTunnel> tunnels() const;
    void setTunnels(const QList<SipTunnel>& list);
    void addTunnel(const SipTunnel& tunnel);
    void removeTunnel(const SipTunnel& tunnel);
    void removeTunnels();

    void start();
    // Also withdraws a pending retry, so a stopped controller restarts nothing.
    void stop();
    void tryNextTunnel();

    bool etablished() const { return established; }
    bool tryingToConnect() const { return trying; }
    int tunnelIndex() const { return index; }
    bool retryPending() const { return retryArmed; }
    std::shared_ptr<core::EventLogger> eventLogger() const;
    void setEventLogger(const std::shared_ptr<core::EventLogger>& logger);
    QVariant eventLoggerValue() const;
    // The pause after the last tunnel failed (tests shorten it).
    void setRetryDelay(double seconds) { retryDelay = seconds; }

    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;

private:
    explicit SipNetworkController(const std::shared_ptr<sip::SIP>& engine);
    void onCoreThread(std::function<void(sip::SIP&)> work);
    void event(const QString& name, const std::optional<QVariantMap>& data = std::nullopt) const;
    void cancelRetry();
    QString currentText() const;

    std::weak_ptr<sip::SIP> engine;
    mutable std::mutex lock;
    QList<SipTunnel> list;
    std::shared_ptr<core::EventLogger> logger;
    std::atomic<int> index{0};
    std::atomic<bool> established{false};
    std::atomic<bool> trying{false};
    std::atomic<bool> retryArmed{false};
    double retryDelay = kRetryDelay;
};

} // namespace connectivity

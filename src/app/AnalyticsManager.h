#pragma once
#include "app/AnalyticsManagerProtocol.h"
#include "app/GoogleAnalyticsManager.h"

#include <QList>
#include <QObject>
#include <memory>

namespace app {

// The forwarding proxy under "analytics.mgr": every call goes to each enabled tracker; enabled()
// and setEnabled() reach every tracker. Answers come from the last tracker called.
class AnalyticsManager : public QObject, public AnalyticsManagerProtocol {
    Q_OBJECT
public:
    explicit AnalyticsManager(const SettingReader& settings);
    explicit AnalyticsManager(QList<std::shared_ptr<AnalyticsManagerProtocol>> trackers);

    void onEnterBackground() override;
    void onEnterForeground() override;
    void setLoadTime(double seconds, const QString& resource) override;
    void onScreenEnter(const QObject* screen) override;
    void onScreenEnterWithName(const QString& name) override;
    void onButtonPressed(const QObject* button) override;
    void setSource(const QString& source, qint64 count) override;
    void onSocialNetwork(const QString& network, const QString& action) override;
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    double dispatchInterval() const override;
    void setDispatchInterval(double seconds) override;

    int trackerCount() const { return int(managers.size()); }

private:
    template <class R, class Call> R forward(bool toEveryTracker, R none, Call&& call) const;

    QList<std::shared_ptr<AnalyticsManagerProtocol>> managers;
};

} // namespace app

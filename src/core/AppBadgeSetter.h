#pragma once
// Puts the sum of all badge providers on the application icon, 0.25 s after the last change.
#include "core/BadgesManagerListener.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace core {

class AppBadgeSetter : public QObject, public BadgesManagerListener {
    Q_OBJECT
public:
    static constexpr int quietPeriodMs = 250;

    AppBadgeSetter();

    void badgeUpdated(const QString& key, qint64 newValue, BadgesManager* manager) override;
    void badgeGroupUpdated(const QString&, qint64, BadgesManager*) override {}

    void setValueToApp();

private:
    QPointer<BadgesManager> manager;
    QTimer timer;
};

} // namespace core

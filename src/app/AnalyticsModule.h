#pragma once
#include "app/GoogleAnalyticsManager.h"
#include "core/Bootable.h"

#include <QObject>

namespace app {

// Publishes the analytics proxy in its setup step.
class AnalyticsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1031; }
    static quint64 bootCfgFlags() { return 0; }

    void bootSetup(const QString& mode) override;

    // Where the module reads the user defaults by key path.
    static void setSettingReader(SettingReader reader);
};

} // namespace app

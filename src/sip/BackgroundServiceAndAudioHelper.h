#pragma once
// The engine's call-counting and audio companion. For now it follows the hub's four categories
// and keeps the last state of each; the counting and the audio session join it later.
#include "sip/InfoCenter.h"

#include <QHash>
#include <QObject>
#include <mutex>

namespace sip {

class BackgroundServiceAndAudioHelper : public QObject, public InfoCenterProtocol {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 0; }
    static quint64 bootCfgFlags() { return 0; }

    BackgroundServiceAndAudioHelper();
    ~BackgroundServiceAndAudioHelper() override;

    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;

    // The last state of the category, empty before any ("SipStart" / "SipStop" for the engine's).
    QString lastState(const QString& category) const;
    QString lastSipEvent() const { return lastState(kInfoCenterCategorySipEvents); }

private:
    mutable std::mutex mutex;
    QHash<QString, QString> states;
};

} // namespace sip

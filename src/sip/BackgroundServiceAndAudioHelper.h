#pragma once
// The engine's call-counting and audio companion. For now it follows the hub's four categories
// and keeps the last engine event; the counting and the audio session join it later.
#include "sip/InfoCenter.h"

#include <QObject>
#include <QStringList>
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

    // "SipStart" after a start, "SipStop" after a stop, empty before either.
    QString lastSipEvent() const;

private:
    mutable std::mutex mutex;
    QString sipEvent;
};

} // namespace sip

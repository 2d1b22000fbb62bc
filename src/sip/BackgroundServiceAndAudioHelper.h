#pragma once
// The engine's call-counting and audio companion: the list of the SIP calls that exist and the
// counting questions the engine and the call object ask before they act, and, from the hub's
// call, application, sound-device and engine states, the audio session, the music player, the
// proximity sensor, the idle timer and the background strategy.
#include "sip/InfoCenter.h"
#include "sip/SipCall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace sip {

class BackgroundMode;
class SIP;

class BackgroundServiceAndAudioHelper : public QObject, public InfoCenterProtocol {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 0; }
    static quint64 bootCfgFlags() { return 0; }

    BackgroundServiceAndAudioHelper();
    ~BackgroundServiceAndAudioHelper() override;

    // The engine this companion serves; without one it asks the registry ("sipManager.instance").
    void setEngine(const std::weak_ptr<SIP>& engine);

    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;

    // The last state of the category, empty before any ("SipStart" / "SipStop" for the engine's).
    QString lastState(const QString& category) const;
    QString lastSipEvent() const { return lastState(kInfoCenterCategorySipEvents); }

    // Counting (each under the list lock).
    unsigned activeCallCounter() const;
    unsigned activeNotConnectedCounter() const;
    unsigned activeIncomingCallCounter() const;
    unsigned callsCountInConfernece() const;
    bool allCallsHaveNoHoldInProgress() const;
    // Runs `settled` once on the context's thread: with true as soon as no call has a hold
    // outstanding (at once when none has), with false when the deadline comes first. Nothing
    // waits meanwhile: the hold answers and the calls' removal wake it.
    void whenNoHoldInProgress(QObject* context, int deadlineMs, std::function<void(bool inTime)> settled);
    // A call's hold answer arrived: the waits look again.
    void holdsChanged();
    // Whether every listed call but `excluded` and the conference members is confirmed and held
    // by us with a 200.
    bool allCallsHeld(const SipCall* excluded) const;
    SipCallRef nextIncomingSipCall() const;
    // Runs the work, under the list lock and in list order, for each confirmed call whose media
    // is active or held by the peer.
    void setAllCalls(const std::function<void(SipCall&)>& work) const;
    // The phone's cellular calls that are not disconnected.
    unsigned activeGsmCallsCount() const;
    QList<SipCallRef> activeSipCalls() const;

    void addCall(const SipCallRef& call);
    void remCall(const SipCallRef& call);

    // Chooses the strategy of the "useMultitasking" value; the same value keeps the current one.
    void configureBackgroundMode(int mode);
    int actBmMode() const;
    std::shared_ptr<BackgroundMode> bmHelper() const;

    bool appIsActive() const { return mAppIsActive; }
    bool appIsInForeground() const { return mAppIsInForeground; }
    quint64 proximityState() const { return mProximityState; }

    // The type name of the current route's first output ("Receiver", "Speaker"); empty when the
    // route has none or cannot be read.
    static QString getAudioOutput();
    static void logAudioOutput(const QString& text);

private:
    void callStateChanged(const QString& state, const SipCallRef& call);
    void appEvent(const QString& state);
    void soundDeviceEvent(const QString& state);
    void resignActive();
    void holdCallsForCellularCall();
    void runNecessaryUpdates();
    void setProximity();
    void setIdleTimer();
    std::shared_ptr<SIP> engine() const;

    mutable std::recursive_mutex listLock;
    QList<SipCallRef> calls;
    struct HoldWait;
    std::mutex holdWaitsLock;
    QList<std::shared_ptr<HoldWait>> holdWaits;
    void endHoldWait(const std::shared_ptr<HoldWait>& wait, bool inTime);
    std::atomic_bool mAppIsActive{false};
    std::atomic_bool mAppIsInForeground{false};
    std::atomic_bool shouldResumePlayer{false};
    std::atomic_bool wasSndOpen{false};
    std::atomic<quint64> mProximityState{0};
    // Guards the strategy and its number; the setting's observation may choose from any thread.
    mutable std::recursive_mutex bmLock;
    std::shared_ptr<BackgroundMode> strategy;
    int mActBmMode = -1;
    std::weak_ptr<SIP> givenEngine;
    mutable std::mutex mutex;
    QHash<QString, QString> states;
};

} // namespace sip

#pragma once
// The engine's call-counting and audio companion: the list of the SIP calls that exist and the
// counting questions the engine and the call object ask before they act.
#include "sip/InfoCenter.h"
#include "sip/SipCall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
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

    // Counting (each under the list lock).
    unsigned activeCallCounter() const;
    unsigned activeNotConnectedCounter() const;
    unsigned activeIncomingCallCounter() const;
    unsigned callsCountInConfernece() const;
    bool allCallsHaveNoHoldInProgress() const;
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

private:
    mutable std::recursive_mutex listLock;
    QList<SipCallRef> calls;
    mutable std::mutex mutex;
    QHash<QString, QString> states;
};

} // namespace sip

#pragma once
// One account as the engine holds it in the stack: the account's uid, its stack account index and
// that of its second registration, its values and its registration state. Read from several
// threads (lookups, the stack's callback thread) while "SipCoreThread" changes it.
#include "stack/Types.h"

#include <QMutex>
#include <QObject>
#include <QVariantMap>

#include <atomic>

namespace sip {

class SIP;

class SipAccount : public QObject {
    Q_OBJECT
public:
    static constexpr int none = -1;

    SipAccount() = default;
    SipAccount(int uid, int pjsipAccIndex, const QVariantMap& settings);
    ~SipAccount() override;

    int uid() const { return uid_.load(); }
    void setUid(int uid) { uid_.store(uid); }
    int pjsipAccIndex() const { return pjsipAccIndex_.load(); }
    void setPjsipAccIndex(int index) { pjsipAccIndex_.store(index); }
    int subAccountpjsipAccIndex() const { return subAccountpjsipAccIndex_.load(); }
    void setSubAccountpjsipAccIndex(int index) { subAccountpjsipAccIndex_.store(index); }

    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool value) { enabled_.store(value); }
    bool registered() const { return registered_.load(); }
    void setRegistered(bool value) { registered_.store(value); }
    int lastStatusArrived() const { return lastStatusArrived_.load(); }
    void setLastStatusArrived(int code) { lastStatusArrived_.store(code); }
    double failedRetryTime() const { return failedRetryTime_.load(); }
    void setFailedRetryTime(double seconds) { failedRetryTime_.store(seconds); }
    // The delay of the retry to arm now; the next one doubles, and after 128 s the series goes on
    // from 20 s, so a registrar that is down for long is not asked ever more rarely.
    double takeRetryDelay();
    int mwiNewVoiceMessages() const { return mwiNewVoiceMessages_.load(); }
    void setMwiNewVoiceMessages(int count) { mwiNewVoiceMessages_.store(count); }
    QString backgroundCurrentState() const;
    void setBackgroundCurrentState(const QString& state);
    // Whether the last successful answer came over a transport the engine keeps for the account.
    bool hasRegisterTransport() const { return registerTransport_.load(); }
    void setHasRegisterTransport(bool value) { registerTransport_.store(value); }

    // A copy: the screens change the account's values on the main thread while the engine reads.
    QVariantMap settings() const;
    void setSettings(const QVariantMap& settings);
    // The configuration the stack account was made with; live changes go through it.
    stack::AccountConfig config() const;
    void setConfig(const stack::AccountConfig& config);

    // Starts the registration when enabled, else sends the unregistration ("SipCoreThread").
    virtual void registerAcc(SIP& engine);
    // Forgets the registration client without sending anything, so the stack does not retry.
    virtual void disableRegisterSession(SIP& engine);
    // After a network change the next REGISTER opens a new connection; the stack status.
    int closeRegisterTransport(SIP& engine);
    void removeFromPjsip(SIP& engine);
    // The server (or the outbound proxy in use) over an allowed network: any with "useMobileData",
    // else Wi-Fi or wired only. status: 0 none, 1 Wi-Fi or wired, 2 cellular. Never a lookup.
    bool reachabilityForSip(int* status = nullptr) const;

    // For "%@" in log lines: index, uid and state, never a value of the settings.
    QString description() const;

private:
    std::atomic<int> uid_{none};
    std::atomic<int> pjsipAccIndex_{none};
    std::atomic<int> subAccountpjsipAccIndex_{none};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> registered_{false};
    std::atomic<int> lastStatusArrived_{-1};
    std::atomic<double> failedRetryTime_{1.0};
    std::atomic<int> mwiNewVoiceMessages_{0};
    std::atomic<bool> registerTransport_{false};
    mutable QMutex mutex;
    QVariantMap settings_;
    stack::AccountConfig config_;
    QString backgroundCurrentState_; // null: none
};

} // namespace sip

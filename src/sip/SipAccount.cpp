/*
 * Holds one account's live state for several threads at once. Single numbers and flags are
 * atomics, while the settings, the configuration and the state text share one mutex and are handed
 * out as copies, so a caller never holds a reference into guarded data.
 */
#include "sip/SipAccount.h"

#include "core/Format.h"
#include "core/Log.h"

namespace sip {

SipAccount::SipAccount(int uid, int pjsipAccIndex, const QVariantMap& settings)
    : uid_(uid)
    , pjsipAccIndex_(pjsipAccIndex)
    , settings_(settings)
{
}

SipAccount::~SipAccount() { LOGV("SipAccount dealloc %@", description()); }

double SipAccount::takeRetryDelay()
{
    const double delay = failedRetryTime_.load();
    // Starting from 1 the calls return 1, 2, 4 and so on to 128; 128 exceeds 100, so 10 * 2 = 20
    // is stored, and the series continues 20, 40, 80, 160, 20.
    failedRetryTime_.store((delay > 100 ? 10 : delay) * 2);
    return delay;
}

QString SipAccount::backgroundCurrentState() const
{
    QMutexLocker lock(&mutex);
    return backgroundCurrentState_;
}

void SipAccount::setBackgroundCurrentState(const QString& state)
{
    QMutexLocker lock(&mutex);
    backgroundCurrentState_ = state;
}

QVariantMap SipAccount::settings() const
{
    QMutexLocker lock(&mutex);
    return settings_;
}

void SipAccount::setSettings(const QVariantMap& settings)
{
    QMutexLocker lock(&mutex);
    settings_ = settings;
}

stack::AccountConfig SipAccount::config() const
{
    QMutexLocker lock(&mutex);
    return config_;
}

void SipAccount::setConfig(const stack::AccountConfig& config)
{
    QMutexLocker lock(&mutex);
    config_ = config;
}

QString SipAccount::description() const
{
    // Reads atomics only, so it needs no lock and can be logged from the destructor.
    return core::format("<SipAccount pj_accid=%d uid=%d enabled=%d registered=%d last=%d>", pjsipAccIndex(), uid(),
                        enabled() ? 1 : 0, registered() ? 1 : 0, lastStatusArrived());
}

} // namespace sip

#include "sip/SipAccount.h"

namespace sip {

SipAccount::SipAccount(int uid, int pjsipAccIndex, const QVariantMap& settings)
    : uid_(uid)
    , pjsipAccIndex_(pjsipAccIndex)
    , settings_(settings)
{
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

} // namespace sip

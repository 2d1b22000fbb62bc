#include "sip/BackgroundServiceAndAudioHelper.h"

#include "core/Log.h"
#include "sip/SipUtils.h"

namespace sip {

namespace {

SipCallRef callOf(const QVariantMap& userData) { return userData.value(QStringLiteral("sipCall")).value<SipCallRef>(); }

int intOf(const QVariant& value, int fallback) { return value.isValid() ? value.toInt() : fallback; }

} // namespace

BackgroundServiceAndAudioHelper::BackgroundServiceAndAudioHelper() = default;
BackgroundServiceAndAudioHelper::~BackgroundServiceAndAudioHelper() = default;

void BackgroundServiceAndAudioHelper::updateState(const QString& state, const QString& category,
                                                  const QVariantMap& userData)
{
    LOGI("got state %@ cat %@", state, category);
    {
        std::lock_guard lock(mutex);
        states.insert(category, state);
    }
    if (category == kInfoCenterCategoryCallStates) {
        const SipCallRef call = callOf(userData);
        if (state == QLatin1String("CallCommercing") || state == QLatin1String("CallIncoming")) {
            if (call)
                addCall(call);
        } else if (state == QLatin1String("CallDisconnected") || state == QLatin1String("CallFailed")) {
            if (call)
                remCall(call);
        }
    }
}

QString BackgroundServiceAndAudioHelper::lastState(const QString& category) const
{
    std::lock_guard lock(mutex);
    return states.value(category);
}

unsigned BackgroundServiceAndAudioHelper::activeCallCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += !c->hangupByUser() && !c->ignore();
    return n;
}

unsigned BackgroundServiceAndAudioHelper::activeNotConnectedCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += !c->hangupByUser() && !c->acceptByUser() && c->connectionState() < 5;
    return n;
}

unsigned BackgroundServiceAndAudioHelper::activeIncomingCallCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += c->incomingCall() && !c->hangupByUser() && !c->acceptByUser() && !c->ignore();
    return n;
}

unsigned BackgroundServiceAndAudioHelper::callsCountInConfernece() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += c->inConference() && !c->ignore() && !c->hangupBySip() && !c->hangupByUser();
    LOGI("callsCountInConfernece result %d", n);
    return n;
}

bool BackgroundServiceAndAudioHelper::allCallsHaveNoHoldInProgress() const
{
    std::lock_guard lock(listLock);
    bool none = true;
    for (const auto& c : calls)
        none = none && !c->sentHold();
    LOGI("allCallsHaveNoHoldInProgress result %d", none);
    return none;
}

bool BackgroundServiceAndAudioHelper::allCallsHeld(const SipCall* excluded) const
{
    std::lock_guard lock(listLock);
    const int c = int(callsCountInConfernece());
    const int z = int(calls.size()) - c - (excluded ? 1 : 0);
    int h = 0;
    for (const auto& call : calls) {
        const int media = intOf(call->mediaStatus(), -1);
        h += call.get() != excluded && !call->inConference() && call->connectionState() == 5
            && (media == 0 || media == 2) && call->holdStatusCode() == 200;
    }
    LOGI("allCallsHeld result z=%d c=%d %d", z, c, h);
    return z == h;
}

SipCallRef BackgroundServiceAndAudioHelper::nextIncomingSipCall() const
{
    std::lock_guard lock(listLock);
    for (const auto& c : calls)
        if (!c->hangupByUser() && c->incomingCall() && !c->acceptByUser() && !c->ignore())
            return c;
    return {};
}

void BackgroundServiceAndAudioHelper::setAllCalls(const std::function<void(SipCall&)>& work) const
{
    std::lock_guard lock(listLock);
    for (const auto& c : calls) {
        const int media = intOf(c->mediaStatus(), -1);
        if (c->connectionState() == 5 && (media == 1 || media == 3))
            work(*c);
    }
}

unsigned BackgroundServiceAndAudioHelper::activeGsmCallsCount() const { return SipUtils::cellularCallCount(); }

QList<SipCallRef> BackgroundServiceAndAudioHelper::activeSipCalls() const
{
    std::lock_guard lock(listLock);
    return calls;
}

void BackgroundServiceAndAudioHelper::addCall(const SipCallRef& call)
{
    std::lock_guard lock(listLock);
    calls.append(call);
}

void BackgroundServiceAndAudioHelper::remCall(const SipCallRef& call)
{
    std::lock_guard lock(listLock);
    calls.removeAll(call);
}

} // namespace sip

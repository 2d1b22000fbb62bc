/*
 * Keeps a message-waiting subscription per account in step with its settings and registration.
 * followMwiSetting decides, startMwi builds a message-summary subscription and stores its id in
 * the account's slot, and stopMwi clears that id and ends it. mwiRunning looks the id up among the
 * subscriptions, so a repeated start or stop is ignored.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/SipAddress.h"

namespace stack {

namespace {

constexpr int kDefaultMwiExpiresSec = 3600;

bool registered(const AccountSlot& slot)
{
    return slot.refresher && !slot.unregistering && slot.statusCode >= 200 && slot.statusCode < 300;
}

} // namespace

bool Endpoint::Impl::mwiRunning(int index) const
{
    if (!validIndex(index))
        return false;
    auto it = subscriptions.find(accounts[index].mwiSubscription);
    // A record that is ending or terminated does not count, so startMwi may replace it while it
    // still exists.
    return it != subscriptions.end() && !it->second.ending && it->second.state != SubscriptionState::Terminated;
}

void Endpoint::Impl::startMwi(int index)
{
    if (destroyed || !validIndex(index) || !accounts[index].cfg.mwiEnabled || mwiRunning(index))
        return;
    AccountSlot& slot = accounts[index];
    // RFC 3842: the mailbox the account names, else its own address, for which the server answers.
    const QString target = slot.cfg.mwiUri.isEmpty() ? slot.cfg.id : slot.cfg.mwiUri;
    const auto mailbox = parseSipAddress(target);
    if (!mailbox) {
        LOGE("account %d: no message-waiting subscription, %@ is not a SIP address", index, target);
        return;
    }
    SubscriptionConfig sub;
    sub.account = index;
    sub.to = mailbox->uri;
    sub.event = QStringLiteral("message-summary");
    sub.expiresSec = slot.cfg.mwiExpiresSec > 0 ? slot.cfg.mwiExpiresSec : kDefaultMwiExpiresSec;
    // accounts may have grown since the last start, and index is used on mwiWatches below.
    if (mwiWatches.size() < accounts.size())
        mwiWatches.resize(accounts.size());
    if (!mwiWatches[index])
        mwiWatches[index] = std::make_unique<MwiWatch>(endpointListener, index);
    int id = 0;
    if (!ok(startSubscription(sub, mwiWatches[index].get(), &id))) {
        LOGE("account %d: the message-waiting subscription did not go out", index);
        return;
    }
    slot.mwiSubscription = id;
    LOGI("account %d: message-waiting subscription %d", index, id);
}

void Endpoint::Impl::stopMwi(int index)
{
    if (!validIndex(index))
        return;
    const bool running = mwiRunning(index);
    const int id = accounts[index].mwiSubscription;
    // Cleared before any return below, so an id whose subscription already ended is dropped too.
    accounts[index].mwiSubscription = 0;
    if (!running)
        return;
    SubscriptionListener* listener = nullptr;
    if (!ok(endSubscription(id, &listener)))
        return;
    LOGI("account %d: message-waiting subscription %d ended", index, id);
    // endSubscription took the listener away: the end is ours to report.
    notify([index](EndpointListener& l) { l.onMwiState(index, SubscriptionState::Terminated); });
}

void Endpoint::Impl::followMwiSetting(int index)
{
    // An account with no registrar starts at once; one with a registrar waits for a 2xx
    // registration. index must be valid, as it is not checked here.
    const AccountSlot& slot = accounts[index];
    if (!slot.cfg.mwiEnabled)
        stopMwi(index);
    else if (slot.cfg.registrarUri.isEmpty() || registered(slot))
        startMwi(index);
}

} // namespace stack

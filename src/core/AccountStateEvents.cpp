/*
 * Delivers account state changes to functions tied to the life of a QObject. A follower is
 * attached at once when the registry has a source, and otherwise waits in a list until a source is
 * announced. When the receiver is destroyed, its follower is taken out of the list and off its
 * source. One mutex guards the list and orders attaching against removal.
 */
#include "core/AccountStateEvents.h"

#include "core/Askable.h"
#include "core/Keys.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <vector>

namespace core {

namespace {

class FunctionListener : public AccountStateListener {
public:
    explicit FunctionListener(std::function<void(const AccountStateEvent&)> onEvent)
        : onEvent(std::move(onEvent))
    {
    }
    void accountStateChanged(const AccountStateEvent& event) override { onEvent(event); }

private:
    std::function<void(const AccountStateEvent&)> onEvent;
};

// A listener of a receiver, with the source it was added to once it has one.
struct Follower {
    // The destroyed handler shares ownership of the follower and so keeps the listener alive as
    // long as the receiver. The source is held weakly, so following does not prolong its life.
    std::shared_ptr<FunctionListener> listener;
    QPointer<QObject> receiver;
    std::weak_ptr<AccountStateEvents> source;
};

// The followers waiting for a source; the lock also orders a follower's adding against its
// receiver going, so a listener is never added for a receiver already gone.
std::mutex& followersLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<Follower>>& waitingFollowers()
{
    static std::vector<std::shared_ptr<Follower>> waiting;
    return waiting;
}

// Call with followersLock() held. The mutex is not recursive, so adding a listener must not lead
// back into these functions on the same thread.
void attach(Follower& follower, const std::shared_ptr<AccountStateEvents>& source)
{
    follower.source = source;
    source->addAccountStateListener(follower.listener, follower.receiver.data());
}

} // namespace

QString AccountStateEvent::statusText() const
{
    switch (state) {
    case RegistrationState::Registered: return QCoreApplication::translate("Localizable", "registered");
    case RegistrationState::Registering: return QCoreApplication::translate("Localizable", "registering...");
    case RegistrationState::NotRegistered: break;
    }
    return QCoreApplication::translate("Localizable", "not registered");
}

std::shared_ptr<AccountStateEvents> accountStateEvents()
{
    return Askable::askFor<AccountStateEvents>(core::kAccountsMgrInstance);
}

// Unlike followAccountStates(), this refuses when there is no source yet and leaves nothing
// waiting.
bool listenToAccountStates(QObject* receiver, std::function<void(const AccountStateEvent&)> onEvent)
{
    if (!receiver || !accountStateEvents())
        return false;
    followAccountStates(receiver, std::move(onEvent));
    return true;
}

void followAccountStates(QObject* receiver, std::function<void(const AccountStateEvent&)> onEvent)
{
    if (!receiver)
        return;
    auto follower = std::make_shared<Follower>();
    follower->listener = std::make_shared<FunctionListener>(std::move(onEvent));
    follower->receiver = receiver;
    {
        std::lock_guard lock(followersLock());
        // Asked under the lock: a source announced meanwhile finds this follower waiting.
        if (const auto source = accountStateEvents())
            attach(*follower, source);
        else
            waitingFollowers().push_back(follower);
    }
    // A follower that never got a source has an empty weak pointer, so only the list entry is
    // erased.
    QObject::connect(receiver, &QObject::destroyed, [follower] {
        std::lock_guard lock(followersLock());
        std::erase(waitingFollowers(), follower);
        if (const auto source = follower->source.lock())
            source->removeAccountStateListener(follower->listener.get());
    });
}

void announceAccountStateSource(const std::shared_ptr<AccountStateEvents>& source)
{
    if (!source)
        return;
    std::lock_guard lock(followersLock());
    auto& waiting = waitingFollowers();
    // A receiver already being destroyed reads as null here, even if its handler is still waiting
    // for the lock. With three waiting and one such receiver, two are attached and the list is
    // emptied.
    for (const auto& follower : waiting)
        if (follower->receiver)
            attach(*follower, source);
    waiting.clear();
}

size_t accountStateFollowersWaiting()
{
    std::lock_guard lock(followersLock());
    return size_t(std::count_if(waitingFollowers().begin(), waitingFollowers().end(),
                                [](const auto& follower) { return !follower->receiver.isNull(); }));
}

} // namespace core

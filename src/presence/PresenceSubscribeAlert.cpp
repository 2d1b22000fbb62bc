/*
 * Turns subscription requests from watchers into questions for the user. A request is reduced to
 * its bare address, dropped if it already waits or has a stored decision, and otherwise queued;
 * showNext hands the head of the queue to the presenter. The presenter's callbacks lead to
 * answered, which passes a choice to the manager and moves on to the next question. The queue and
 * the showing flag have no lock, so reports from other threads must be posted to the main thread
 * before they touch them.
 */
#include "presence/PresenceSubscribeAlert.h"

#include "accounts/MemberProtocol.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "presence/BareAddress.h"
#include "presence/GuardedHook.h"
#include "presence/PresenceManager.h"

#include <QStringList>

namespace presence {

namespace {

GuardedHook<PresenceSubscribeAlert::Presenter>& installed()
{
    // Built on first use, so setPresenter does not depend on the order of static initialisation.
    // All alerts share this one presenter.
    static GuardedHook<PresenceSubscribeAlert::Presenter> presenter;
    return presenter;
}

} // namespace

void PresenceSubscribeAlert::setPresenter(Presenter presenter) { installed().set(std::move(presenter)); }

PresenceSubscribeAlert::PresenceSubscribeAlert(std::weak_ptr<PresenceManager> manager, AccountLookup accounts)
    : manager(std::move(manager))
    , accounts(std::move(accounts))
{
}

void PresenceSubscribeAlert::onPresenceSubscriptionRequest(const QString& watcher, int accountUid)
{
    const Waiting question{bareAddress(watcher), accountUid};
    if (question.watcher.isEmpty()) {
        LOGW("presence request of %@ not put to the user: no address in it", watcher);
        return;
    }
    // Equality covers the address and the account, so one watcher asking two accounts makes two
    // questions.
    if (queue.contains(question) || decided(question))
        return;
    LOGI("presence request of %@ for account %d put to the user", question.watcher, accountUid);
    queue.append(question);
    showNext();
}

void PresenceSubscribeAlert::onPresenceSubscriptionChange(const QString& watcher, bool, int accountUid)
{
    // Delivered on the deciding thread: the queue is the main thread's.
    const std::weak_ptr<PresenceSubscribeAlert> weak = weak_from_this();
    const Waiting question{watcher, accountUid};
    // The question is captured by value because the caller's string may be gone when the task
    // runs. The weak pointer lets a task that outlives the alert end without touching it.
    core::postToGuiThread([weak, question] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The one showing stays until the user closes it; its answer then changes nothing new.
        const qsizetype from = self->showing ? 1 : 0;
        // Walks backwards so that removeAt does not shift entries still to be visited: with three
        // queued and one showing, i takes 2 and then 1.
        for (qsizetype i = self->queue.size() - 1; i >= from; --i)
            if (self->queue.at(i) == question)
                self->queue.removeAt(i);
    });
}

QStringList PresenceSubscribeAlert::waiting() const
{
    QStringList out;
    for (const Waiting& question : queue)
        out << question.watcher;
    return out;
}

bool PresenceSubscribeAlert::decided(const Waiting& question) const
{
    const auto mgr = manager.lock();
    const auto account = mgr && accounts ? accounts(question.uid) : nullptr;
    // Without a manager or account no decision can be looked up, so the request counts as
    // undecided and the user is asked.
    if (!account)
        return false;
    const QVariantMap lists = mgr->subscriptionsFor(account.get());
    return lists.value(QStringLiteral("allowed")).toStringList().contains(question.watcher)
        || lists.value(QStringLiteral("denied")).toStringList().contains(question.watcher);
}

void PresenceSubscribeAlert::showNext()
{
    if (showing || queue.isEmpty())
        return;
    const Presenter presenter = installed().get();
    if (!presenter) {
        LOGW("presence request of %@ waits: nothing shows questions", queue.first().watcher);
        return;
    }
    // Copied because answered removes the entry from the queue while the callbacks still use their
    // question.
    const Waiting question = queue.first();
    const std::weak_ptr<PresenceSubscribeAlert> weak = weak_from_this();
    WatcherQuestion shown;
    shown.watcher = question.watcher;
    shown.accountUid = question.uid;
    shown.answer = [weak, question](bool allow) {
        if (const auto self = weak.lock())
            self->answered(question, allow);
    };
    shown.closed = [weak, question] {
        if (const auto self = weak.lock())
            self->answered(question, std::nullopt);
    };
    // When the presenter returns false the question stays at the head with showing unset, so the
    // next new request tries it again.
    showing = presenter(shown);
}

void PresenceSubscribeAlert::answered(const Waiting& question, std::optional<bool> allow)
{
    // Cleared before showNext below, which would otherwise return at once and leave the rest of
    // the queue stuck.
    showing = false;
    // Removed even without a choice; an entry left here would make the watcher's next request look
    // like a duplicate.
    queue.removeAll(question);
    if (allow) {
        const auto mgr = manager.lock();
        const auto account = mgr && accounts ? accounts(question.uid) : nullptr;
        LOGI("presence request of %@ for account %d %@ by the user", question.watcher, question.uid,
             *allow ? QStringLiteral("allowed") : QStringLiteral("blocked"));
        if (account)
            *allow ? mgr->allowMyStatusFor(question.watcher, account.get())
                   : mgr->denyMyStatusFor(question.watcher, account.get());
        else
            LOGW("presence request of %@: account %d is gone", question.watcher, question.uid);
    } else {
        // Still waiting in the stack: asked again when the watcher subscribes anew.
        LOGI("presence request of %@ closed without a choice", question.watcher);
    }
    showNext();
}

} // namespace presence

/*
 * Keeps a list of listeners by category and hands each posted state to those that match. A post
 * first collects its matches under the mutex, then delivers with the mutex released, working on
 * shared pointers that keep the listeners alive meanwhile. Matches fall into two groups: free
 * listeners, told together on the chosen thread or directly, and bound ones, each posted
 * separately to its receiver's context.
 */
#include "sip/InfoCenter.h"

#include "core/GuiThread.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QThread>

namespace sip {

InfoCenter::InfoCenter(QObject* coreContext)
    : core(coreContext)
{
}

InfoCenter::~InfoCenter()
{
    std::lock_guard lock(mutex);
    entries.clear();
}

void InfoCenter::setCoreContext(QObject* coreContext)
{
    std::lock_guard lock(mutex);
    core = coreContext;
}

// Adding does not look for an existing entry, so a listener added twice to one category is told
// twice.
void InfoCenter::addDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category)
{
    if (!listener || category.isEmpty())
        return;
    std::lock_guard lock(mutex);
    entries.append(Entry{listener, {}, category, {}, nullptr});
}

void InfoCenter::addDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category,
                             QObject* receiver)
{
    if (!receiver) {
        addDelegate(listener, category);
        return;
    }
    if (!listener || category.isEmpty())
        return;
    QObject* context = core::postContextFor(receiver);
    std::lock_guard lock(mutex);
    // The receiver is held weakly and its context as a plain pointer. A set context beside a null
    // receiver therefore marks an entry whose receiver has been destroyed, whereas a free entry
    // has both null and stays valid.
    entries.append(Entry{listener, {}, category, receiver, context});
}

void InfoCenter::addNotRetainedDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category)
{
    if (!listener || category.isEmpty())
        return;
    std::lock_guard lock(mutex);
    // With the retained pointer left null, the entry falls back to locking the weak one each time
    // it is used.
    entries.append(Entry{nullptr, listener, category, {}, nullptr});
}

void InfoCenter::removeDelegate(const InfoCenterProtocol* listener)
{
    if (!listener)
        return;
    std::lock_guard lock(mutex);
    // Entries of listeners and receivers that went away go with it.
    entries.removeIf([listener](const Entry& e) {
        // The locked pointer keeps the listener from being destroyed between the liveness test and
        // the address comparison.
        auto alive = e.listener();
        return !alive || alive.get() == listener || (e.receiverContext && !e.receiver);
    });
}

int InfoCenter::entryCount() const
{
    std::lock_guard lock(mutex);
    return int(entries.size());
}

InfoCenter::Matches InfoCenter::matching(const QString& category, const std::type_info* cls) const
{
    Matches found;
    std::lock_guard lock(mutex);
    for (const Entry& e : entries) {
        if (e.category != category)
            continue;
        auto listener = e.listener();
        // The type is compared on the object, not the pointer, so typeid yields the dynamic class:
        // with a class B derived from A, asking for A skips a B listener. A null class pointer
        // turns this test off. Dead entries are only skipped here; removeDelegate erases them.
        if (!listener || (cls && typeid(*listener) != *cls) || (e.receiverContext && !e.receiver))
            continue;
        if (e.receiverContext)
            found.bound.append(Bound{std::move(listener), e.receiver, e.receiverContext});
        else
            found.free.append(std::move(listener));
    }
    return found;
}

void InfoCenter::deliverLater(QObject* context, const QList<std::shared_ptr<InfoCenterProtocol>>& listeners,
                              const QString& state, const QString& category, const QVariantMap& userData)
{
    if (listeners.isEmpty())
        return;
    if (!context) {
        LOGE("InfoCenter: no thread to deliver %@ (%@) on; dropped", state, category);
        return;
    }
    // The queued call holds its listeners, so each stays alive until it has been told.
    QMetaObject::invokeMethod(
        context,
        [listeners, state, category, userData] {
            // All free listeners share one queued call and hear the state in the order they were
            // added.
            for (const auto& listener : listeners)
                listener->updateState(state, category, userData);
        },
        Qt::QueuedConnection);
}

void InfoCenter::deliverToReceivers(const QList<Bound>& bound, const QString& state, const QString& category,
                                    const QVariantMap& userData)
{
    // One post per listener, always queued, even from the receiver's own thread: what it hears
    // keeps the order in which it was posted.
    for (const Bound& target : bound)
        core::postToReceiver(target.receiver, target.context, [listener = target.listener, state, category, userData] {
            listener->updateState(state, category, userData);
        });
}

void InfoCenter::updateState(const QString& state, const QString& category, const QVariantMap& userData,
                             bool onMainThread)
{
    QObject* context = nullptr;
    if (onMainThread) {
        context = QCoreApplication::instance();
    } else {
        // The core context can be replaced from another thread, so it is read under the lock. The
        // lock ends with this block because matching takes the same non-recursive mutex.
        std::lock_guard lock(mutex);
        context = core.data();
    }
    const Matches found = matching(category, nullptr);
    deliverLater(context, found.free, state, category, userData);
    // Bound listeners do not depend on the context chosen above, so they are still told when there
    // is no core thread.
    deliverToReceivers(found.bound, state, category, userData);
}

void InfoCenter::updateStateForClass(const QString& state, const QString& category, const QVariantMap& userData,
                                     const std::type_info& cls, bool onMainThread)
{
    const Matches found = matching(category, &cls);
    // Posted before the direct calls below, so a state that a free listener posts from inside its
    // call reaches bound listeners after this one.
    deliverToReceivers(found.bound, state, category, userData);
    if (onMainThread) {
        deliverLater(QCoreApplication::instance(), found.free, state, category, userData);
        return;
    }
    // Outside the list lock: a listener may subscribe or post from inside its call.
    for (const auto& listener : found.free)
        listener->updateState(state, category, userData);
}

} // namespace sip

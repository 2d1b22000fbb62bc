#include "sip/InfoCenter.h"

#include "core/Log.h"

#include <QCoreApplication>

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

void InfoCenter::addDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category)
{
    if (!listener || category.isEmpty())
        return;
    std::lock_guard lock(mutex);
    entries.append(Entry{listener, {}, category});
}

void InfoCenter::addNotRetainedDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category)
{
    if (!listener || category.isEmpty())
        return;
    std::lock_guard lock(mutex);
    entries.append(Entry{nullptr, listener, category});
}

void InfoCenter::removeDelegate(const InfoCenterProtocol* listener)
{
    if (!listener)
        return;
    std::lock_guard lock(mutex);
    entries.removeIf([listener](const Entry& e) {
        auto alive = e.listener();
        return !alive || alive.get() == listener;
    });
}

int InfoCenter::entryCount() const
{
    std::lock_guard lock(mutex);
    return int(entries.size());
}

QList<std::shared_ptr<InfoCenterProtocol>> InfoCenter::matching(const QString& category,
                                                                const std::type_info* cls) const
{
    QList<std::shared_ptr<InfoCenterProtocol>> found;
    std::lock_guard lock(mutex);
    for (const Entry& e : entries) {
        if (e.category != category)
            continue;
        auto listener = e.listener();
        if (!listener || (cls && typeid(*listener) != *cls))
            continue;
        found.append(std::move(listener));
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
            for (const auto& listener : listeners)
                listener->updateState(state, category, userData);
        },
        Qt::QueuedConnection);
}

void InfoCenter::updateState(const QString& state, const QString& category, const QVariantMap& userData,
                             bool onMainThread)
{
    QObject* context = nullptr;
    if (onMainThread) {
        context = QCoreApplication::instance();
    } else {
        std::lock_guard lock(mutex);
        context = core.data();
    }
    deliverLater(context, matching(category, nullptr), state, category, userData);
}

void InfoCenter::updateStateForClass(const QString& state, const QString& category, const QVariantMap& userData,
                                     const std::type_info& cls, bool onMainThread)
{
    const auto listeners = matching(category, &cls);
    if (onMainThread) {
        deliverLater(QCoreApplication::instance(), listeners, state, category, userData);
        return;
    }
    // Outside the list lock: a listener may subscribe or post from inside its call.
    for (const auto& listener : listeners)
        listener->updateState(state, category, userData);
}

} // namespace sip

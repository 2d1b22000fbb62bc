/*
 * Maps screen names to factories in one process-wide table, and tells listeners when a screen is
 * registered. Every access to the table's contents takes its mutex, while factories and listener
 * callbacks run outside it, so both may call back into the registry.
 */
#include "widgets/ScreenRegistry.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <mutex>

namespace widgets {

namespace {

struct Table {
    std::mutex mutex;
    QHash<QString, ScreenRegistry::Factory> factories;
    QList<std::pair<QObject*, std::function<void()>>> listeners;
};

// Built on first use, so it is ready even for registrations made during static initialisation.
Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

// A name registered again replaces its factory. The calls are queued to each context's thread; run
// directly, a listener calling has() would deadlock on the held mutex.
void ScreenRegistry::registerScreen(const QString& name, Factory factory)
{
    std::lock_guard lock(table().mutex);
    table().factories.insert(name, std::move(factory));
    // Under the lock, so a listener cannot go between the look and the post.
    for (const auto& [context, changed] : table().listeners)
        QMetaObject::invokeMethod(context, changed, Qt::QueuedConnection);
}

void ScreenRegistry::onRegistered(QObject* context, std::function<void()> changed)
{
    if (!context || !changed)
        return;
    {
        std::lock_guard lock(table().mutex);
        table().listeners.append({context, std::move(changed)});
    }
    QObject::connect(context, &QObject::destroyed, [context] {
        std::lock_guard lock(table().mutex);
        table().listeners.removeIf([context](const auto& listener) { return listener.first == context; });
    });
}

// Listeners hear nothing of a removal.
void ScreenRegistry::unregisterScreen(const QString& name)
{
    std::lock_guard lock(table().mutex);
    table().factories.remove(name);
}

bool ScreenRegistry::has(const QString& name)
{
    std::lock_guard lock(table().mutex);
    return table().factories.contains(name);
}

QWidget* ScreenRegistry::make(const QString& name)
{
    Factory factory;
    {
        std::lock_guard lock(table().mutex);
        factory = table().factories.value(name);
    }
    // Outside the lock: a screen may register or make others while it is built.
    return factory ? factory() : nullptr;
}

} // namespace widgets

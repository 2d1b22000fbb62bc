#include "widgets/ScreenRegistry.h"

#include <QHash>
#include <mutex>

namespace widgets {

namespace {

struct Table {
    std::mutex mutex;
    QHash<QString, ScreenRegistry::Factory> factories;
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

void ScreenRegistry::registerScreen(const QString& name, Factory factory)
{
    std::lock_guard lock(table().mutex);
    table().factories.insert(name, std::move(factory));
}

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

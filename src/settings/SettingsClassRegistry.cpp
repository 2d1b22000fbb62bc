/*
 * Keeps a process-wide table from class name to factory, so a name in settings data creates an
 * object only after code registered it.
 */
#include "settings/SettingsClassRegistry.h"

#include "core/Log.h"

#include <QHash>

namespace settings {

namespace {
QHash<QString, SettingsClassRegistry::Factory>& factories()
{
    // Built on first use, so registrations made during static initialisation find it ready.
    static QHash<QString, SettingsClassRegistry::Factory> table;
    return table;
}
} // namespace

void SettingsClassRegistry::registerClass(const QString& name, Factory factory)
{
    factories().insert(name, std::move(factory));
}

void SettingsClassRegistry::unregisterClass(const QString& name) { factories().remove(name); }

bool SettingsClassRegistry::contains(const QString& name) { return factories().contains(name); }

core::ObjectRef SettingsClassRegistry::create(const QString& name)
{
    auto it = factories().constFind(name);
    // An empty factory counts as unregistered here, though contains() still reports it.
    if (it == factories().cend() || !*it) {
        LOGE("Class %@ named by the settings is not an allowed class, skipped", name);
        return {};
    }
    return (*it)();
}

} // namespace settings

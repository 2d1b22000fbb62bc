#pragma once
// The classes a settings file may name ("_p" sources of choice screens): a name outside this
// list is never created.
#include "core/Value.h"

#include <QString>
#include <functional>

namespace settings {

class SettingsClassRegistry {
public:
    SettingsClassRegistry() = delete;
    using Factory = std::function<core::ObjectRef()>;

    // A later registration of a name replaces the earlier one.
    static void registerClass(const QString& name, Factory factory);
    static void unregisterClass(const QString& name);
    static bool contains(const QString& name);
    // A new instance, or null (logged) when the name is not registered.
    static core::ObjectRef create(const QString& name);
};

} // namespace settings

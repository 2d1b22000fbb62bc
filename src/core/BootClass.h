#pragma once
// How the boot loader knows a class: its name, plain construction, its class-level operations
// (factories that may produce nothing) and its boot configuration.
#include "core/Bootable.h"
#include "core/Value.h"

#include <QHash>
#include <functional>
#include <optional>
#include <type_traits>

namespace core {

struct BootClass {
    QString name;
    bool bootable = false;
    std::optional<qint64> cfgPriority;
    std::optional<quint64> cfgFlags;
    std::function<ObjectRef()> construct;
    QHash<QString, std::function<QVariant()>> classOperations;

    template <class T> static BootClass of(const QString& name)
    {
        static_assert(std::is_base_of_v<QObject, T>, "boot classes are QObjects");
        BootClass c;
        c.name = name;
        c.bootable = std::is_base_of_v<Bootable, T>;
        if constexpr (std::is_default_constructible_v<T>)
            c.construct = [] { return std::static_pointer_cast<QObject>(std::make_shared<T>()); };
        if constexpr (requires { T::bootCfgPriority(); })
            c.cfgPriority = qint64(T::bootCfgPriority());
        if constexpr (requires { T::bootCfgFlags(); })
            c.cfgFlags = quint64(T::bootCfgFlags());
        return c;
    }

    // A class-level operation reachable by name; an empty answer leaves the entry's object empty.
    BootClass& withClassOperation(const QString& operation, std::function<QVariant()> call)
    {
        classOperations.insert(operation, std::move(call));
        return *this;
    }
};

} // namespace core

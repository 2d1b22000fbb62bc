#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace core {

// A module that takes part in the boot phases. A class may also offer the class-level
// `static qint64 bootCfgPriority()` and `static quint64 bootCfgFlags()` (bit 0: build on the
// background list); BootClass::of<T>() finds them.
class Bootable {
public:
    virtual ~Bootable() = default;
    virtual void bootSetup(const QString& mode) { (void)mode; }
    virtual void bootBind(const QString& mode) { (void)mode; }
    virtual void bootFinalize(const QString& mode) { (void)mode; }
    // The object bound in the module's place; nothing binds the module itself.
    virtual std::optional<QVariant> bootObjToBind() { return std::nullopt; }
};

inline constexpr quint64 kBootFlagBackground = 1;

} // namespace core

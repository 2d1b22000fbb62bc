/*
 * Renders a boot entry as text for diagnostics, passing absent modes and empty selectors as empty
 * variants and flags as 1 or 0.
 */
#include "core/BootNode.h"

#include "core/Format.h"

namespace core {

QString BootNode::description() const
{
    // Step fields are not included, so an entry made by addMethod or addBlock shows an empty class
    // name.
    return format(QStringLiteral("[BootNode classToBuild:%@, priority:%d, modes:%@, explicitSelector:%@,             "
                                 "isExpSelStatic:%d, buildInCallerThread:%d, externalBindTarget:%@, "
                                 "externalBindSelector:%@"),
                  classToBuild.name, priority, modes ? QVariant(*modes) : QVariant(),
                  explicitSelector.isEmpty() ? QVariant() : QVariant(explicitSelector), isExpSelStatic ? 1 : 0,
                  buildInCallerThread ? 1 : 0, externalBindTarget.get(),
                  externalBindSelector.isEmpty() ? QVariant() : QVariant(externalBindSelector));
}

} // namespace core

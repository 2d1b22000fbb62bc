/*
 * Passes the built object on to Askable as a constant value under the bridge's key.
 */
#include "core/BootLoaderBindBridge.h"

#include "core/Askable.h"

namespace core {

void BootLoaderBindBridge::bindToAskable(const QVariant& object) { Askable::registerConstValue(object, askableKey); }

} // namespace core

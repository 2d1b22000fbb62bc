#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace widgets {

inline const core::ValueKey<QVariant> kQRScanner{"QRScanner"};

} // namespace widgets

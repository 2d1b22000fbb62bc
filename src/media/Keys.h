#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace media {

inline const core::ValueKey<bool> kApplicationIsIdleTimerDisabled{"application.isIdleTimerDisabled"};

} // namespace media

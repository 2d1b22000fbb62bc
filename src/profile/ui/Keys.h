#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace profile_ui {

inline const core::ValueKey<qint64> kProfileSelectedAccountUid{"profileSelectedAccountUid"};

} // namespace profile_ui

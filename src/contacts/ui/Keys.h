#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace contacts_ui {

inline const core::ValueKey<QVariant> kCtxCoreAbInstance{"ctxCore.abInstance"};

} // namespace contacts_ui

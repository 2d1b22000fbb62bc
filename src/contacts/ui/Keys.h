#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace contacts_ui {

inline const core::ValueKey<QVariant> kCtxCoreAbInstance{"ctxCore.abInstance"};
inline const core::Purpose kCtxCoreSubToABID{"ctxCore.sub.toABID"};

} // namespace contacts_ui

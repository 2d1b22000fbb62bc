#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace operator_ui {

inline const core::ValueKey<QVariant> kCellularCarrierIsoCountryCode{"cellular.carrier.isoCountryCode"};

} // namespace operator_ui

#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "operator/AddOnsManager.h"

namespace operator_services {

inline const core::ValueKey<bool> kAddonsAddOnsManagerFetching{"addons.addOnsManager.fetching"};
inline const core::ValueKey<bool> kAddonsAddOnsManagerRestoring{"addons.addOnsManager.restoring"};
inline const core::ServiceKey<operator_services::AddOnsManager> kAddonsManager{"addons.manager"};
inline const core::ValueKey<bool> kAddonsPayments{"addons.payments"};

} // namespace operator_services

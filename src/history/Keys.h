#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "history/RecentsManagerDataSource.h"

namespace history {

inline const core::ServiceKey<history::RecentsManagerDataSource> kRecentCallsMgr{"recentCalls.mgr"};
inline const core::ValueKey<qint64> kRecentCallsMgrUnchecked{"recentCalls.mgr.unchecked"};
inline const core::Purpose kRecentCallsStatesArray{"recentCalls.states.array"};

} // namespace history

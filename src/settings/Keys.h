#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace settings {

inline const core::Purpose kCommonCntryTr{"common.cntryTr"};
inline const core::Purpose kCommonCntryTrRev{"common.cntryTrRev"};

} // namespace settings

#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"

namespace messaging {

inline const core::Purpose kMessageCenterFromToEncodeTo{"messageCenter.fromTo.encode.to"};
inline const core::Purpose kTxtTransfLabel{"txtTransf.label"};
inline const core::Purpose kTxtTransfRich{"txtTransf.rich"};

} // namespace messaging

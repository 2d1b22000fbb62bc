#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "webapi/WebAPIProtocol.h"

namespace webapi {

inline const core::ValueKey<bool> kAppIsTolvPbx{"app.isTolvPbx"};
inline const core::ServiceKey<webapi::WebAPIProtocol> kWebApiMain{"webApi.main"};

} // namespace webapi

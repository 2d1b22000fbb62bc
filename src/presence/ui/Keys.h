#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "presence/ui/PbxHelper.h"

namespace presence_ui {

inline const core::ServiceKey<presence_ui::PbxHelper> kPbxHelper{"pbx.helper"};

} // namespace presence_ui

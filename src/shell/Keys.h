#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "shell/DorvoViews.h"
#include "shell/LogEngineControl.h"

namespace shell {

inline const core::ValueKey<QVariant> kDialpadViewControllerInstance{"dialpadViewController.instance"};
inline const core::ServiceKey<shell::DorvoViews> kDorvoViewsInstance{"dorvoViews.instance"};
inline const core::ServiceKey<shell::LogEngineControl> kSipManagerLogEngine{"sipManager.logEngine"};

} // namespace shell

#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "widgets/GUICustomizer.h"
#include "widgets/TopBarControl.h"
#include "widgets/ViewPresenter.h"

namespace widgets {

inline const core::ServiceKey<widgets::ViewPresenter> kDorvoViewsInstance{"dorvoViews.instance"};
inline const core::ServiceKey<widgets::TopBarControl> kDorvoViewsTopBar{"dorvoViews.topBar"};
inline const core::ServiceKey<widgets::GUICustomizer> kGuiCustomizerObj{"gui.customizer.obj"};

} // namespace widgets

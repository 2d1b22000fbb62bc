#include "calling/ui/CallingScreens.h"

#include "calling/SIPUIConnector.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/DialingPlanViewController.h"
#include "calling/ui/DialpadViewController.h"
#include "widgets/ScreenRegistry.h"

namespace calling_ui {

void CallingScreens::install(calling::SIPUIConnector& bridge)
{
    bridge.setScreen(std::make_shared<CallViewManager>());
    widgets::ScreenRegistry::registerScreen(QStringLiteral("DialpadViewController"),
                                            [] { return new DialpadViewController(); });
    DialingPlanViewController::registerAsSettingsClass();
}

} // namespace calling_ui

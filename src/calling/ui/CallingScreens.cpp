/*
 * Connects the calling UI to the rest of the application in one call: the bridge receives a call
 * view manager at once, while the dial pad and settings screens are only registered under names
 * for later creation.
 */
#include "calling/ui/CallingScreens.h"

#include "calling/CallbackHelper.h"
#include "calling/SIPUIConnector.h"
#include "calling/ui/CallThroughScreen.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/DialingPlanViewController.h"
#include "calling/ui/DialpadViewController.h"
#include "widgets/ScreenRegistry.h"

namespace calling_ui {

void CallingScreens::install(calling::SIPUIConnector& bridge)
{
    bridge.setScreen(std::make_shared<CallViewManager>());
    // Only a factory is stored here; each run of it makes a new page without a parent.
    widgets::ScreenRegistry::registerScreen(QStringLiteral("DialpadViewController"),
                                            [] { return new DialpadViewController(); });
    DialingPlanViewController::registerAsSettingsClass();
    CallThroughScreen::registerAsSettingsClass();
    // The shell's callback screen finds its buttons' target here.
    calling::CallbackHelper::registered();
}

} // namespace calling_ui

/*
 * Registers both profile pages under their class names; each factory makes a new page without a
 * parent on every call, so the caller must give it an owner.
 */
#include "profile/ui/ProfileScreens.h"

#include "profile/ui/PBXProfileViewController.h"
#include "profile/ui/ProfileViewController.h"
#include "widgets/ScreenRegistry.h"

namespace profile_ui {

void ProfileScreens::install()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ProfileViewController"),
                                            [] { return new ProfileViewController(); });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("PBXProfileViewController"),
                                            [] { return new PBXProfileViewController(); });
}

} // namespace profile_ui

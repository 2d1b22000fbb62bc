#pragma once
// The profile pages as the navigation shell makes them through the screen registry:
// "ProfileViewController" and, for the PBX edition, "PBXProfileViewController".
namespace profile_ui {

class ProfileScreens {
public:
    ProfileScreens() = delete;
    static void install();
};

} // namespace profile_ui

#pragma once
// A service that takes changed settings again when a settings screen that concerns it closes
// after a change: the SIP engine ("sipManager.instance"), the always-online manager.
namespace settings {

class SettingsReloadable {
public:
    virtual ~SettingsReloadable() = default;
    virtual void reloadSettings() = 0;
};

} // namespace settings

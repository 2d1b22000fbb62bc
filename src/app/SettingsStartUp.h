#pragma once
// The settings model's part of the launch. The settings model is built beside this code; these
// are the only calls the application makes into it.
#include <QVariant>

namespace app {

// Imports the build's settings file when its version differs from the stored one.
void importBuildSettingsIfNeeded();
// Registers the ":asds/" data provider with the settings facade and installs the generated
// settings screens as the shell's settings-view host factory.
void registerAskableSettingsDataSource();
void installSettingsScreens();
// A new settings importer ("si.inst"); empty while the settings model is not in the build.
QVariant newSettingsImporter();

} // namespace app

#include "app/SettingsStartUp.h"

// Once the settings model is linked: settings::SettingsImporter().importIfNeeded();
// settings::SettingsWrapper::registerDataProvider(std::make_shared<settings::AskableSettingsDataSource>());
// and "si.inst" answers core::ref(std::make_shared<settings::SettingsImporter>()).

namespace app {

void importBuildSettingsIfNeeded() {}

void registerAskableSettingsDataSource() {}

QVariant newSettingsImporter()
{
    return {};
}

} // namespace app

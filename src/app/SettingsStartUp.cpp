#include "app/SettingsStartUp.h"

#include "accounts/ui/AccountsListViewController.h"
#include "core/Value.h"
#include "settings/AskableSettingsDataSource.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsWrapper.h"

namespace app {

namespace {
// Registry values are QObjects; the importer is a plain class.
class SettingsImporterObject : public QObject {
public:
    settings::SettingsImporter importer;
};
} // namespace

void importBuildSettingsIfNeeded() { settings::SettingsImporter().importIfNeeded(); }

void registerAskableSettingsDataSource()
{
    settings::SettingsWrapper::registerDataProvider(std::make_shared<settings::AskableSettingsDataSource>());
    accounts_ui::AccountsListViewController::registerAsSettingsClass();
}

QVariant newSettingsImporter() { return core::ref(std::make_shared<SettingsImporterObject>()); }

} // namespace app

#include "app/SettingsStartUp.h"

#include "accounts/ui/AccountsListViewController.h"
#include "core/Value.h"
#include "settings/AskableSettingsDataSource.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsWrapper.h"
#include "settings/ui/SettingsScreen.h"
#include "shell/HostedSettingsScreen.h"
#include "widgets/ScreenRegistry.h"

#include <QListWidget>

namespace app {

namespace {
// Registry values are QObjects; the importer is a plain class.
class SettingsImporterObject : public QObject {
public:
    settings::SettingsImporter importer;
};

// A generated settings screen as the shell sees it: a page of its own, or a table another screen
// hosts.
class ShellSettingsScreen : public settings_ui::SettingsScreen, public shell::HostedSettingsScreen {
public:
    ShellSettingsScreen(const QString& name, bool showTitle)
        : settings_ui::SettingsScreen(nullptr, name, showTitle)
        , name_(name)
    {
    }

    QString screenName() const override { return name_; }
    QAbstractItemView* tableView() override { return settings_ui::SettingsScreen::tableView(); }
    void refresh() override { settings_ui::SettingsScreen::refresh(); }
    QWidget* screenWidget() override { return this; }

private:
    QString name_;
};
} // namespace

void installSettingsScreens()
{
    shell::HostedSettingsScreen::setFactory([](const QString& name, bool showTitle) -> shell::HostedSettingsScreen* {
        return new ShellSettingsScreen(name, showTitle);
    });
    // The account screens the profile screen opens to add or edit an account.
    for (const QString& name : {QStringLiteral("account"), QStringLiteral("accountEx")})
        widgets::ScreenRegistry::registerScreen(QStringLiteral("SettingsScreen.") + name,
                                                [name] { return new ShellSettingsScreen(name, true); });
}

void importBuildSettingsIfNeeded() { settings::SettingsImporter().importIfNeeded(); }

void registerAskableSettingsDataSource()
{
    settings::SettingsWrapper::registerDataProvider(std::make_shared<settings::AskableSettingsDataSource>());
    accounts_ui::AccountsListViewController::registerAsSettingsClass();
    installSettingsScreens();
}

QVariant newSettingsImporter() { return core::ref(std::make_shared<SettingsImporterObject>()); }

} // namespace app

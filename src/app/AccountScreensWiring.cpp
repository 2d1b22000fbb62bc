/*
 * Fills the factory slots of the log-in, settings and web page classes with concrete screens, so
 * that those classes need not know each other. install() hands over callbacks, and the screens
 * wired here are created when a callback runs. A country chosen in the operator picker returns to
 * a settings screen through PickerToSettings, which joins two delegate interfaces of the same
 * name.
 */
#include "app/AccountScreensWiring.h"

#include "operator/ui/CountryCodeController.h"
#include "operator/ui/LogInViewController.h"
#include "operator/ui/OperatorScreens.h"
#include "settings/ui/CountryPicker.h"
#include "settings/ui/SettingsNavigation.h"
#include "settings/ui/SettingsScreen.h"

#include <QPointer>

#if defined(SOFTPHONE_SIGNUP_WEBENGINE)
#include "core/Log.h"
#include "platform/WebPage.h"

#include <QCoreApplication>
#include <QLibrary>
#endif

namespace app {

namespace {

// Hands the picker's choice to a settings screen's delegate while that screen lives.
class PickerToSettings : public QObject, public operator_ui::CountryCodeControllerDelegate {
public:
    PickerToSettings(settings_ui::CountryCodeControllerDelegate* delegate, QObject* screen, QObject* parent)
        : QObject(parent)
        , delegate(delegate)
        , screen(screen)
    {
    }
    void countryCodeControllerDismissed(const QString& dialCode, const QString& isoCode,
                                        const QString& description) override
    {
        if (delegate && (screen || !guarded))
            delegate->countryCodeControllerDismissed(dialCode, isoCode, description);
    }

private:
    settings_ui::CountryCodeControllerDelegate* delegate;
    QPointer<QObject> screen;
    // Remembers whether there was a screen to watch at all, since an empty QPointer alone cannot
    // tell a destroyed screen from a delegate that is no QObject. The latter is called without a
    // check and must outlive the picker.
    const bool guarded = screen != nullptr;
};

#if defined(SOFTPHONE_SIGNUP_WEBENGINE)
using CreateWebPage = platform::WebPage* (*)();

// The web view's plugin, loaded at the first page: beside the program in a build, in the
// program's library folder once installed. Null (logged) when neither has it.
CreateWebPage loadWebView()
{
    const QString here = QCoreApplication::applicationDirPath();
    QStringList tried;
    for (const QString& folder : {here, here + QStringLiteral("/" SOFTPHONE_WEBENGINE_PLUGIN_DIR)}) {
        QLibrary plugin(folder + QStringLiteral("/softphone_webengine.so"));
        // resolve() loads the library first if needed and gives null when either the file or the
        // symbol is missing, so both cases move on to the next folder.
        if (auto create = reinterpret_cast<CreateWebPage>(plugin.resolve("softphoneCreateWebPage")))
            return create; // (the library stays loaded for the rest of the run)
        tried << plugin.errorString();
    }
    LOGE("The web view cannot be loaded: %@", tried.join(QStringLiteral("; ")));
    return nullptr;
}
#endif

} // namespace

void AccountScreensWiring::install()
{
    operator_ui::OperatorScreens::install();
#if defined(SOFTPHONE_SIGNUP_WEBENGINE)
    platform::WebPage::setFactory([]() -> std::unique_ptr<platform::WebPage> {
        // The static runs the load once, at the first page. A failure is kept too: later pages get
        // null without another try.
        static const CreateWebPage create = loadWebView();
        return std::unique_ptr<platform::WebPage>(create ? create() : nullptr);
    });
#endif
    operator_ui::LogInViewController::setAccountScreen(
        {[](QWidget* from) -> QWidget* {
             auto* screen = new settings_ui::SettingsScreen(nullptr, QStringLiteral("account"), true);
             // Closing the screen deletes it, so the pointer returned below is good only until
             // then.
             screen->setAttribute(Qt::WA_DeleteOnClose);
             settings_ui::SettingsNavigation::push(screen, from);
             return screen;
         },
         [](const QWidget* screen) {
             // A null pointer or another kind of widget gives null here and is answered with 0.
             const auto* settings = qobject_cast<const settings_ui::SettingsScreen*>(screen);
             return settings ? settings->accountSaveState() : 0;
         }});
    settings_ui::CountryPicker::setFactory([](const QString&, settings_ui::CountryCodeControllerDelegate* delegate) {
        auto* picker = new operator_ui::CountryCodeController();
        picker->setAutoclose(true);
        // The adapter is a child of the picker and is deleted with it. The cast finds the QObject
        // behind the delegate interface, or null when there is none.
        picker->setDelegate(new PickerToSettings(delegate, dynamic_cast<QObject*>(delegate), picker));
        return static_cast<QWidget*>(picker);
    });
}

} // namespace app

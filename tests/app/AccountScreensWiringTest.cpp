/*
 * Checks that installing the account wiring puts the operator screens behind two generic lookups:
 * the log-in page of the screen registry and the country picker of the settings. The test installs
 * the wiring, asks each lookup for its widget, checks the concrete class, then selects a country
 * and reads what the settings delegate was told. The registry, the factory and the country list
 * path are process-wide, so the test clears them at its end.
 */
#include "app/AccountScreensWiring.h"
#include "calling/CountryList.h"
#include "operator/ui/CountryCodeController.h"
#include "operator/ui/LogInViewController.h"
#include "platform/UserDefaults.h"
#include "settings/ui/CountryPicker.h"
#include "widgets/ScreenRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct SettingsDelegate : settings_ui::CountryCodeControllerDelegate {
    QStringList told;
    // Joins the arguments with bars, so one string comparison checks their values and their order.
    void countryCodeControllerDismissed(const QString& dial, const QString& iso, const QString& text) override
    {
        told << dial + QLatin1Char('|') + iso + QLatin1Char('|') + text;
    }
};

TEST(AccountScreensWiring, TheLogInPageAndTheSettingsCountryPickerAreTheOperatorScreens)
{
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("countryCodeList.plist")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n"
               "<string>Poland (+48) [PL]</string>\n</array>\n</plist>\n");
    list.close();
    calling::CountryList::setFilePath(list.fileName());

    app::AccountScreensWiring::install();
    std::unique_ptr<QWidget> login(widgets::ScreenRegistry::make(QStringLiteral("LogInViewController")));
    EXPECT_TRUE(qobject_cast<operator_ui::LogInViewController*>(login.get()));

    SettingsDelegate delegate;
    QPointer<QWidget> made = settings_ui::CountryPicker::create(QStringLiteral("%@ [%@]"), &delegate);
    auto* picker = qobject_cast<operator_ui::CountryCodeController*>(made.data());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->autoclose());
    const auto poland = picker->indexPathForCountryPrefix(QStringLiteral("+48"));
    picker->didSelectRow(poland.first, poland.second);
    EXPECT_EQ(delegate.told, QStringList{QStringLiteral("+48|pl|Poland (+48)")});
    // With no event loop running here, the deferred deletion that autoclose leads to must be
    // delivered by hand before the QPointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull());

    settings_ui::CountryPicker::setFactory({});
    operator_ui::LogInViewController::setAccountScreen({});
    widgets::ScreenRegistry::unregisterScreen(QStringLiteral("LogInViewController"));
    calling::CountryList::setFilePath(QString());
}

} // namespace

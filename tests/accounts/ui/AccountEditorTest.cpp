// The built-in settings' account editor over a new account of the accounts manager, as the log-in
// and profile screens open it: the account starts from the settings' template and takes exactly
// what the user types and chooses.
#include "settings/ui/SettingsUiFixture.h"

#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using accounts::Member;
using accounts::MemberSettingsDataSource;
using settings_ui::SettingsScreen;

namespace {

class AccountEditorTest : public SettingsUiTest {
protected:
    void SetUp() override
    {
        SettingsUiTest::SetUp();
        manager = std::make_shared<accounts::MembersManager>();
        source = MemberSettingsDataSource::instance();
        settings::SettingsWrapper::registerDataProvider(source);
        showRoot();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void TearDown() override
    {
        source->setAccount(std::shared_ptr<Member>());
        manager.reset();
        SettingsUiTest::TearDown();
    }

    SettingsScreen* editNewAccount()
    {
        pending = manager->requestEmptyAccount();
        source->setAccount(pending);
        auto* screen = new SettingsScreen(nullptr, QStringLiteral("account"), true);
        settings_ui::SettingsNavigation::push(screen, root);
        return screen;
    }

    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<MemberSettingsDataSource> source;
    std::shared_ptr<Member> pending;
};

} // namespace

TEST_F(AccountEditorTest, ANewAccountHoldsTheTemplateAndWhatWasTyped)
{
    SettingsScreen* screen = editNewAccount();
    // The template's values are shown before anything is typed.
    ASSERT_TRUE(fieldNamed(screen, "Server"));
    EXPECT_EQ(fieldNamed(screen, "Server")->text(), "");
    EXPECT_EQ(screen->cellAt(rowOf(screen, "server"))->imitationPlaceholder()->text(), "sip.example.net");
    EXPECT_EQ(fieldNamed(screen, "Port")->text(), "5060");
    EXPECT_EQ(fieldNamed(screen, "Password")->echoMode(), QLineEdit::Password);

    typeInto(fieldNamed(screen, "Server"), "127.0.0.1");
    typeInto(fieldNamed(screen, "User name"), "alice");
    typeInto(fieldNamed(screen, "Password"), "al1ce-pw");
    typeInto(fieldNamed(screen, "Port"), "5090", true);
    // The transport is chosen on its own list, which covers the account screen for a while.
    screen->didSelectChoose(rowOf(screen, ":msds/account!transportType"));
    SettingsScreen* transports = top();
    ASSERT_NE(transports, screen);
    transports->didSelectRow(1);
    transports->leave();
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(screen->cellAt(rowOf(screen, ":msds/account!transportType"))->choosenValueTextField()->text(), "TCP");
    // The password is still being edited when Accept is clicked.
    typeInto(fieldNamed(screen, "Password"), "al1ce-pw2", true);
    settings_ui::SettingsTopBar::secondRightButton()->click();
    EXPECT_EQ(screen->accountSaveState(), SettingsScreen::Accepted);

    struct Case {
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        {"server", QString("127.0.0.1")}, {"username", QString("alice")}, {"password", QString("al1ce-pw2")},
        {"authname", QString("")},        {"port", QVariant(5090.0)},     {"transportType", QString("tcp")},
        {"expiryTime", QVariant(300.0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pending->valueForKey(QString::fromLatin1(c.key)), c.value) << c.key;
}

// The settings facade's view of one account when there is no account to view: screens ask before
// the first account exists, or for an account that went.
#include "accounts/MemberSettingsDataSource.h"
#include "AccountsFixture.h"
#include "support/LogCapture.h"

namespace {

using accounts::MemberSettingsDataSource;

class MemberSettingsDataSourceTest : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        launch();
        source->setAccount(std::shared_ptr<accounts::Member>());
    }
    void TearDown() override
    {
        source->setAccount(std::shared_ptr<accounts::Member>());
        AccountsFixture::TearDown();
    }

    std::shared_ptr<MemberSettingsDataSource> source = MemberSettingsDataSource::instance();
};

TEST_F(MemberSettingsDataSourceTest, AKeyWithoutItsAccountReadsEmptyAndWritesNothing)
{
    const struct {
        const char* key;
        const char* path;
    } cases[] = {
        {":msds/server", "server"},
        {":msds/account.username", "username"},
        {":msds/7|server", "server"}, // no account has uid 7
    };
    for (const auto& c : cases) {
        testing_support::LogCapture log;
        QVariant read = QStringLiteral("untouched");
        EXPECT_NO_THROW(read = source->valueForKey(QString::fromLatin1(c.key))) << c.key;
        EXPECT_FALSE(read.isValid()) << c.key;
        EXPECT_NO_THROW(source->setValue(QStringLiteral("sip.example.org"), QString::fromLatin1(c.key))) << c.key;
        EXPECT_TRUE(log.contains(QStringLiteral("Account setting %1 read without an account: no value").arg(c.path)))
            << c.key;
        EXPECT_TRUE(log.contains(QStringLiteral("Account setting %1 not written: no account").arg(c.path))) << c.key;
    }

    // Once there is one, the same key reads it (the default account when none is selected).
    const auto account = member(1, QStringLiteral("alice"));
    manager->addAccount(account);
    manager->accountEnabledChanged(account->uid(), true);
    manager->setDefaultAccount(account);
    EXPECT_EQ(source->valueForKey(QStringLiteral(":msds/server")).toString(), QStringLiteral("sip.example.org"));
    EXPECT_EQ(source->valueForKey(QStringLiteral(":msds/1|account.username")).toString(), QStringLiteral("alice"));
}

} // namespace

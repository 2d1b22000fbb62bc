/*
 * Boots the accounts module through the boot loader against a fake engine, then checks the manager
 * it binds, the ":msds/" settings keys and the transformer's lookups. storeAccounts() writes three
 * accounts with a short-lived manager and empties the registry, so boot() has to read them back
 * from storage; the manager then arrives through the Application's bound method. The engine must
 * be registered before the boot, because binding without it throws. The settings data source is
 * one instance shared by the tests, so its selected account is cleared before and after each test.
 */
#include "accounts/MembersModule.h"
#include "AccountsFixture.h"
#include "accounts/AccountStatesSource.h"
#include "accounts/Keys.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MemberTransformer.h"
#include "core/BootClass.h"
#include "core/BootLoader.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"

using accounts::Member;
using accounts::MemberSettingsDataSource;
using accounts::MembersManager;
using accounts::MembersModule;
using accounts::MemberTransformer;

namespace {

// Stands in for the SIP engine: it follows the accounts, tells their states, and notes what it
// hears.
class FakeEngine : public QObject,
                   public accounts::MembersManagerDelegateProtocol,
                   public accounts::AccountStatesSource {
    Q_OBJECT
public:
    void addAccount(const std::shared_ptr<Member>& account) override { heard << QString("add:%1").arg(account->uid()); }
    void addAccountStatesListener(const std::shared_ptr<accounts::AccountStatesListener>&) override
    {
        // The listener is not kept, so this fake never sends a state back; only the moment of the
        // call is of interest.
        heard << QStringLiteral("listen");
    }
    void accountEnabledChanged(int uid, bool enabled) override
    {
        // The bool is formatted as a number, so enabling account 5 is noted as "enabled:5:1".
        heard << QString("enabled:%1:%2").arg(uid).arg(enabled);
    }
    // One list takes the calls of all kinds, which lets a test compare their order across kinds
    // and not just their number.
    QStringList heard;
};

// The application's side of the binding.
class Application : public QObject {
    Q_OBJECT
public:
    // boot() names this method in a string, so renaming it here means changing that string too;
    // the compiler will not notice a mismatch.
    Q_INVOKABLE void setAccountsManager(const QVariant& manager) { accountsManager = manager; }
    QVariant accountsManager;
};

class MembersModuleTest : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        engine = std::make_shared<FakeEngine>();
        // Registered before any boot: bootBind() looks the engine up under this key and throws a
        // ProgrammingError when there is none.
        core::Askable::registerConstValue(engine, accounts::kSipManagerInstance.text());
        MemberSettingsDataSource::instance()->setAccount(std::shared_ptr<Member>());
    }
    void TearDown() override
    {
        // The data source outlives the test, so a selection left here would keep an account of
        // this test's manager and carry it into the next test.
        MemberSettingsDataSource::instance()->setAccount(std::shared_ptr<Member>());
        loader.reset();
        AccountsFixture::TearDown();
    }

    // Three stored accounts, 5 and 7 enabled, 7 the default, in multi-account mode.
    void storeAccounts()
    {
        // 2 is the value these tests use for multi-account mode; the single-account test
        // overwrites it with 0 after calling this method.
        defaults->setValue("useMultiAccounts", 2);
        auto seed = std::make_shared<MembersManager>();
        // Without a serializer the accounts would exist only inside seed, which is dropped below,
        // and the later boot would find nothing to load.
        seed->addSerializer(std::make_shared<accounts::FileMembersSerializer>(QStringLiteral("accounts")),
                            QStringLiteral("files"));
        for (auto [uid, user] : {std::pair{3, "carol"}, std::pair{5, "bob"}, std::pair{7, "alice"}})
            seed->addAccount(member(uid, user));
        seed->accountByUID(7)->setValueForKey(QVariantMap{{"type", "prepaid"}}, "balance");
        // The balance was set on the account itself, behind the manager's back. This call tells
        // the manager that account 7 changed, so that the balance is there to be read after the
        // boot.
        seed->reloadedAccountWithUID(7);
        // 5 goes before 7, the same order in which the engine is later expected to hear of the
        // enabled accounts.
        seed->accountEnabledChanged(5, true);
        seed->accountEnabledChanged(7, true);
        seed->setDefaultAccount(seed->accountByUID(7));
        seed.reset();
        // Emptying the registry keeps the boot from meeting anything the seeding manager left
        // there. It takes the engine's registration along, which is why the engine is registered a
        // second time.
        core::Askable::destroy();
        core::Askable::registerConstValue(engine, accounts::kSipManagerInstance.text());
    }

    // Boots the module the way the application's table does and hands back the manager.
    std::shared_ptr<MembersManager> boot()
    {
        loader = std::make_unique<core::BootLoader>();
        application = std::make_shared<Application>();
        const qint64 id = loader->add(core::BootClass::of<MembersModule>(QStringLiteral("MembersModule")),
                                      QStringList{"normal", "push-call"});
        // The binding is tied to the row by the id that add() returned, and has to be in place
        // before boot() runs, since the manager is handed over during the boot.
        loader->bind(id, application, QStringLiteral("setAccountsManager"));
        loader->boot(QStringLiteral("normal"));
        // The bound value is a QVariant. If no manager was handed over, the result is null, which
        // the callers catch with ASSERT_TRUE before using it.
        return core::as<MembersManager>(application->accountsManager);
    }

    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<Application> application;
    // Kept as a member so that it lives on after boot() returns; TearDown() releases it before the
    // base fixture cleans up.
    std::unique_ptr<core::BootLoader> loader;
};

} // namespace

TEST_F(MembersModuleTest, BootBindsTheManagerAndLoadsTheStoredAccounts)
{
    storeAccounts();
    // Written after storeAccounts(), so the seeding manager never sees it and the update is left
    // for the booted one. The checks below follow expiryTime, which has to read 600 in all three
    // accounts.
    defaults->setValue("accountsUpdate", QVariantMap{{"expiryTime", 600}, {"server$_t", "skipped"}});
    const auto mgr = boot();
    ASSERT_TRUE(mgr) << "the manager is bound, not the module";
    EXPECT_EQ(core::Askable::askFor(accounts::kAccountsMgrInstance), mgr);
    EXPECT_TRUE(mgr->afterInit());
    QList<int> uids;
    for (const auto& account : mgr->allAccounts())
        uids << account->uid();
    EXPECT_EQ(uids, QList<int>({3, 5, 7}));
    EXPECT_FALSE(mgr->isAccountEnabled(3));
    EXPECT_TRUE(mgr->isAccountEnabled(5));
    ASSERT_TRUE(mgr->defaultAccount());
    EXPECT_EQ(mgr->defaultAccount()->uid(), 7);
    // The one-time update reached every account, and is gone.
    for (const auto& account : mgr->allAccounts())
        EXPECT_EQ(account->valueForKey("expiryTime"), QVariant(600));
    EXPECT_FALSE(defaults->value("accountsUpdate").isValid());
    EXPECT_TRUE(mgr->storesInSync());
    // The manager listened to the states before it handed the engine any account (a registrar's
    // answer may come before the boot goes on), then the engine heard of every account as it was
    // added, then of each enable.
    EXPECT_EQ(engine->heard, QStringList({"listen", "add:3", "add:5", "add:7", "enabled:5:1", "enabled:7:1"}));
    EXPECT_EQ(core::Askable::askFor(accounts::kAccountsBridgeSettings), MemberSettingsDataSource::instance());
    // Nothing is selected at this point, so the key falls back to the default account, 7, whose
    // user name is alice.
    EXPECT_EQ(settings::SettingsWrapper::valueForKey(":msds/username"), QVariant("alice"));
}

TEST_F(MembersModuleTest, SingleAccountModeKeepsOneStoredEnabledAccount)
{
    storeAccounts();
    // This has to follow storeAccounts(), which sets the mode to 2. Storage then holds two enabled
    // accounts, 5 and 7, and the boot has to bring them down to one, keeping the default account
    // 7.
    defaults->setValue("useMultiAccounts", 0);
    const auto mgr = boot();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->enabledAccountsCount(), 1);
    ASSERT_TRUE(mgr->defaultAccount());
    EXPECT_EQ(mgr->defaultAccount()->uid(), 7);
    // The remaining account's user name is also found as a plain user-defaults value, outside the
    // accounts' own storage.
    EXPECT_EQ(defaults->value("username"), QVariant("alice"));
}

TEST_F(MembersModuleTest, BindWithoutTheEngineIsAProgrammingError)
{
    // Takes back what SetUp() registered, so that the module finds no engine.
    core::Askable::unregisterKey(accounts::kSipManagerInstance);
    // The module is used directly, without a loader, so the exception comes straight to this
    // test's catch block.
    MembersModule alone;
    try {
        alone.bootBind("normal");
        FAIL() << "no error";
    } catch (const core::ProgrammingError& error) {
        EXPECT_STREQ(error.what(), "Sip manager required!");
    }
}

// The transformer's row of the application's table: a class-level operation on the background list.
TEST_F(MembersModuleTest, TheTransformerRowRegistersBothPurposes)
{
    core::BootLoader table;
    // The operation's name appears twice, here and in the arguments of add(), and the two have to
    // match for the row to find its operation.
    table.add(core::BootClass::of<MemberTransformer>(QStringLiteral("MemberTransformer"))
                  .withClassOperation(QStringLiteral("registerAsTransformer"),
                                      [] {
                                          MemberTransformer::registerAsTransformer();
                                          // An operation has to return a QVariant; this one has no
                                          // result to give, so it returns an empty one.
                                          return QVariant();
                                      }),
              10, std::nullopt, QStringLiteral("registerAsTransformer"), true, false);
    table.boot(QStringLiteral("push-call"));
    // The row runs in the background, so boot() may return before the transformer is registered.
    // Checking without this wait would make the result depend on timing; the wait gives up after
    // ten seconds.
    ASSERT_TRUE(table.waitForBackground(10000));
    EXPECT_TRUE(core::Transform::hasTransformer(accounts::kMemberMgrUid2member));
    EXPECT_TRUE(core::Transform::hasTransformer(accounts::kMemberMgrUrl2member));
    // The registration is global and would otherwise still be there for the tests that follow.
    MemberTransformer::unregisterAsTransformer();
}

// --- ":msds/" keys --------------------------------------------------------------------------------

class MemberKeysTest : public MembersModuleTest {
protected:
    void SetUp() override
    {
        MembersModuleTest::SetUp();
        storeAccounts();
        mgr = boot();
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use mgr
        // without checking it again.
        ASSERT_TRUE(mgr);
        source = MemberSettingsDataSource::instance();
    }
    // 0: nothing selected.
    void select(int uid)
    {
        if (uid)
            source->setAccountId(uid);
        else
            source->setAccount(std::shared_ptr<Member>());
    }
    std::shared_ptr<MembersManager> mgr;
    std::shared_ptr<MemberSettingsDataSource> source;
};

TEST_F(MemberKeysTest, ReadsFollowTheSelectionTheUidAndTheDefault)
{
    // A companion key such as "account.username$_t" is looked up in this map, under "account" and
    // then "username$_t", and not in an account.
    defaults->setValue("account", QVariantMap{{"username$_t", "user_title"}});
    struct Case {
        int selected; // 0: nothing selected
        const char* key;
        QVariant expected;
    };
    // A uid before "|" wins over the selection: with 3 selected, "5|account.username" gives bob,
    // not carol. A leading "account" step is optional, and "." and "!" both separate steps, so
    // "account.balance!type" with nothing selected goes to default account 7, opens its balance
    // map and reads "prepaid". A key nobody holds gives an invalid value, not an error.
    const Case cases[] = {
        {0, ":msds/username", "alice"}, // the default account
        {3, ":msds/username", "carol"},
        {3, ":msds/7|server", "sip.example.org"},
        {3, ":msds/5|account.username", "bob"},
        {0, ":msds/account.balance!type", "prepaid"},
        {7, ":msds/balance!type", "prepaid"},
        {0, ":msds/account.username$_t", "user_title"}, // a user-defaults companion
        {3, ":msds/account!username$_t", "user_title"},
        {3, ":msds/nothing", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The selection stays in the shared source from one case to the next, so each case sets
        // its own, including the empty one.
        select(c.selected);
        EXPECT_EQ(settings::SettingsWrapper::valueForKey(c.key), c.expected);
    }
}

TEST_F(MemberKeysTest, WritesGoToTheSelectedOrNamedAccountOnly)
{
    source->setAccountId(3);
    // Account 3 is selected but the key names 7, so the write must land in 7 and leave 3 with its
    // old server.
    settings::SettingsWrapper::setValue(QString("pbx.example.org"), ":msds/7|server");
    EXPECT_EQ(mgr->accountByUID(7)->valueForKey("server"), QVariant("pbx.example.org"));
    EXPECT_EQ(mgr->accountByUID(3)->valueForKey("server"), QVariant("sip.example.org"));
    EXPECT_EQ(settings::SettingsWrapper::valueForKey(":msds/7|server"), QVariant("pbx.example.org"));
    // The "account" step is dropped and the rest becomes a path inside account 7, so the value
    // ends up under "type" in its balance map.
    settings::SettingsWrapper::setValue(QString("postpaid"), ":msds/7|account.balance!type");
    EXPECT_EQ(mgr->accountByUID(7)->valueForKeyPath("balance.type"), QVariant("postpaid"));
    settings::SettingsWrapper::setValue(QString("carol2"), ":msds/username");
    EXPECT_EQ(mgr->accountByUID(3)->username(), "carol2");
    // The provider stores nothing itself: the screen that selected the account saves it.
    EXPECT_FALSE(fileText("7.account").contains("pbx.example.org"));
    // A new account, not in the manager yet, can be filled in too.
    auto fresh = mgr->requestEmptyAccount();
    source->setAccount(core::ref(fresh));
    settings::SettingsWrapper::setValue(QString("dave"), ":msds/account.username");
    EXPECT_EQ(fresh->username(), "dave");
    // Companions are user-defaults values, even with nothing selected.
    source->setAccount(std::shared_ptr<Member>());
    settings::SettingsWrapper::setValue(QString("Name"), ":msds/account.username$_t");
    EXPECT_EQ(defaults->value("account").toMap().value("username$_t"), QVariant("Name"));
}

TEST_F(MemberKeysTest, AnAccountThatCannotBeFoundReadsAsNoValueAndTakesNoWrite)
{
    struct Case {
        int selected;
        bool write;
        const char* key;
    };
    const Case cases[] = {
        {0, true, ":msds/username"}, // writes never fall back to the default
        {3, false, ":msds/9|server"}, // no account 9
        {3, true, ":msds/9|server"},
        {3, false, ":msds/x|server"}, // not a uid
    };
    // Copies the values of all accounts in the manager's order, so that one comparison shows a
    // stray write to any of them, not just to the selected one.
    const auto everyAccount = [this] {
        QList<QVariantMap> values;
        for (const auto& account : mgr->allAccounts())
            values.append(account->dictionary());
        return values;
    };
    const QList<QVariantMap> before = everyAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        select(c.selected);
        if (c.write)
            EXPECT_NO_THROW(source->setValue(QString("v"), c.key));
        else
            EXPECT_FALSE(source->valueForKey(c.key).isValid());
    }
    EXPECT_EQ(everyAccount(), before) << "a write without its account changed an account";
    // An unknown uid clears the selection. Account 3 was selected by the last case and must not
    // stay selected, or later writes would go to the wrong account.
    source->setAccountId(42);
    EXPECT_FALSE(source->account());
    // Keys with another prefix, or with none, do not belong to this source.
    EXPECT_FALSE(source->acceptsKey(":asds/username"));
    EXPECT_FALSE(source->valueForKey("username").isValid());
}

// --- transformer ----------------------------------------------------------------------------------

TEST_F(MemberKeysTest, TheTransformerFindsOnlyEnabledAccountsExactly)
{
    MemberTransformer::registerAsTransformer();
    // Gives account 5 a server with a transport parameter of its own, so a URL with that parameter
    // has an account to match.
    mgr->accountByUID(5)->setValueForKey(QString("pbx.example.org;transport=tcp"), "server");
    struct Case {
        const char* purpose;
        QVariant value;
        int uid; // 0: nothing
    };
    // The URL is compared with user name and server as stored, after an optional lower-case
    // "sip:". Bob's URL with ";transport=tcp" matches because his server holds the same text,
    // while alice's with that suffix finds nothing, as her server has none. "SIP:" and "Alice"
    // fail on letter case. A uid may be a number or its text, so both 7 and "5" are found, but "x"
    // is not.
    const Case cases[] = {
        {"member.mgr.url2member", "sip:alice@sip.example.org", 7},
        {"member.mgr.url2member", "alice@sip.example.org", 7},
        {"member.mgr.url2member", "SIP:alice@sip.example.org", 0},
        {"member.mgr.url2member", "sip:alice@sip.example.org;transport=tcp", 0},
        {"member.mgr.url2member", "sip:bob@pbx.example.org;transport=tcp", 5},
        {"member.mgr.url2member", "sip:Alice@sip.example.org", 0},
        {"member.mgr.url2member", "sip:carol@sip.example.org", 0}, // disabled
        {"member.mgr.url2member", "sip:alice", 0},
        {"member.mgr.url2member", QVariant(), 0},
        {"member.mgr.uid2member", 7, 7},
        {"member.mgr.uid2member", "5", 5},
        {"member.mgr.uid2member", 3, 0}, // disabled
        {"member.mgr.uid2member", 9, 0},
        {"member.mgr.uid2member", "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.purpose) + " " + c.value.toString().toStdString());
        // The extra parameter has no influence on the lookup; it is passed to show just that.
        const auto found = core::as<Member>(core::Transform::transform(c.value, c.purpose, QString("ignored")));
        // A null result counts as 0, a uid none of the stored accounts has.
        EXPECT_EQ(found ? found->uid() : 0, c.uid);
    }
    MemberTransformer transformer;
    // 7 is the uid of an enabled account, so the unknown purpose is the only reason left for the
    // throw.
    EXPECT_THROW(transformer.transform(7, "member.mgr.other"), core::ProgrammingError);
    MemberTransformer::unregisterAsTransformer();
    EXPECT_FALSE(core::Transform::hasTransformer(accounts::kMemberMgrUid2member));
    EXPECT_FALSE(core::Transform::hasTransformer(accounts::kMemberMgrUrl2member));
}

#include "MembersModuleTest.moc"

/*
 * Drives the manager through whole account lives over the real files, keychain and settings, and
 * reads the outcome from the manager, the calls its listeners get, the files and the copy of the
 * account's values in the user defaults. SetUp() launches a manager and adds a recorder to it; a
 * further launch() stands for a restart and gives a new manager without that recorder. The
 * useMultiAccounts setting picks the rules: with 2 several accounts can be enabled and the default
 * is set by a separate call, with 0 enabling one account disables the other and makes it the
 * default.
 */
#include "AccountsFixture.h"
#include "accounts/Keys.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "webapi/WebApiHelper.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <thread>

using accounts::Member;
using accounts::MembersManager;

namespace {

// Writes down every call it gets, in order.
class Recorder : public accounts::MembersManagerDelegateProtocol {
public:
    void addAccount(const std::shared_ptr<Member>& account) override { calls << QString("add:%1").arg(account->uid()); }
    void removeAccountWithUID(int uid) override { calls << QString("remove:%1").arg(uid); }
    void accountReloadedWithUID(int uid) override { calls << QString("reloaded:%1").arg(uid); }
    void accountEnabledChanged(int uid, bool enabled) override
    {
        // The flag is written as 1 or 0, as in "enabled:1:0".
        calls << QString("enabled:%1:%2").arg(uid).arg(enabled);
    }
    void setDefaultAccount(const std::shared_ptr<Member>& account) override
    {
        // A null account means that there is no default any more and is written as "default:0".
        calls << QString("default:%1").arg(account ? account->uid() : 0);
    }
    // Hands over the calls and forgets them, so the next check sees only what happened since.
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    QStringList calls;
};

// A listener that also has the data interface gets the reload call with the account's values in
// place of the plain one, not in addition to it.
class DataRecorder : public Recorder, public accounts::MembersManagerDataDelegateProtocol {
public:
    void accountReloadedWithUIDData(int uid, QVariantMap& data) override
    {
        calls << QString("reloadedData:%1:%2").arg(uid).arg(data.value("username").toString());
    }
};

class MembersManagerTest : public AccountsFixture {
protected:
    void SetUp() override
    {
        // The base class has to empty the files before launch() reads them. The recorder is added
        // last, so it hears nothing of the loading.
        AccountsFixture::SetUp();
        launch();
        listener = std::make_shared<Recorder>();
        manager->addDelegate(listener);
    }

    // The setting acts on the running manager: one test below switches from 2 to 0 halfway
    // through.
    void setMode(int mode) { defaults->setValue("useMultiAccounts", mode); }

    // Goes the way of a new account: the manager gives out the uid, the values are filled in, and
    // only addAccount() makes the account known. The server follows from the user, so alice gets
    // alice.example.org, and the first account of an empty store has uid 1.
    std::shared_ptr<Member> added(const QString& user, const QString& password = QStringLiteral("pw"))
    {
        auto account = manager->requestEmptyAccount();
        account->setValueForKey(user, "username");
        account->setValueForKey(password, "password");
        account->setValueForKey(QString("%1.example.org").arg(user), "server");
        manager->addAccount(account);
        return account;
    }

    // Returns the message of the programming error, or an empty text when nothing was raised. Any
    // other exception passes through and fails the test.
    static QString raised(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const core::ProgrammingError& e) {
            return e.message();
        }
        return {};
    }

    std::shared_ptr<Recorder> listener;
};

TEST_F(MembersManagerTest, AccountsEnabledSetAndDefaultSurviveARestart)
{
    setMode(2);
    auto a = added("alice", "pw-a");
    auto b = added("bob", "pw-b");
    auto c = added("carol", "pw-c");
    a->setValueForKey(QVariantMap{{"type", "web"}}, "balance");
    // The balance was set after addAccount() had stored the record, so this call is needed to
    // bring the change to disk.
    manager->reloadedAccountWithUID(a->uid());
    manager->accountEnabledChanged(c->uid(), true);
    manager->accountEnabledChanged(a->uid(), true);
    manager->setDefaultAccount(c);
    const QVariantMap aValues = a->dictionary();
    const int next = manager->nextFreeUID();

    // The test's own pointers keep the old records alive, but the new manager builds its own from
    // disk. From here on accounts must be looked up by uid.
    launch();

    ASSERT_EQ(manager->accountsCount(), 3);
    EXPECT_EQ(manager->accountByUID(a->uid())->dictionary(), aValues);
    EXPECT_EQ(manager->accountByUID(b->uid())->password(), QString("pw-b"));
    EXPECT_EQ(manager->accountByUID(a->uid())->valueForKeyPath("balance.type"), QVariant("web"));
    EXPECT_EQ(manager->enabledAccountsCount(), 2);
    EXPECT_TRUE(manager->isAccountEnabled(a->uid()));
    EXPECT_TRUE(manager->isAccountEnabled(c->uid()));
    EXPECT_FALSE(manager->isAccountEnabled(b->uid()));
    ASSERT_TRUE(manager->defaultAccount());
    EXPECT_EQ(manager->defaultAccount()->uid(), c->uid());
    // The next uid may have moved on over the restart, but it must not fall back, or a uid given
    // out earlier could return.
    EXPECT_GE(manager->nextFreeUID(), next);
    EXPECT_TRUE(manager->storesInSync());
}

TEST_F(MembersManagerTest, NoSecretReachesAnyFileButTheKeychainNorTheLog)
{
    testing_support::LogCapture log;
    setMode(0);
    // Every secret in this test contains the same marker, so a single search for it covers them
    // all, wherever they are nested.
    auto a = added("alice", "S3cr3t-sip-pw");
    a->setValueForKey("S3cr3t-turn-pw", "turnPassword");
    a->setValueForKey(QVariantMap{{"password", "S3cr3t-nested-pw"}, {"host", "proxy"}}, "proxyAuth");
    // The dot belongs to the key here; setValueForKey() does not treat it as a path.
    a->setValueForKey("S3cr3t-file-api", "attachment.apiPass");
    const QVariantList iceServers{
        QVariantMap{{"url", "turn:ice.example.org"}, {"username", "u"}, {"secret", "S3cr3t-ice"}},
        QVariantMap{{"url", "stun:ice.example.org"}},
        QVariantList{QVariantMap{{"turnPassword", "S3cr3t-deep"}, {"realm", "r"}}, "plain"},
    };
    a->setValueForKey(iceServers, "iceServers");
    manager->reloadedAccountWithUID(a->uid());
    manager->accountEnabledChanged(a->uid(), true);
    manager->serializeAccountWithAllSerializers(a->uid());
    // Brings the user defaults to disk before the scan, which would otherwise look at an older
    // file.
    defaults->synchronize();

    // Canonical paths make the comparison in the loop hold even if the data root is reached
    // through a symbolic link.
    const QString keychain = QFileInfo(platform::Keychain::standard().path()).canonicalFilePath();
    int files = 0;
    // Hidden files and subfolders are included, so a secret in a file nobody thought of is found
    // as well.
    QDirIterator it(platform::Paths::dataRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).canonicalFilePath();
        if (path == keychain)
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = file.readAll();
        ++files;
        EXPECT_FALSE(content.contains("S3cr3t")) << path.toStdString();
    }
    EXPECT_GE(files, 3); // the account file, the enabled and default files, the user defaults

    // The mirror holds the account's plain values only.
    EXPECT_EQ(defaults->value("username"), QVariant("alice"));
    EXPECT_FALSE(defaults->value("password").isValid());
    EXPECT_FALSE(defaults->value("turnPassword").isValid());
    // Only the secret entry is dropped from a nested map; the map and its other entries stay.
    EXPECT_EQ(defaults->value("proxyAuth"), QVariant(QVariantMap{{"host", "proxy"}}));
    // Lists keep their length and order. The map in the inner list loses turnPassword but keeps
    // realm, and the plain text beside it is untouched.
    EXPECT_EQ(defaults->value("iceServers"),
              QVariant(QVariantList{QVariantMap{{"url", "turn:ice.example.org"}, {"username", "u"}},
                                    QVariantMap{{"url", "stun:ice.example.org"}},
                                    QVariantList{QVariantMap{{"realm", "r"}}, "plain"}}));

    core::Log::flush();
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("S3cr3t")) << line.toStdString();

    // The secrets are kept where they belong.
    launch();
    auto back = manager->accountByUID(a->uid());
    EXPECT_EQ(back->password(), QString("S3cr3t-sip-pw"));
    EXPECT_EQ(back->valueForKey("turnPassword"), QVariant("S3cr3t-turn-pw"));
    EXPECT_EQ(back->valueForKeyPath("proxyAuth.password"), QVariant("S3cr3t-nested-pw"));
    // Equality with the original list proves that each secret went back to its own place, even two
    // lists deep.
    EXPECT_EQ(back->valueForKey("iceServers"), QVariant(iceServers));
    EXPECT_EQ(back->valueForKey("attachment.apiPass"), QVariant("S3cr3t-file-api"));
}

TEST_F(MembersManagerTest, ASingleModeSwitchLeavesNoKeyOfThePreviousAccount)
{
    setMode(0);
    auto a = added("alice");
    auto b = added("bob");
    a->setValueForKey("only-in-a", "vmNumber");
    a->setValueForKey(QVariantMap{{"type", "web"}}, "balance");
    manager->accountEnabledChanged(a->uid(), true);
    EXPECT_EQ(defaults->value("vmNumber"), QVariant("only-in-a"));
    listener->take();

    manager->accountEnabledChanged(b->uid(), true);

    // The old account is disabled before the new one is enabled, and the default goes straight to
    // the new one, with no "default:0" in between.
    EXPECT_EQ(listener->take(),
              QStringList({QString("enabled:%1:0").arg(a->uid()), QString("enabled:%1:1").arg(b->uid()),
                           QString("default:%1").arg(b->uid())}));
    // Bob has no value under these keys, so overwriting would leave Alice's behind. They have to
    // be removed.
    EXPECT_FALSE(defaults->value("vmNumber").isValid());
    EXPECT_FALSE(defaults->value("balance").isValid());
    EXPECT_EQ(defaults->value("username"), QVariant("bob"));
    EXPECT_EQ(defaults->value("server"), QVariant("bob.example.org"));
    EXPECT_EQ(manager->enabledAccounts(), QList<std::shared_ptr<Member>>({b}));
    EXPECT_EQ(fileText("enabled.account"), QByteArray::number(b->uid()).prepend('[').append(']'));
    EXPECT_EQ(fileText("default.account"), QByteArray::number(b->uid()).prepend('[').append(']'));

    // Also after a restart: the file on disk of the defaults holds none of A's keys.
    relaunchDefaults();
    EXPECT_FALSE(defaults->value("vmNumber").isValid());
}

TEST_F(MembersManagerTest, NewAccountsNeverShareAUid)
{
    // A uid is taken at the request and not at the add, so two requests in a row must already
    // differ.
    auto first = manager->requestEmptyAccount();
    auto second = manager->requestEmptyAccount();
    EXPECT_NE(first->uid(), second->uid());
    // Added in reverse order on purpose: the lower uid coming second must neither clash nor pull
    // the next free uid down.
    manager->addAccount(second);
    manager->addAccount(first);
    EXPECT_EQ(manager->accountsCount(), 2);
    EXPECT_NE(manager->requestEmptyAccount()->uid(), first->uid());
    EXPECT_GT(manager->nextFreeUID(), std::max(first->uid(), second->uid()));
}

TEST_F(MembersManagerTest, NextFreeUidFollowsTheHighestAdded)
{
    manager->addAccount(member(2, "x"));
    EXPECT_EQ(manager->nextFreeUID(), 3);
    manager->addAccount(member(7, "y"));
    EXPECT_EQ(manager->nextFreeUID(), 8);
    // The next free uid is one above the highest added so far: 2 gives 3 and 7 gives 8. Adding 4
    // fills a gap and leaves 8.
    manager->addAccount(member(4, "z"));
    EXPECT_EQ(manager->nextFreeUID(), 8);
    // Removing the highest does not lower it either, so uid 7 is not handed out again.
    manager->removeAccountWithUID(7);
    EXPECT_EQ(manager->nextFreeUID(), 8);
}

TEST_F(MembersManagerTest, TheTemplateFillsANewAccount)
{
    // Four rules of the template in one map: "-" becomes an empty text, the key ending in "$_t" is
    // not copied, a dotted key stays one plain key, and an empty instance id is replaced by a
    // generated one of 32 characters.
    defaults->setValue("account",
                       QVariantMap{{"server", "-"},
                                   {"server$_t", "title"},
                                   {"transportType", 1},
                                   {"balance.type", "web"},
                                   {"RFC5626InstanceId", ""}});
    auto account = manager->requestEmptyAccount();
    EXPECT_EQ(account->valueForKey("server"), QVariant(QString("")));
    EXPECT_EQ(account->valueForKey("transportType"), QVariant(1));
    EXPECT_EQ(account->valueForKey("balance.type"), QVariant("web"));
    EXPECT_FALSE(account->valueForKey("server$_t").isValid());
    EXPECT_EQ(account->valueForKey("RFC5626InstanceId").toString().size(), 32);
    // A requested account is not yet one of the manager's accounts.
    EXPECT_EQ(manager->accountsCount(), 0);
}

TEST_F(MembersManagerTest, ListenersHearEveryChangeInOrder)
{
    setMode(2);
    auto data = std::make_shared<DataRecorder>();
    manager->addDelegate(data);
    manager->addDelegate(listener); // a second time: ignored

    auto a = added("alice");
    auto b = added("bob");
    manager->accountEnabledChanged(a->uid(), true);
    manager->accountEnabledChanged(a->uid(), true); // already enabled: nobody is told
    manager->accountEnabledChanged(b->uid(), true);
    manager->setDefaultAccount(a);
    manager->reloadedAccountWithUID(b->uid());
    manager->accountEnabledChanged(a->uid(), false);
    manager->removeAccountWithUID(b->uid());

    const int ua = a->uid(), ub = b->uid();
    // When the default account is disabled, listeners first hear that there is no default and then
    // that the account is off. An enabled account that is removed is likewise switched off before
    // "remove" is sent.
    const QStringList expected = {
        QString("add:%1").arg(ua),
        QString("add:%1").arg(ub),
        QString("enabled:%1:1").arg(ua),
        QString("enabled:%1:1").arg(ub),
        QString("default:%1").arg(ua),
        QString("reloaded:%1").arg(ub),
        QString("default:0"),
        QString("enabled:%1:0").arg(ua),
        QString("enabled:%1:0").arg(ub),
        QString("remove:%1").arg(ub),
    };
    EXPECT_EQ(listener->take(), expected);
    QStringList withData = expected;
    // Both listeners must get the same sequence apart from the reload, which for bob with uid 2
    // turns from "reloaded:2" into "reloadedData:2:bob".
    withData.replaceInStrings(QString("reloaded:%1").arg(ub), QString("reloadedData:%1:bob").arg(ub));
    EXPECT_EQ(data->take(), withData);
    EXPECT_FALSE(manager->defaultAccount()) << "the manager never picks a new default by itself";

    manager->removeDelegate(data);
    added("carol");
    EXPECT_TRUE(data->calls.isEmpty());
}

TEST_F(MembersManagerTest, AListenerIsKeptUntilItIsRemoved)
{
    std::weak_ptr<Recorder> weak;
    {
        // This pointer goes at the end of the block, after which only the manager's reference can
        // keep the recorder alive.
        auto heldByNobodyElse = std::make_shared<Recorder>();
        weak = heldByNobodyElse;
        manager->addDelegate(heldByNobodyElse);
    }
    added("alice");
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->take(), QStringList({"add:1"}));
    EXPECT_EQ(listener->take(), QStringList({"add:1"}));

    // The locked pointer is a temporary that ends with this statement. If the weak pointer has not
    // expired after it, the manager still holds the listener.
    manager->removeDelegate(weak.lock());
    EXPECT_TRUE(weak.expired());
    added("bob");
    EXPECT_EQ(listener->take(), QStringList({"add:2"}));
}

TEST_F(MembersManagerTest, MisuseRaisesAndChangesNothing)
{
    setMode(2);
    auto a = added("alice");
    // Same uid and same user, but a different object: setDefaultAccount() must accept only the
    // very record the manager holds.
    auto stranger = member(a->uid(), "alice");
    listener->take();
    struct Case {
        std::function<void()> action;
        QString message;
    };
    // The messages are compared in full, so rewording one in the manager means changing it here
    // too.
    const Case cases[] = {
        {[&] { manager->addAccount(member(a->uid(), "dup")); }, QString("Account uid %1 already exists").arg(a->uid())},
        {[&] { manager->accountEnabledChanged(99, true); }, "Account uid 99 not exists"},
        {[&] { manager->accountEnabledChanged(a->uid(), false); },
         QString("Account uid is not enabled to became disabled %1").arg(a->uid())},
        {[&] { manager->setDefaultAccount(stranger); }, QString("Account with uid %1 not exists").arg(a->uid())},
        {[&] { manager->setDefaultAccount(a); },
         QString("Account with uid %1 is not enabled to become default").arg(a->uid())},
        {[&] { manager->removeAccountWithUID(99); }, "Account uid 99 not exists"},
        {[&] { manager->reloadedAccountWithUID(99); }, "Account uid 99 not exists"},
        {[&] { manager->serializeAccountWithAllSerializers(99); }, "Account uid 99 not exists"},
        {[&] { manager->addDelegate(nullptr); }, "ups, delegate can't be nil!"},
        {[&] { manager->addSerializer(store, "files"); }, "Serializer key files already exists"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raised(c.action), c.message);
    // A refused call must stop before it changes or announces anything: still one account, none
    // enabled, no call to the listener.
    EXPECT_EQ(manager->accountsCount(), 1);
    EXPECT_EQ(manager->enabledAccountsCount(), 0);
    EXPECT_TRUE(listener->calls.isEmpty());
}

TEST_F(MembersManagerTest, DisablingClearsTheMirrorOnlyWhenItShowsThatAccount)
{
    setMode(2);
    auto a = added("alice");
    manager->accountEnabledChanged(a->uid(), true);
    // Makes the copy in the user defaults look as if it belonged to another account. Disabling
    // alice must then leave it alone, so her server is still there.
    defaults->setValue("username", "somebody-else");
    manager->accountEnabledChanged(a->uid(), false);
    EXPECT_EQ(defaults->value("server"), QVariant("alice.example.org"));

    setMode(0);
    // Enabling again writes alice's own values over the foreign user name, so this time the copy
    // is hers and disabling clears it.
    manager->accountEnabledChanged(a->uid(), true);
    EXPECT_EQ(manager->defaultAccount(), a);
    manager->accountEnabledChanged(a->uid(), false);
    EXPECT_FALSE(defaults->value("server").isValid());
    EXPECT_FALSE(manager->defaultAccount());
    // The file is kept and holds 0, which reads back as no default.
    EXPECT_EQ(fileText("default.account"), QByteArray("[0]"));
}

TEST_F(MembersManagerTest, RemovingTheEnabledDefaultClearsEverything)
{
    setMode(0);
    auto a = added("alice");
    manager->accountEnabledChanged(a->uid(), true);
    listener->take();
    manager->removeAccountWithUID(a->uid());
    // One call does all the steps, in the same order as separate calls would: no default,
    // disabled, removed. The uid is 1 because the store started empty.
    EXPECT_EQ(listener->take(), QStringList({"default:0", "enabled:1:0", "remove:1"}));
    EXPECT_FALSE(defaults->value("username").isValid());
    EXPECT_EQ(fileText("default.account"), QByteArray("[0]"));
    EXPECT_EQ(fileText("enabled.account"), QByteArray("[]"));
    EXPECT_FALSE(QFile::exists(folder() + "/1.account"));
}

TEST_F(MembersManagerTest, TheRegistryAnswersTheManagerAndItsAccounts)
{
    setMode(0);
    auto a = added("alice");
    // With no account enabled there is no default, and the registry answers with nothing.
    EXPECT_FALSE(core::Askable::askFor(accounts::kAccountsAccountsDef));
    manager->accountEnabledChanged(a->uid(), true);
    EXPECT_EQ(core::Askable::askFor(accounts::kAccountsMgrInstance), manager);
    EXPECT_EQ(core::Askable::askFor(accounts::kAccountsAccountsDef), a);
    EXPECT_EQ(core::Askable::askForObject(accounts::kAccountsAccountsEnabled).toList().size(), 1);

    // The web API's device headers find the default account's instance through the registry.
    a->setValueForKey("00112233445566778899AABBCCDDEEFF", "RFC5626InstanceId");
    EXPECT_EQ(webapi::WebApiHelper::instanceIdentifier(), QString("00112233445566778899AABBCCDDEEFF"));

    // The registry must not keep the manager alive. The account itself still exists through the
    // test's pointer, yet its key has to go along with the manager's.
    manager.reset();
    EXPECT_FALSE(core::Askable::keyRegistered(accounts::kAccountsMgrInstance));
    EXPECT_FALSE(core::Askable::keyRegistered(accounts::kAccountsAccountsDef));
}

TEST_F(MembersManagerTest, AccountsUpdateIsAppliedOnce)
{
    auto a = added("alice");
    a->setValueForKey("123", "vmNumber");
    manager->reloadedAccountWithUID(a->uid());
    // The update adds expiryTime, which the account lacks. The "-" leaves vmNumber at 123, unlike
    // in the template for new accounts, where it gives an empty text.
    defaults->setValue("accountsUpdate", QVariantMap{{"expiryTime", 600}, {"vmNumber", "-"}});

    launch();
    store = std::make_shared<accounts::FileMembersSerializer>(QStringLiteral("accounts"));
    auto read = store->unserializeAccounts();
    manager->updateAccountsFromSetting(read);
    EXPECT_EQ(read[0]->valueForKey("expiryTime").toInt(), 600);
    EXPECT_EQ(read[0]->valueForKey("vmNumber"), QVariant("123"));
    EXPECT_TRUE(fileText("1.account").contains("\"expiryTime\":600"));
    EXPECT_FALSE(defaults->value("accountsUpdate").isValid());

    // A fresh store over the same files shows that the removal reached the disk; an entry left
    // there would be found again at the next start.
    relaunchDefaults();
    EXPECT_FALSE(defaults->value("accountsUpdate").isValid());
}

TEST_F(MembersManagerTest, AFailedStoreWriteIsReportedAndCanBeRedone)
{
    setMode(0);
    QSignalSpy failures(manager.get(), &MembersManager::storeWriteFailed);
    // Folders stand where two of the files belong, so these writes fail while default.account can
    // still be written.
    QDir().mkpath(folder() + "/1.account/x");
    QDir().mkpath(folder() + "/enabled.account/x");

    auto a = added("alice");
    manager->accountEnabledChanged(a->uid(), true);
    // Adding fails on the account file and enabling fails on the enabled list, in that order. The
    // default, which mode 0 sets along with it, is stored without trouble and adds no third
    // signal.
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0][0].toString().startsWith("Failed to save account 1 to path "));
    EXPECT_TRUE(failures[1][0].toString().startsWith("Failed to save enabled list to path "));
    EXPECT_FALSE(manager->storesInSync());

    // The obstacles have to go before the retry, which writes to the same paths.
    QDir(folder() + "/1.account").removeRecursively();
    QDir(folder() + "/enabled.account").removeRecursively();
    EXPECT_TRUE(manager->retryFailedWrites());
    EXPECT_TRUE(manager->storesInSync());

    // Only a restart shows that the retry stored the account and the enabled list, and did not
    // merely reset the state in memory.
    launch();
    EXPECT_EQ(manager->accountsCount(), 1);
    EXPECT_TRUE(manager->isAccountEnabled(1));
}

TEST_F(MembersManagerTest, ReloadFromAnotherThreadRunsOnTheMainThread)
{
    setMode(2);
    auto a = added("alice");
    manager->accountEnabledChanged(a->uid(), true);
    listener->take();

    // The thread gets its own shared pointer, so the manager can't go away under it.
    std::thread worker([m = manager] { m->reloadAll(); });
    // The main thread is blocked here, so reloadAll() must return without waiting for it;
    // otherwise neither side could go on.
    worker.join();
    EXPECT_TRUE(listener->calls.isEmpty()) << "nothing happens before the main thread runs it";

    QElapsedTimer timer;
    timer.start();
    // Runs the event loop by hand until the four expected calls have come, with five seconds as
    // the limit so that a missing call fails the test and does not hang it.
    while (listener->calls.size() < 4 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A reload takes the old account down completely, disabled and then removed, before the one
    // read from disk is added and enabled under the same uid.
    EXPECT_EQ(listener->take(), QStringList({"enabled:1:0", "remove:1", "add:1", "enabled:1:1"}));
    // The test still holds the old record, so its address can't be reused and different pointers
    // really mean different objects.
    EXPECT_NE(manager->accountByUID(1), a) << "the accounts were read again";
}

} // namespace

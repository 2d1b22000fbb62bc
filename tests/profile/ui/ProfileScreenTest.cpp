// The profile screen over a real accounts manager and its account files: paging, adding through
// the account settings screen, the validity rule and its alerts, deleting, and the registration
// row and error strip with accounts the SIP engine registers at Kamailio or SIPp refuses.
#include "accounts/FileMembersSerializer.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/Keys.h"
#include "contacts/ContactPresenceSource.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/PresenceTypeReader.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "core/WaitFor.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "presence/Keys.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "profile/ui/Keys.h"
#include "profile/ui/ProfileViewController.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipBoot.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"
#include "support/ShippedSettings.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareAlertView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using profile_ui::ProfileViewController;
using testing_support::Kamailio;

namespace {

// Presence on for every account, with an own status.
class PresenceOn : public QObject, public core::PresenceTypeReader, public contacts::ContactPresenceSource {
public:
    // The account is ignored, so presence counts as on whichever one is asked about.
    std::optional<int> presenceTypeForAccount(const QVariant&) const override { return 1; }
    // Both outputs are written without a check, so callers must pass valid pointers. The result
    // `true` says that a status was found.
    bool obtainStatus(int* status, QString* note, const QString&, const accounts::MemberProtocol*) const override
    {
        *status = 2;
        *note = QStringLiteral("Available");
        return true;
    }
    // No subscriptions, and the two requests below do nothing: the header gets an own status
    // without any traffic.
    QVariantMap subscriptionsFor(const accounts::MemberProtocol*) const override { return {}; }
    void requestSubscription(const QString&, const accounts::MemberProtocol*) override {}
    void resignSubscription(const QString&, const accounts::MemberProtocol*) override {}
};

// Holds a real accounts manager over a file store, and a host widget on which the presenter shows
// screens. The SIP engine is left out until a test calls startEngine(), so tests of pure screen
// behaviour run without it.
class ProfileScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        testing_support::useShippedSettingsOnLoopback();
        auto& defaults = platform::UserDefaults::standard();
        // Set after the shipped settings are in place, so that these two values are the ones the
        // screen reads.
        defaults.setObject(QStringLiteral("useMultiAccounts"), 2);
        defaults.setObject(QStringLiteral("useShortURLOnScreens"), false);
        // Account files of an earlier run would be loaded again and shift the numbering. Tests
        // rely on a fresh start: the third account added is expected to have uid 3.
        QDir(platform::Paths::library() + QStringLiteral("/profile-accounts")).removeRecursively();
        // Without animations, positions such as the error strip's can be compared as soon as the
        // state has changed.
        widgets::Environment::setAnimationsEnabled(false);
        host.resize(widgets::Environment::keyWindowBounds().size());
        presenter = std::make_shared<widgets::OverlayPresenter>(&host);
        core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
        // The account settings screen as the profile screen sees it: how it ended.
        widgets::ScreenRegistry::registerScreen(QStringLiteral("SettingsScreen.account"), [] {
            auto* screen = new QWidget;
            screen->setProperty("accountSaveState", 0);
            return screen;
        });
        manager = std::make_shared<accounts::MembersManager>();
        // The folder has the same name as the one removed above, so the store starts empty.
        store = std::make_shared<accounts::FileMembersSerializer>(QStringLiteral("profile-accounts"));
        manager->addSerializer(store, QStringLiteral("files"));
        // Marks the accounts as loaded. The test of a late load turns this back to false before it
        // opens the screen.
        manager->setAfterInit(true);
        host.show();
    }

    // The order matters: the screen goes first, while the manager and engine it follows still
    // exist; then the engine stops being a delegate, and after that the manager and the boot
    // object are released.
    void TearDown() override
    {
        // Still null when a test never opened the screen, and deleting null does nothing.
        delete profile;
        // `engine` is set by startEngine() alone, so tests without it skip this step.
        if (manager && engine)
            manager->removeDelegate(engine);
        manager.reset();
        boot.reset();
        // The screen registry and the user defaults are process-wide and would carry over into the
        // next test.
        widgets::ScreenRegistry::unregisterScreen(QStringLiteral("SettingsScreen.account"));
        platform::UserDefaults::standard().removeObject(QStringLiteral("useMultiAccounts"));
        core::Askable::destroy();
    }

    // Call this before add(): the engine becomes a delegate here and then hears of accounts as
    // they are added and enabled. The ASSERT leaves only this helper on failure, not the calling
    // test.
    void startEngine()
    {
        // Provides the step from an account's uid to the engine's index, which the test of states
        // posted on other threads uses to address its account.
        sip::SipAccountIdTransformer::registerAsTransformer();
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup(QStringLiteral("normal"));
        engine = boot->sipManager();
        core::Askable::registerConstValue(engine, sip::kSipManagerInstance.text());
        ASSERT_TRUE(engine->start());
        manager->addDelegate(engine);
        manager->registerToInfoCenter();
    }

    // The shipped account values with a registrar on 127.0.0.1.
    static QVariantMap accountValues(int port, const QString& user)
    {
        QVariantMap values = platform::UserDefaults::standard().dictionaryRepresentation();
        // keys() gives a separate list, so removing entries from the map does not disturb the
        // loop. What goes are settings of the program as a whole, which have no place among one
        // account's values.
        for (const QString& key : values.keys())
            if (key.contains('$') || key.startsWith('_') || key == "autoRule" || key == "MASTER_SETTINGS_VER")
                values.remove(key);
        values.insert(QStringLiteral("username"), user);
        // The password follows from the name, "alice" giving "alice-pw", and so matches the users
        // the tests hand to Kamailio.
        values.insert(QStringLiteral("password"), user + QStringLiteral("-pw"));
        values.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        values.insert(QStringLiteral("port"), port);
        values.insert(QStringLiteral("expiryTime"), 300);
        return values;
    }

    // Creates an account, stores it and, unless told otherwise, enables it. With the default port
    // no test server is involved, which suits tests that do not look at registration.
    std::shared_ptr<accounts::Member> add(const QString& user, int port = 5060, bool enable = true)
    {
        auto member = accounts::Member::create(manager->nextFreeUID(), user, user + QStringLiteral("-pw"),
                                               QStringLiteral("127.0.0.1"));
        // Replaces the whole dictionary, including what create() put there. It has to happen
        // before addAccount(), so that the store and the delegates see the complete values.
        member->dictionary() = accountValues(port, user);
        manager->addAccount(member);
        if (enable)
            manager->accountEnabledChanged(member->uid(), true);
        // The first account added becomes the default one and later ones leave it alone. The
        // profile screen then opens on it, and it cannot be switched off there.
        if (!manager->defaultAccount())
            manager->setDefaultAccount(member);
        return member;
    }

    // The events are drained so that work queued while the screen appears is done before the first
    // check.
    void openProfile()
    {
        profile = new ProfileViewController();
        presenter->presentView(profile);
        EXPECT_TRUE(testing_support::drainEvents());
    }

    QString shownAddress() const { return profile->usernameLabel()->text(); }

    // The settings screen ends with a save state and goes.
    void settingsScreenEnds(int state)
    {
        // Ending the settings screen makes sense only while one is open. A failure here returns
        // from the helper, and the test goes on.
        ASSERT_NE(profile->settingsScreen(), nullptr);
        // The state must be written before the dismissal, because the profile screen evaluates it
        // as the settings screen goes. 1 means changed but undecided and leads to the unsaved
        // alert; 2 means accepted and leads to the validity check and saving.
        profile->settingsScreen()->setProperty("accountSaveState", state);
        presenter->dismissFullScreen();
        EXPECT_TRUE(testing_support::drainEvents());
    }

    QWidget host;
    std::shared_ptr<widgets::OverlayPresenter> presenter;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<accounts::FileMembersSerializer> store;
    std::unique_ptr<sip::SipBoot> boot;
    // Shared with the manager's delegates and the registry; this copy lasts until the fixture
    // itself is destroyed.
    std::shared_ptr<sip::SIP> engine;
    // Owned by the fixture and deleted in TearDown, ahead of everything it follows.
    ProfileViewController* profile = nullptr;
};

TEST_F(ProfileScreen, PagingWrapsAndAnAccountAddedThroughTheSettingsScreenRegisters)
{
    // "dave" is known to the server from the start but gets no account yet; he is added later
    // through the screen.
    Kamailio kamailio({{"alice", "alice-pw"}, {"bob", "bob-pw"}, {"carol", "carol-pw"}, {"dave", "dave-pw"}});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    startEngine();
    for (const char* user : {"alice", "bob", "carol"})
        add(QLatin1String(user), kamailio.port());
    // Nothing is selected before the screen has been opened, so the answer is an invalid QVariant.
    EXPECT_EQ(core::Askable::askForObject(core::kProfileSelectedAccount), QVariant());
    openProfile();
    EXPECT_EQ(shownAddress(), QStringLiteral("alice@127.0.0.1"));
    EXPECT_TRUE(profile->nextAccountButton()->isEnabled());
    EXPECT_EQ(profile->nextAccountButton()->property("alpha").toDouble(), 1.0);
    QStringList forward;
    // Three steps through three accounts come back to the start: from alice to bob, to carol and
    // round to alice.
    for (int i = 0; i < 3; ++i) {
        profile->chooseNextAccount();
        forward << shownAddress().section('@', 0, 0);
    }
    EXPECT_EQ(forward, (QStringList{"bob", "carol", "alice"}));
    // Wraps the other way too: one step back from alice, the first, lands on carol, the last.
    profile->choosePreviousAccount();
    EXPECT_EQ(shownAddress(), QStringLiteral("carol@127.0.0.1"));
    // -5 is the fallback for a missing answer and cannot be mistaken for a uid. carol was added
    // third, hence 3.
    EXPECT_EQ(core::Askable::askForInt(profile_ui::kProfileSelectedAccountUid, -5), 3);
    EXPECT_EQ(core::as<accounts::Member>(core::Askable::askForObject(core::kProfileSelectedAccount))->uid(), 3);
    ASSERT_TRUE(core_tests::waitFor([&] { return profile->regLabel()->text() == QLatin1String("registered"); }, 9000))
        << profile->regLabel()->text().toStdString();

    profile->addNewAccount();
    ASSERT_NE(profile->accountToAdd(), nullptr);
    EXPECT_EQ(presenter->depth(), 1);
    // insert() merges into the new account's dictionary: keys also present in the values are
    // replaced and the others stay.
    profile->accountToAdd()->dictionary().insert(accountValues(kamailio.port(), QStringLiteral("dave")));
    // Remember the uid now, because accountToAdd() is null once the settings screen has ended.
    const int dave = profile->accountToAdd()->uid();
    // An accepted and valid account is added, enabled and selected in one go, as the checks below
    // confirm one by one.
    settingsScreenEnds(2);
    EXPECT_EQ(profile->accountToAdd(), nullptr);
    ASSERT_NE(manager->accountByUID(dave), nullptr);
    EXPECT_TRUE(manager->isAccountEnabled(dave));
    EXPECT_EQ(ProfileViewController::accountUid(), dave);
    EXPECT_EQ(shownAddress(), QStringLiteral("dave@127.0.0.1"));
    const auto account = manager->accountByUID(dave);
    // First wait for the 200 on the account itself, which takes a round trip to the server. The
    // row is then given a much shorter time, since it should follow without asking.
    ASSERT_TRUE(core_tests::waitFor(
        [&] { return account->valueForKey(QStringLiteral("account_sip_status_code")).toInt() == 200; }, 8000));
    // The row hears the stored state at once, with no check of its own.
    EXPECT_TRUE(profile->followsAccountStates());
    EXPECT_TRUE(core_tests::waitFor([&] { return profile->regLabel()->text() == QLatin1String("registered"); }, 2000));
    EXPECT_FALSE(profile->errorStripShown());
    // Read back through the serializer, to show that the account reached its file and not just the
    // manager's memory.
    EXPECT_EQ(store->unserializeAccount(dave)->username(), QStringLiteral("dave"));
}

// The engine tells its account states on its own threads: the screen hears them on the GUI thread
// (in this build a screen entered on another thread aborts the test).
TEST_F(ProfileScreen, AccountStatesPostedOnEngineThreadsAreHandledOnTheGuiThread)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "alice-pw"}});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    startEngine();
    const auto alice = add(QStringLiteral("alice"), kamailio.port());
    openProfile();
    ASSERT_TRUE(core_tests::waitFor([&] { return profile->regLabel()->text() == QLatin1String("registered"); }, 9000))
        << profile->regLabel()->text().toStdString();
    // The engine's reports name an account by its own index, not by the uid, so the index is
    // needed to build reports that the screen can match to alice.
    const QVariant index = core::Transform::transform(alice->uid(), sip::kSipCoreUidPjindex);
    ASSERT_TRUE(index.isValid());

    // Only the state's delivery shows the new name: the screen's own status check does not read it.
    alice->setValueForKey(QStringLiteral("alicia"), QStringLiteral("username"));
    // The state is posted once in the general category and once in that of the default account,
    // since alice is the default account here.
    for (const QString& category :
         {sip::kInfoCenterCategoryAccountStates, sip::kInfoCenterCategoryDefaultAccountStates}) {
        // The lambda borrows local variables by reference, which holds because the thread is
        // joined before they go.
        std::thread engineSide([&] {
            engine->infoCenter().updateState(QStringLiteral("AccountStateRegistered"), category,
                                             {{QStringLiteral("acc_id"), index}}, false);
        });
        engineSide.join();
    }
    // Both posts are over by now. Their delivery needs the GUI thread's event loop, which
    // waitFor() keeps running while it checks the name.
    EXPECT_TRUE(core_tests::waitFor([&] { return shownAddress() == QLatin1String("alicia@127.0.0.1"); }, 5000))
        << shownAddress().toStdString();
}

// Opened before the accounts are loaded, the screen waits for the manager's word, with no timer
// running for it; the word ends the load on another thread and is heard on the GUI thread.
TEST_F(ProfileScreen, OpenedBeforeTheAccountsAreLoadedItUpdatesOnceTheyAre)
{
    const auto alice = add(QStringLiteral("alice"));
    // The account had to be added while the manager counted as loaded; only afterwards is the flag
    // taken back, to put the screen into its waiting state.
    manager->setAfterInit(false);
    openProfile();
    EXPECT_TRUE(profile->waitsForAccountsLoad());
    // findChildren() also searches nested children, so a polling timer hidden in a sub-widget
    // would be found as well.
    for (const QTimer* timer : profile->findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    // Nothing tells this change but the load's end, after which the screen updates.
    alice->setValueForKey(QStringLiteral("alicia"), QStringLiteral("username"));
    std::thread loader([&] { manager->setAfterInit(true); });
    // Joining first guarantees that the delivery is already queued when the marker is posted
    // below. Queued calls to the GUI thread run in order, so the marker comes after it.
    loader.join();
    // A marker queued after the delivery: once it ran, the delivery had its turn.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    EXPECT_FALSE(profile->waitsForAccountsLoad());
    EXPECT_EQ(shownAddress(), QStringLiteral("alicia@127.0.0.1"));
}

TEST_F(ProfileScreen, TheValidityRule)
{
    // The rule behind the rows: a user name or an auth name, plus a password and a server. Row two
    // passes on the auth name alone and row three fails with neither; the next two each lack one
    // of the required values.
    struct Case {
        const char *user, *auth, *password, *server;
        bool valid;
    } cases[] = {{"alice", "", "pw", "sip.example.org", true},
                 {"", "alice", "pw", "sip.example.org", true},
                 {"", "", "pw", "sip.example.org", false},
                 {"alice", "", "", "sip.example.org", false},
                 {"alice", "", "pw", "", false},
                 {"alice", "alice", "pw", "sip.example.org", true}};
    for (const Case& c : cases) {
        auto member
            = accounts::Member::create(9, QLatin1String(c.user), QLatin1String(c.password), QLatin1String(c.server));
        // create() takes no auth name, so it is set separately. The member is never handed to the
        // manager, which makes its uid 9 irrelevant.
        member->setValueForKey(QLatin1String(c.auth), QStringLiteral("authname"));
        EXPECT_EQ(ProfileViewController::validateNewAccount(member.get()), c.valid)
            << c.user << "/" << c.auth << "/" << c.password << "/" << c.server;
    }
    // A null account counts as a caller's mistake and raises an error; it is not reported as
    // merely invalid.
    EXPECT_THROW(ProfileViewController::validateNewAccount(nullptr), core::ProgrammingError);
}

// An account's name comes from a settings file, a log-in or a server: markup in it is shown as
// written, and so are the screen's own texts in angle brackets.
TEST_F(ProfileScreen, AccountNamesAreShownAsWrittenNotAsMarkup)
{
    startEngine();
    const auto member = add(QStringLiteral("<b>x</b>"));
    openProfile();
    // A QLabel left at its default guesses the format and would render a name that looks like
    // HTML, so the format has to be fixed to plain text.
    EXPECT_EQ(profile->usernameLabel()->textFormat(), Qt::PlainText);
    for (const QString& name :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        member->setValueForKey(name, QStringLiteral("username"));
        // The name was changed behind the screen's back, so the label is refreshed by hand.
        profile->updateView();
        EXPECT_EQ(shownAddress(),
                  name.isEmpty() ? QStringLiteral("<No username>") : name + QStringLiteral("@127.0.0.1"));
    }
}

TEST_F(ProfileScreen, SavingStoresAndDroppingAFailingEditRestoresTheAccount)
{
    const auto alice = add(QStringLiteral("alice"));
    add(QStringLiteral("bob"));
    openProfile();
    // Gives the account a value beyond the usual ones, which a later edit clears and "Drop" must
    // bring back.
    alice->setValueForKey(QStringLiteral("4242"), QStringLiteral("vmNumber"));

    // Changed but neither accepted nor declined: closing the alert keeps the changes pending,
    // "Save" stores them as accepted.
    profile->setupRoundedViewTapped();
    // Opening the settings takes a snapshot of the account. It stays until the edit is settled, so
    // hasSnapshot() tells whether changes are still pending.
    EXPECT_TRUE(profile->hasSnapshot());
    alice->setValueForKey(QStringLiteral("sip.example.net"), QStringLiteral("server"));
    settingsScreenEnds(1);
    ASSERT_NE(profile->lastAlert(), nullptr);
    EXPECT_EQ(profile->lastAlert()->tag(), ProfileViewController::UnsavedTag);
    // The settings screen has been dismissed from view but is kept, as the user may still return
    // to it from the alert.
    EXPECT_NE(profile->settingsScreen(), nullptr);
    profile->squareAlertViewDissmised(profile->lastAlert());
    EXPECT_NE(profile->settingsScreen(), nullptr);
    EXPECT_TRUE(profile->hasSnapshot());
    EXPECT_EQ(alice->domain(), QStringLiteral("sip.example.net"));
    // Index 1 is "Save" in this alert. It settles the edit: the snapshot and the settings screen
    // go, and the new server reaches the file and the label.
    profile->squareAlertView(profile->lastAlert(), 1);
    EXPECT_FALSE(profile->hasSnapshot());
    EXPECT_EQ(profile->settingsScreen(), nullptr);
    EXPECT_EQ(store->unserializeAccount(alice->uid())->domain(), QStringLiteral("sip.example.net"));
    EXPECT_EQ(shownAddress(), QStringLiteral("alice@sip.example.net"));

    // An edit that breaks the rule: closing the alert asks for a fix, "Drop" gives the old account back.
    const QVariantMap before = alice->dictionary();
    profile->setupRoundedViewTapped();
    alice->setValueForKey(QString(), QStringLiteral("password"));
    // Clears the value with an invalid QVariant. Comparing the whole dictionary afterwards would
    // reveal an entry that was not restored.
    alice->setValueForKey(QVariant(), QStringLiteral("vmNumber"));
    // State 2 says the user accepted, but the empty password breaks the rule, so the invalid-edit
    // alert comes up and the snapshot is kept for a possible "Drop".
    settingsScreenEnds(2);
    ASSERT_NE(profile->lastAlert(), nullptr);
    EXPECT_EQ(profile->lastAlert()->tag(), ProfileViewController::EditedInvalidTag);
    EXPECT_TRUE(profile->hasSnapshot());
    profile->squareAlertViewDissmised(profile->lastAlert());
    EXPECT_NE(profile->settingsScreen(), nullptr);
    EXPECT_NE(manager->accountByUID(alice->uid()), nullptr);
    // Closing the alert led back to the settings with the bad values still in place, so ending
    // them again must raise the same alert.
    settingsScreenEnds(2);
    ASSERT_EQ(profile->lastAlert()->tag(), ProfileViewController::EditedInvalidTag);
    // Index 0 is "Drop" here.
    profile->squareAlertView(profile->lastAlert(), 0);
    ASSERT_NE(manager->accountByUID(alice->uid()), nullptr);
    // Checked through the pointer obtained at the start: the old values are put back into the same
    // object, so others who hold the account see them too.
    EXPECT_EQ(alice->dictionary(), before);
    EXPECT_EQ(alice->valueForKey(QStringLiteral("vmNumber")).toString(), QStringLiteral("4242"));
    // The empty password must not have been left in the file either.
    EXPECT_EQ(store->unserializeAccount(alice->uid())->password(), QStringLiteral("alice-pw"));
    EXPECT_FALSE(profile->hasSnapshot());
    EXPECT_EQ(ProfileViewController::accountUid(), alice->uid());

    // A new account that breaks the rule is dropped, never added.
    const int accounts = manager->accountsCount();
    // The new account is ended without being given a name or password, so it fails the rule and
    // raises the alert for new accounts, not the one for edits.
    profile->addNewAccount();
    settingsScreenEnds(2);
    ASSERT_EQ(profile->lastAlert()->tag(), ProfileViewController::NewInvalidTag);
    profile->squareAlertView(profile->lastAlert(), 0);
    EXPECT_EQ(profile->accountToAdd(), nullptr);
    EXPECT_EQ(manager->accountsCount(), accounts);
}

TEST_F(ProfileScreen, DeletingSelectsTheNextAccountAndOneAccountCannotBePaged)
{
    const auto a = add(QStringLiteral("ann"));
    const auto b = add(QStringLiteral("ben"));
    const auto c = add(QStringLiteral("cid"));
    openProfile();
    // No registration answer yet is no error.
    EXPECT_FALSE(profile->errorStripShown());
    // Moves to the middle account, so that deleting it leaves a neighbour on both sides and the
    // choice of the next one can be told apart.
    profile->chooseNextAccount();
    ASSERT_EQ(ProfileViewController::accountUid(), b->uid());
    profile->removeThisAccount();
    ASSERT_EQ(profile->lastAlert()->tag(), ProfileViewController::DeleteTag);
    // In the delete alert index 1 declines and index 0 confirms, unlike the unsaved alert, where 1
    // is the button that acts.
    profile->squareAlertView(profile->lastAlert(), 1);
    EXPECT_NE(manager->accountByUID(b->uid()), nullptr);
    profile->squareAlertView(profile->lastAlert(), 0);
    EXPECT_EQ(manager->accountByUID(b->uid()), nullptr);
    // The account after the deleted one is selected: ben goes and cid follows. Deleting cid, the
    // last in the list, then wraps round to ann.
    EXPECT_EQ(ProfileViewController::accountUid(), c->uid());
    profile->removeThisAccount();
    profile->squareAlertView(profile->lastAlert(), 0);
    EXPECT_EQ(ProfileViewController::accountUid(), a->uid());
    EXPECT_EQ(shownAddress(), QStringLiteral("ann@127.0.0.1"));
    // With one account left there is nothing to page to, and the remaining account may not be
    // removed. The alpha of 0.5 is the visible sign, against 1.0 for an enabled button.
    for (QAbstractButton* button :
         {profile->nextAccountButton(), profile->previousAccountButton(), profile->removeAccountButton()}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->property("alpha").toDouble(), 0.5);
    }
    // The default account cannot be switched off here.
    const bool enabled = manager->isAccountEnabled(a->uid());
    profile->setActive();
    EXPECT_EQ(manager->isAccountEnabled(a->uid()), enabled);
}

// A follower of the accounts that fails while a button's change runs does not take the program
// down through the button: the failure is logged and the user hears that the change failed.
TEST_F(ProfileScreen, AFailureBehindAButtonIsToldNotThrownThroughTheEventLoop)
{
    // Both callbacks throw, one for each button tried below, so the error travels through the
    // manager into the button's handler.
    struct Refusing : accounts::MembersManagerDelegateProtocol {
        void accountEnabledChanged(int, bool) override { core::ProgrammingError::raise("follower refused"); }
        void accountReloadedWithUID(int) override { core::ProgrammingError::raise("follower refused"); }
    };
    add(QStringLiteral("ann"));
    const auto b = add(QStringLiteral("ben"));
    openProfile();
    // ann is the default account and cannot be switched off, so the test moves on to ben, for whom
    // the active button really makes a change.
    profile->chooseNextAccount();
    ASSERT_EQ(ProfileViewController::accountUid(), b->uid());
    const auto refusing = std::make_shared<Refusing>();
    // Added only now, so that creating the accounts and opening the screen run undisturbed.
    manager->addDelegate(refusing);
    testing_support::LogCapture log;
    for (QAbstractButton* button : {profile->activeButton(), profile->refreshButton()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        // Gathers alerts both inside the host and among the top-level windows, so the check does
        // not depend on where the screen puts them.
        const auto shownAlerts = [this] {
            QList<widgets::SquareAlertView*> alerts = host.findChildren<widgets::SquareAlertView*>();
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<widgets::SquareAlertView*>(window))
                    alerts << alert;
            return alerts;
        };
        // Alerts of the first button may still be there when the second is tried. Comparing with
        // this list counts the new ones alone.
        const QList<widgets::SquareAlertView*> before = shownAlerts();
        // click() runs the handler at once, within this call, so an exception that got out of it
        // would reach the test directly.
        button->click();
        EXPECT_TRUE(testing_support::drainEvents());
        QStringList told;
        for (widgets::SquareAlertView* alert : shownAlerts())
            if (!before.contains(alert))
                told << alert->message();
        EXPECT_EQ(told, QStringList{QStringLiteral("The account could not be changed: follower refused")});
    }
    // Taken off before TearDown, so that no later change to the accounts runs into the throwing
    // follower.
    manager->removeDelegate(refusing);
    // The alert's text is the same for both buttons; the log is what tells which action failed,
    // once for each.
    EXPECT_EQ(log.count(QStringLiteral("Switching the account on or off failed: follower refused")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Reloading the account failed: follower refused")), 1);
}

TEST_F(ProfileScreen, ARefusedRegistrationShowsItsCodeUntilA200)
{
    // Two servers run side by side: the account starts at the one that refuses and is then moved
    // to Kamailio, which accepts it.
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "alice-pw"}});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    // "-m 4" makes SIPp end after four calls, and a dead call wait of 0 keeps it from lingering on
    // finished ones.
    testing_support::Sipp refusing(
        QStringLiteral("register_403.xml"),
        {QStringLiteral("-m"), QStringLiteral("4"), QStringLiteral("-deadcall_wait"), QStringLiteral("0")});
    ASSERT_TRUE(refusing.start(&error)) << error.toStdString();
    startEngine();
    const auto alice = add(QStringLiteral("alice"), refusing.port());
    openProfile();
    ASSERT_TRUE(core_tests::waitFor([&] { return profile->errorStripShown(); }, 9000));
    EXPECT_EQ(profile->errorLabel()->text(), QStringLiteral("Error: 403"));
    // QRect::right() is x + width - 1, so the 1 is added to get the true edge. Shown, the strip
    // ends exactly at 320; hidden, it begins there, just outside, as the check of x() at the end
    // expects.
    EXPECT_EQ(profile->errorCodeView()->geometry().right() + 1, 320);

    alice->setValueForKey(kamailio.port(), QStringLiteral("port"));
    // Changing the port alone alters only the stored value; the reload is what tells the manager's
    // delegates, the engine among them, to take it up.
    manager->reloadedAccountWithUID(alice->uid());
    EXPECT_TRUE(core_tests::waitFor([&] { return !profile->errorStripShown(); }, 12000));
    EXPECT_EQ(profile->errorCodeView()->x(), 320);
    EXPECT_EQ(profile->regLabel()->text(), QStringLiteral("registered"));
}

TEST_F(ProfileScreen, TheAlwaysOnlineRow)
{
    // Cases 1 and 3 count as registered, and the status then picks the image: 200 and 299 give
    // "available.png", while -1 and 403 give "pushstate.png". For 0, 2, 4 and 9 the status plays
    // no part, so even a 200 shows "offline.png".
    struct Case {
        int aoCase, subStatus;
        const char *text, *image;
    } cases[] = {{1, -1, "AlwaysOn registered", "pushstate.png"},  {1, 200, "AlwaysOn registered", "available.png"},
                 {3, 299, "AlwaysOn registered", "available.png"}, {3, 403, "AlwaysOn registered", "pushstate.png"},
                 {2, 200, "AlwaysOn unregistered", "offline.png"}, {0, -1, "AlwaysOn unregistered", "offline.png"},
                 {4, 200, "AlwaysOn unregistered", "offline.png"}, {9, 200, "AlwaysOn unregistered", "offline.png"}};
    for (const Case& c : cases) {
        const auto row = ProfileViewController::alwaysOnRow(c.aoCase, c.subStatus);
        EXPECT_EQ(row.text, QLatin1String(c.text)) << c.aoCase << " " << c.subStatus;
        EXPECT_EQ(row.image, QLatin1String(c.image)) << c.aoCase << " " << c.subStatus;
    }
}

TEST_F(ProfileScreen, TheAlwaysOnlineRowFollowsTheHandlerInTheAlwaysOnlineMode)
{
    // Must be set before the screen opens, as the row's visibility is checked right afterwards.
    // TearDown does not reset this key, so the test removes it itself at the end.
    platform::UserDefaults::standard().setObject(QStringLiteral("useMultitasking"), 4);
    // Built on the fixture's manager and registered before openProfile(), so that the screen finds
    // the handler when it appears.
    auto alwaysOn = std::make_shared<connectivity::AlwaysOnCaseHandler>(manager);
    core::Askable::registerConstValue(alwaysOn, connectivity::kAlwaysOnNotificationsMgrInstance.text());
    const auto alice = add(QStringLiteral("alice"));
    // Case 2 is unregistered whatever the status, so the row must start with "offline.png".
    alice->setValueForKey(2, QStringLiteral("alwaysOnCase"));
    openProfile();
    EXPECT_FALSE(profile->aoStatusView()->isHidden());
    EXPECT_EQ(profile->alwaysOnStatus()->text(), QStringLiteral("AlwaysOn unregistered"));
    EXPECT_EQ(profile->alwaysOnImage(), QStringLiteral("offline.png"));
    // No second registration: registered, but its status is -1.
    alice->setValueForKey(1, QStringLiteral("alwaysOnCase"));
    // Setting the value does not by itself tell the screen, so the handler's report is made by
    // hand. Case 1 with status -1 then gives the registered text with "pushstate.png".
    profile->alwaysOnStateChanged(alice);
    EXPECT_EQ(profile->alwaysOnStatus()->text(), QStringLiteral("AlwaysOn registered"));
    EXPECT_EQ(profile->alwaysOnImage(), QStringLiteral("pushstate.png"));
    platform::UserDefaults::standard().removeObject(QStringLiteral("useMultitasking"));
}

TEST_F(ProfileScreen, ThePageWithAnAccountAndPresenceOnIsPictured)
{
    // This registration switches presence on and so makes the header visible; it has to precede
    // openProfile().
    core::Askable::registerConstValue(std::make_shared<PresenceOn>(), presence::kPresenceMgr.text());
    core::Askable::registerConstValue(std::make_shared<widgets::GUICustomizer>(), widgets::kGuiCustomizerObj.text());
    const auto alice = add(QStringLiteral("alice"));
    // No engine runs in this test, so the status text and code are written into the account
    // directly for the row to show.
    alice->setValueForKey(QStringLiteral("registered"), QStringLiteral("account_sip_status"));
    alice->setValueForKey(200, QStringLiteral("account_sip_status_code"));
    openProfile();
    EXPECT_TRUE(profile->headerVisible());
    // Asks the header to read the own status now, and the drain lets it settle before the picture
    // is taken.
    profile->header()->checkPresence();
    EXPECT_TRUE(testing_support::drainEvents());
    const QString file = testing_support::screenshotDir() + QStringLiteral("/profile.png");
    // Saving does not create missing folders, so the path is made first.
    QDir().mkpath(testing_support::screenshotDir());
    ASSERT_TRUE(host.grab().save(file));
    // The file is read back to show that a real picture was written. grab() scales with the device
    // pixel ratio, so the sizes agree at a ratio of 1.
    EXPECT_EQ(QImage(file).size(), host.size());
}

} // namespace

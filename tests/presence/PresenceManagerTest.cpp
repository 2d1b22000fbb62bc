/*
 * Exercises the presence manager without a SIP endpoint: accounts are built in memory, and stack
 * indexes, account state and handler classes come from an Environment and a handler factory. What
 * a stack would report is passed in directly, with buddyChange naming a stack account index and
 * updateState carrying an acc_id. The tests then look at the handlers, the listeners or the answer
 * of obtainStatus. A manager needs its environment and factories before accounts join it and
 * events arrive, since an event's index is matched to a uid through stackIndexOf. The last test
 * covers only the reduction of an address to user and domain.
 */
#include "presence/PresenceManager.h"
#include "accounts/Member.h"
#include "presence/AbstractPresenceHandler.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceStackPort.h"
#include "presence/SipPresenceHandler.h"
#include "sip/InfoCenter.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using presence::PresenceManager;

// An invalid QVariant leaves its key unset, so a case can tell a missing setting from one stored
// as 0 or as empty text.
std::shared_ptr<accounts::Member> member(int uid, const QVariant& enable, const QVariant& mode)
{
    auto m = accounts::Member::create(uid, QStringLiteral("user%1").arg(uid), QStringLiteral("pw"),
                                      QStringLiteral("example.org"));
    if (enable.isValid())
        m->setValueForKey(enable, QStringLiteral("enablePresence"));
    if (mode.isValid())
        m->setValueForKey(mode, QStringLiteral("presenceMode"));
    return m;
}

struct ModeCase {
    const char* name;
    // An empty initializer here is an invalid QVariant, which member() does not store.
    QVariant enable, mode;
    // The answer expected from presenceTypeOf, 0 where presence is not enabled.
    int type;
    // Kept apart from type because a type can be reported without a handler behind it: modes 3 and
    // 7 come back as they are, yet no handler is given.
    bool handler;
};

class PresenceManagerModes : public testing::TestWithParam<ModeCase> {};

TEST_P(PresenceManagerModes, PickTheHandler)
{
    const ModeCase& c = GetParam();
    PresenceManager manager;
    const auto account = member(7, c.enable, c.mode);
    // Asked before addMember, so the type has to follow from the account's values alone.
    EXPECT_EQ(manager.presenceTypeOf(account.get()), c.type);
    manager.addMember(account);
    EXPECT_EQ(manager.handlerForAccount(7) != nullptr, c.handler);
}

// The mode is read leniently: text "3" gives type 3, and both empty text and no mode give 1. The
// enabling value is not: the number 1 enables, while the text "1" gives type 0 and no handler.
INSTANTIATE_TEST_SUITE_P(Cases, PresenceManagerModes,
                         testing::Values(ModeCase{"EmptyTextIsDefault", 1, QStringLiteral(""), 1, true},
                                         ModeCase{"NoModeIsDefault", 1, {}, 1, true},
                                         ModeCase{"NumberOne", 1, 1, 1, true},
                                         ModeCase{"TextThreeHasNoHandlerHere", 1, QStringLiteral("3"), 3, false},
                                         ModeCase{"SevenHasNone", 1, 7, 7, false}, ModeCase{"Disabled", 0, 1, 0, false},
                                         ModeCase{"Missing", {}, 1, 0, false},
                                         ModeCase{"TextOneIsNotTheNumber", QStringLiteral("1"), 1, 0, false}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Counts what the manager asks of a handler.
class CountingHandler : public presence::AbstractPresenceHandler {
public:
    QString className() const override { return QStringLiteral("CountingHandler"); }
    int starts = 0;
    // Addresses in the order they arrive, so a test sees which handler got an event and how many.
    std::vector<QString> buddies;
    void buddyChange(const QString& address, int, const QString&) override { buddies.push_back(address); }

protected:
    void updateOnStart() override { ++starts; }
};

// The counter is a plain int without a lock, so it relies on the calls arriving on the thread that
// reads it.
class CountingListener : public presence::PresenceListener {
public:
    int changes = 0;
    void onPresenceChange(const QString&, int, const QString&, int) override { ++changes; }
};

TEST(PresenceManagerRouting, EventsGoToTheirAccountsHandlerAndReloadedAccountsKeepThem)
{
    PresenceManager manager;
    // Captured by reference below, so changing an entry later moves that account to another stack
    // index for the manager too.
    std::map<int, int> indexOf{{1, 0}, {2, 1}};
    PresenceManager::Environment env;
    // An unknown uid gives -1; the count check also keeps operator[] from inserting such a uid
    // with index 0, which would make it look like account 1.
    env.stackIndexOf = [&](int uid) { return indexOf.count(uid) ? indexOf[uid] : -1; };
    env.accountEnabled = [](int) { return true; };
    const auto a = member(1, 1, 1), b = member(2, 1, 1);
    env.accountByUid = [&](int uid) -> std::shared_ptr<accounts::MemberProtocol> { return uid == 1 ? a : b; };
    manager.setEnvironment(env);
    // Set before the accounts join, so mode 1 gives a CountingHandler. With another class the cast
    // in handlerOf yields null, and the dereferences below would crash.
    manager.setHandlerFactory(1, [] { return std::make_shared<CountingHandler>(); });
    manager.addMember(a);
    manager.addMember(b);
    auto handlerOf
        = [&](int uid) { return std::dynamic_pointer_cast<CountingHandler>(manager.handlerForAccount(uid)); };

    // The last argument is a stack index, not a uid: index 1 is uid 2 here. Taken for a uid, it
    // would land in the handler of account 1, which has to stay empty.
    manager.buddyChange(QStringLiteral("sip:x@h"), 2, {}, 1);
    EXPECT_TRUE(handlerOf(1)->buddies.empty());
    EXPECT_EQ(handlerOf(2)->buddies.size(), 1u);

    // Two equal registration events give one state change.
    const int before = handlerOf(1)->starts;
    const QVariantMap index0{{QStringLiteral("acc_id"), 0}};
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    // Compared with the count taken just before, so starts made while the account was being added
    // do not matter.
    EXPECT_EQ(handlerOf(1)->starts, before + 1);
    EXPECT_EQ(handlerOf(1)->ctrlFlags(), 3);
    // No account has stack index 300, so the event matches nobody; the call only has to return.
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, {{QStringLiteral("acc_id"), 300}});

    // After a reload the account has index 5 and still gets its events.
    indexOf[1] = 5;
    // Index 5 must now lead to uid 1, and the old index 0 to nobody, as uid 2 has index 1. So the
    // event on 5 brings the count to 1 and the one on 0 leaves it there.
    manager.accountReloadedWithUID(1);
    manager.buddyChange(QStringLiteral("sip:y@h"), 2, {}, 5);
    EXPECT_EQ(handlerOf(1)->buddies.size(), 1u);
    manager.buddyChange(QStringLiteral("sip:z@h"), 2, {}, 0);
    EXPECT_EQ(handlerOf(1)->buddies.size(), 1u);
}

TEST(PresenceManagerListeners, AddedTwiceHeardOnceOnTheMainThread)
{
    PresenceManager manager;
    auto listener = std::make_shared<CountingListener>();
    manager.addListener(listener);
    manager.addListener(listener);
    manager.onPresenceChange(QStringLiteral("a@h"), 2, {}, 1);
    // The count is read only after the events are drained, since a delivery still queued would be
    // missed.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(listener->changes, 1);
    manager.removeListener(listener);
    manager.onPresenceChange(QStringLiteral("a@h"), 2, {}, 1);
    // Drained again so that a call to the removed listener would have its chance to arrive;
    // without this the unchanged count would prove little.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(listener->changes, 1);
}

TEST(PresenceManagerStatus, OwnStatusBeforePublishingIsOffline)
{
    PresenceManager manager;
    const auto account = member(9, 1, 1);
    manager.addMember(account);
    // Both start with values other than the expected ones, so the checks show that obtainStatus
    // wrote them: 0 becomes 3 and "x" becomes empty.
    int status = 0;
    QString note = QStringLiteral("x");
    // An empty address asks for the account's own status; a filled one asks for that contact as
    // the account watches it.
    EXPECT_TRUE(manager.obtainStatus(&status, &note, {}, account.get()));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(note, QString());
    EXPECT_FALSE(manager.obtainStatus(&status, &note, {}, nullptr));
    // Not watched: no answer, "none".
    EXPECT_FALSE(manager.obtainStatus(&status, &note, QStringLiteral("sip:z@example.org"), account.get()));
    // The status is written even though the call returned false: it held 3 from the first question
    // and now reads 6.
    EXPECT_EQ(status, 6);
}

// The account as stack account 0, enabled and registered.
void startRegistered(PresenceManager& manager, const std::shared_ptr<accounts::Member>& account,
                     PresenceManager::Environment env = {})
{
    // Replaces these two functions in whatever environment the caller passed and keeps the rest,
    // such as accountByUid. Each uid gets index 0, so this fits one account per manager. The
    // environment goes in first because the event below names the account only by acc_id 0.
    env.stackIndexOf = [](int) { return 0; };
    env.accountEnabled = [](int) { return true; };
    manager.setEnvironment(env);
    manager.addMember(account);
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, {{QStringLiteral("acc_id"), 0}});
}

TEST(PresenceManagerStatus, OwnStatusOfARegisteredAccountBeforeAnyChoiceIsOnline)
{
    PresenceManager manager;
    const auto account = member(10, 1, 1);
    startRegistered(manager, account);
    int status = 0;
    // The note pointer may be null when only the status is wanted.
    EXPECT_TRUE(manager.obtainStatus(&status, nullptr, {}, account.get()));
    EXPECT_EQ(status, 2);
    // Offline again once the registration is lost: nothing of ours is current then.
    manager.updateState(QStringLiteral("AccountStateOffline"), {}, {{QStringLiteral("acc_id"), 0}});
    EXPECT_TRUE(manager.obtainStatus(&status, nullptr, {}, account.get()));
    EXPECT_EQ(status, 3);
    manager.removeAccountWithUID(10);
}

// Each change of what the account's own presence reads is told to the listeners once it holds: a
// listener asking then reads the new answer, so a screen needs no timer to catch it.
TEST(PresenceManagerStatus, ListenersHearWhenTheOwnStatusReadsOtherwise)
{
    // Holds plain pointers to the manager and the account, so both must be set before it is added
    // as a listener and must outlive its last call. It asks for the status inside the callback,
    // which shows that the new answer already holds at that moment.
    struct Reader : presence::PresenceListener {
        PresenceManager* manager = nullptr;
        const accounts::Member* account = nullptr;
        QList<std::pair<int, int>> heard;
        void onAccountPresenceStateChange(int uid) override
        {
            int status = 0;
            manager->obtainStatus(&status, nullptr, {}, account);
            heard.append({uid, status});
        }
    };
    PresenceManager manager;
    const auto account = member(10, 1, 1);
    const auto reader = std::make_shared<Reader>();
    reader->manager = &manager;
    reader->account = account.get();
    manager.addListener(reader);
    // The listener joined before this, so it also hears the change that the registration brings.
    startRegistered(manager, account);
    ASSERT_FALSE(reader->heard.isEmpty());
    // Only the newest entry is compared, as joining and registering may tell more than one change.
    // No event loop runs here, so the listener must have been told by the time updateState
    // returns.
    EXPECT_EQ(reader->heard.last(), std::make_pair(10, 2));
    manager.updateState(QStringLiteral("AccountStateOffline"), {}, {{QStringLiteral("acc_id"), 0}});
    EXPECT_EQ(reader->heard.last(), std::make_pair(10, 3));
    // Taken after the account went offline; the same event again must not lengthen the list.
    const auto told = reader->heard.size();
    manager.updateState(QStringLiteral("AccountStateOffline"), {}, {{QStringLiteral("acc_id"), 0}});
    EXPECT_EQ(reader->heard.size(), told) << "no change, nothing told";
    manager.removeListener(reader);
    manager.removeAccountWithUID(10);
}

TEST(PresenceManagerStatus, AContactWithoutADomainIsAUserOfTheAccountsDomain)
{
    PresenceManager manager;
    const auto account = member(11, 1, 1);
    startRegistered(manager, account);
    // The contact as the user saved it, and the address it has to be watched under.
    struct Case {
        const char* saved;
        const char* watched;
    } cases[] = {{"carol", "carol@example.org"},
                 {"sip:dave", "dave@example.org"},
                 {" erin ", "erin@example.org"},
                 {"sip:frank@other.example", "frank@other.example"}};
    // "carol" has no domain and takes example.org from the account, " erin " also loses its
    // spaces, and frank keeps other.example because he brought a domain along.
    for (const Case& c : cases) {
        manager.requestSubscription(QString::fromUtf8(c.saved), account.get());
        EXPECT_TRUE(manager.subscriptionsFor(account.get())
                        .value(QStringLiteral("watched"))
                        .toStringList()
                        .contains(QString::fromUtf8(c.watched)))
            << c.saved;
        // The event names the full address, while the question below uses the saved text. Status 5
        // comes back only if both lead to the same contact.
        manager.buddyChange(QStringLiteral("sip:") + QString::fromUtf8(c.watched), 5, QStringLiteral("n"), 0);
        int status = 0;
        EXPECT_TRUE(manager.obtainStatus(&status, nullptr, QString::fromUtf8(c.saved), account.get())) << c.saved;
        EXPECT_EQ(status, 5) << c.saved;
    }
    // What is no user name stays unwatched.
    manager.requestSubscription(QStringLiteral("tel:+123"), account.get());
    // Still the four contacts of the loop; the tel address added none.
    EXPECT_EQ(manager.subscriptionsFor(account.get()).value(QStringLiteral("watched")).toStringList().size(), 4);
    manager.resignSubscription(QStringLiteral("carol"), account.get());
    EXPECT_FALSE(manager.subscriptionsFor(account.get())
                     .value(QStringLiteral("watched"))
                     .toStringList()
                     .contains(QStringLiteral("carol@example.org")));
    manager.removeAccountWithUID(11);
}

// Serves as the handler for mode 2. Being a class of its own, it lets a cast after the reload tell
// whether the handler was really replaced.
class OtherSipHandler : public presence::SipPresenceHandler {
public:
    QString className() const override { return QStringLiteral("OtherSipHandler"); }
};

// NOTIFYs reach a handler from the stack's thread and the own parser's thread at once, while the
// user removes or reloads the account on the main thread.
TEST(PresenceManagerThreads, NotifiesFromTwoThreadsMeetARemovedAndAReloadedAccount)
{
    // Each round has its own manager and account, so the removal in the first leaves nothing in
    // memory for the reload in the second.
    for (const bool reload : {false, true}) {
        PresenceManager manager;
        const auto account = member(12, 1, 1);
        PresenceManager::Environment env;
        env.accountByUid = [&](int) -> std::shared_ptr<accounts::MemberProtocol> { return account; };
        manager.setHandlerFactory(2, [] { return std::make_shared<OtherSipHandler>(); });
        startRegistered(manager, account, env);
        manager.requestSubscription(QStringLiteral("sip:bob@example.org"), account.get());
        // Kept to compare by pointer later: a reload has to hand this very record to the new
        // handler, not a copy or a fresh one.
        const auto record = manager.handlerForAccount(12)->presenceAccount();

        std::atomic<int> started{0};
        std::atomic<int> sent{0};
        // The threads send different statuses, 2 and 5, for the same contact, so their events keep
        // contradicting each other instead of repeating one value.
        const auto notifier = [&](int status) {
            ++started;
            for (int i = 0; i < 3000; ++i, ++sent)
                manager.buddyChange(QStringLiteral("sip:bob@example.org"), status, QStringLiteral("n"), 0);
        };
        std::thread stackThread(notifier, 2), parserThread(notifier, 5);
        // Both threads are under way, and each has as much left to send after the change.
        while (started < 2 || sent < 1000)
            std::this_thread::yield();
        if (reload) {
            // The account joined with mode 1, so the reload has to exchange its handler for the
            // mode 2 one while events still come in.
            account->setValueForKey(2, QStringLiteral("presenceMode"));
            manager.accountReloadedWithUID(12);
        } else {
            manager.removeAccountWithUID(12);
        }
        // Joined before anything is checked, because the threads use the manager and the counters
        // by reference and may still be sending.
        stackThread.join();
        parserThread.join();
        // Work the threads left in the main thread's queue runs here, so a late effect on a
        // removed account would show in the checks below.
        EXPECT_TRUE(testing_support::drainEvents());

        if (reload) {
            const auto handler = std::dynamic_pointer_cast<OtherSipHandler>(manager.handlerForAccount(12));
            ASSERT_TRUE(handler);
            EXPECT_EQ(handler->presenceAccount(), record);
        } else {
            // Removed: nothing answers for the account, and its record was not written again.
            EXPECT_FALSE(manager.handlerForAccount(12));
            EXPECT_FALSE(QFile::exists(presence::PresenceAccount::fileFor(QStringLiteral("user12@example.org"))));
        }
    }
}

TEST(PresenceBareAddress, KeepsTheDomain)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"sip:bob@Example.org:5060;transport=tcp", "bob@example.org"},
                 {"\"Bob\" <sip:bob@other.org>", "bob@other.org"},
                 {"bob@example.org", "bob@example.org"},
                 {"tel:+123", ""},
                 {"", ""},
                 {"sip:example.org", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(presence::bareAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace

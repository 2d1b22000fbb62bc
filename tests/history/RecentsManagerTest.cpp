// The call history over a real SQLite file: records, lists, removals, the unchecked count and
// the badge, the states of finished calls, and what survives a new manager over the same file.
#include "history/RecentsManager.h"
#include "history/RecentCallState.h"
#include "history/RecentCallsDatabase.h"
#include "history/RecentCallsTransformer.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "platform/UserDefaults.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace history;

namespace {

// Stores each notification as it came, so tests can check both how many there were and whether one
// carried calls or the empty optional.
class Listener : public RecentsManagerListener {
public:
    void onNewRecents(const std::optional<QList<Recent2Call>>& calls) override { heard.push_back(calls); }
    std::vector<std::optional<QList<Recent2Call>>> heard;
};

class RecentsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A value left by another test would change how the manager counts, so it is removed
        // before the first manager is created.
        platform::UserDefaults::standard().removeObject("offlineHistory");
        reopen();
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().removeObject("offlineHistory");
        platform::UserDefaults::standard().removeObject("BadgesMgr");
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
    }
    // A new manager (and connection) over the same files, as after a restart.
    void reopen()
    {
        // Drops the old manager first, so that its hold on the database file ends before the new
        // one opens the same file.
        manager.reset();
        manager = std::make_shared<RecentsManager>(std::make_shared<RecentCallsDatabase>(dir.filePath("calls.sql")),
                                                   dir.filePath("recents_d.dic"));
    }
    // Stores one call that began the given number of seconds ago and returns it, so that the
    // caller can use its exact time. The duration is 12 for every state, missed calls included;
    // tests that use this helper must not draw conclusions from it.
    Recent2Call add(qint32 state, const QString& remote, qint64 secondsAgo, QStringList recordings = {})
    {
        Recent2Call call;
        call.callState = state;
        call.remoteSipUri = remote;
        call.mySipUri = "sip:alice@127.0.0.1";
        call.time = QDateTime::currentDateTime().addSecs(-secondsAgo);
        call.duration = 12;
        call.recordings = recordings;
        EXPECT_TRUE(manager->addToRecents(call));
        return call;
    }

    // Calls are counted by time against the last check, to the millisecond.
    static bool waitUntilAfter(const QDateTime& time)
    {
        QDeadlineTimer deadline(2000);
        while (QDateTime::currentDateTime() <= time.addMSecs(2) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        return !deadline.hasExpired();
    }

    // Destroyed after the manager, being declared before it, so the database is closed by the time
    // its directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<RecentsManager> manager;
};

TEST(RecentCallStates, FinishedCallsMapToTheirStates)
{
    struct Case {
        QVariant role;
        QVariant status;
        qint32 state;
    };
    // Role 0 is the caller's side and 1 the called side, so the same 487 means unanswered for one
    // and missed for the other. An incoming 410 counts as answered, whereas 480 has no state of
    // its own. Without a role, 487 is still read as missed.
    const std::vector<Case> cases{
        {0, 200, rcsOutAnswered}, {0, 486, rcsBusy},    {0, 487, rcsUnAnswered}, {0, 603, rcsUnAnswered},
        {0, 408, rcsFailed},      {0, {}, rcsFailed},   {1, 200, rcsInAswered},  {1, 410, rcsInAswered},
        {1, 487, rcsMissed},      {1, 480, rcsUnknown}, {{}, 487, rcsMissed},    {{}, {}, rcsUnknown},
    };
    for (const Case& c : cases) {
        QVariantMap info;
        // An empty entry in the table means that the key is left out of the dictionary altogether,
        // not stored as an invalid value.
        if (c.role.isValid())
            info.insert("Role", c.role);
        if (c.status.isValid())
            info.insert("LastStatus", c.status);
        EXPECT_EQ(RecentsManager::sipCallStateIntoRecentCallState(info), c.state)
            << c.role.toString().toStdString() << " " << c.status.toString().toStdString();
    }
}

TEST(RecentCallStates, StatesBecomeAnSqlListOfIntegersOnly)
{
    RecentCallsTransformer::registerAsTransformer();
    // The result is text meant to stand inside an SQL statement, brackets included; an empty list
    // gives "()".
    EXPECT_EQ(core::Transform::transform(QVariantList{1, 258}, RecentCallsTransformer::purpose).toString(), "(1,258)");
    EXPECT_EQ(core::Transform::transform(QVariantList{}, RecentCallsTransformer::purpose).toString(), "()");
    RecentCallsTransformer transformer;
    // An element that is a text throws and is neither quoted nor converted, so nothing but
    // integers can get into the SQL. This object is called directly and does not depend on the
    // registration above.
    EXPECT_THROW(transformer.transform(QVariantList{"1) OR (1=1"}, RecentCallsTransformer::purpose),
                 core::ProgrammingError);
    EXPECT_THROW(transformer.transform(QString("1"), RecentCallsTransformer::purpose), core::ProgrammingError);
    EXPECT_THROW(transformer.transform(QVariantList{1}, "other"), core::ProgrammingError);
    // The overload with extra data is refused even when value and purpose are right.
    EXPECT_THROW(transformer.transform(QVariantList{1}, RecentCallsTransformer::purpose, 1), core::ProgrammingError);
    // The registry is shared by the whole process, so the entry is taken out again for the tests
    // that follow.
    RecentCallsTransformer::unregisterAsTransformer();
}

TEST(Recent2CallRecord, EqualityOrderAndRecordingsText)
{
    Recent2Call a, b;
    EXPECT_FALSE(a == b) << "records never stored equal nothing";
    // Equality goes by the primary key. Two fresh records have none yet and so differ even though
    // their fields match.
    a.primKey = b.primKey = 4;
    EXPECT_TRUE(a == b);
    a.time = QDateTime::currentDateTime();
    b.time = a.time.addSecs(-5);
    // The order is newest first: compare() is true when its first argument is the later call, here
    // by five seconds.
    EXPECT_TRUE(Recent2Call::compare(a, b));
    a.recordings = QStringList{"one.wav", "two.wav"};
    EXPECT_EQ(a.recordingsToSerialize(), R"(["one.wav","two.wav"])");
    a.recordings = QStringList();
    // An empty list is written as "[]" and so differs from no list at all, which is what
    // unreadable text leaves behind below.
    EXPECT_EQ(a.recordingsToSerialize(), "[]");
    a.setRecordingsToSerialize("not json");
    EXPECT_FALSE(a.recordings.has_value());
}

TEST_F(RecentsManagerTest, RecordsListNewestFirstWithNoLimitForZero)
{
    auto listener = std::make_shared<Listener>();
    manager->addListener(listener);
    manager->addListener(listener);
    // The calls are added oldest first, so a list that merely kept the order of insertion would
    // fail the checks on the first and last entry.
    add(rcsMissed, "sip:bob@h", 30);
    add(rcsOutAnswered, "sip:carol@h", 20, {"r1.wav", "r2.wav"});
    add(rcsInAswered, "sip:dave@h", 10);
    add(rcsMissed, "sip:erin@h", 5);
    EXPECT_EQ(listener->heard.size(), 4u) << "a listener added twice hears once";
    manager->removeListener(listener);
    // Added after the listener has left, so the number of notifications must stay at 4 although
    // the history grows to 5.
    add(rcsBusy, "sip:frank@h", 1);
    EXPECT_EQ(listener->heard.size(), 4u);

    EXPECT_EQ(manager->count(), 5);
    const auto all = manager->listOfAllRecentCalls(0);
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.first().remoteSipUri, "sip:frank@h");
    EXPECT_EQ(all.last().remoteSipUri, "sip:bob@h");
    EXPECT_EQ(manager->listOfAllRecentCalls(2).size(), 2);
    EXPECT_EQ(manager->listOfRecentCallsWithStates({rcsMissed}, 0).size(), 2);
    EXPECT_EQ(manager->listOfRecentCallsWithStates({rcsMissed}, 1).size(), 1);
    // An empty set of states selects nothing; it does not mean "no filter".
    EXPECT_TRUE(manager->listOfRecentCallsWithStates({}, 0).isEmpty());
    // The groups follow the order of the requested states, and the newest call leads within each.
    // Dave therefore comes before erin, although her call is five seconds later, and bob's older
    // missed call is third.
    const auto each = manager->listOfRecentCallsOfEachStates({rcsInAswered, rcsMissed}, 0);
    ASSERT_EQ(each.size(), 3);
    EXPECT_EQ(each.at(0).remoteSipUri, "sip:dave@h");
    EXPECT_EQ(each.at(1).remoteSipUri, "sip:erin@h");
    const auto carol = manager->listOfRecentCallsOfEachStates({rcsOutAnswered}, 0);
    ASSERT_EQ(carol.size(), 1);
    EXPECT_EQ(carol.first().recordings, QStringList({"r1.wav", "r2.wav"}));

    // Removes bob, dave and erin. What remains is carol's answered and frank's busy call.
    manager->removeAllRecentsWithStates({rcsMissed, rcsInAswered});
    EXPECT_EQ(manager->count(), 2) << "outgoing records stay";
    // A limit of 1 picks the newest record, frank's, so carol's is the one left.
    manager->removeRecentCalls(manager->listOfAllRecentCalls(1));
    EXPECT_EQ(manager->count(), 1);
    manager->removeAllRecentsCalls();
    EXPECT_EQ(manager->count(), 0);
}

TEST_F(RecentsManagerTest, HistoryAndLastCheckSurviveARestart)
{
    // A minute old, and so earlier than the last check that a new manager starts with.
    add(rcsMissed, "sip:before@h", 60);
    EXPECT_EQ(manager->uncheckedCallsCount(), 0) << "calls from before the first run are not counted";
    const Recent2Call bob = add(rcsMissed, "sip:bob@h", 0);
    // Moves the clock past bob's call, so that the check made next is clearly later than it and
    // covers it.
    ASSERT_TRUE(waitUntilAfter(bob.time));
    EXPECT_EQ(manager->uncheckedCallsCount(), 1);
    manager->callsChecked();
    EXPECT_EQ(manager->uncheckedCallsCount(), 0);
    const QDateTime checked = manager->lastChecking();
    reopen();
    EXPECT_EQ(manager->count(), 2);
    EXPECT_EQ(manager->listOfAllRecentCalls(0).first().remoteSipUri, "sip:bob@h");
    // Compared in whole seconds, so the stored time may lose its milliseconds on the way through
    // the file.
    EXPECT_EQ(manager->lastChecking().toMSecsSinceEpoch() / 1000, checked.toMSecsSinceEpoch() / 1000);
    EXPECT_EQ(manager->uncheckedCallsCount(), 0);
    // Carol's call must be later than the reloaded check, or it would count as already seen.
    ASSERT_TRUE(waitUntilAfter(manager->lastChecking()));
    add(rcsMissed, "sip:carol@h", 0);
    EXPECT_EQ(manager->uncheckedCallsCount(), 1);
}

TEST_F(RecentsManagerTest, ServerHistoryRowsCountUnseenIncomingCallsOnTheBadge)
{
    // Both settings are stored before reopen(), so the manager under test is created with them in
    // place.
    platform::UserDefaults::standard().setObject("BadgesMgr", QVariantMap{{"RecentCalls", true}});
    platform::UserDefaults::standard().setObject("offlineHistory", QVariantMap{{"calls", true}});
    reopen();
    auto badges = std::make_shared<core::BadgesManager>(dir.path());
    // The badges object has to be published before registerToBadgeManager(), which finds it by
    // this key.
    core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
    manager->registerToBadgeManager();
    auto listener = std::make_shared<Listener>();
    manager->addListener(listener);
    const QDateTime now = QDateTime::currentDateTime();
    // Two of the four rows count: the missed and the answered incoming call that are not yet seen.
    // The third is marked as seen and the fourth is outgoing. All have the same time, so it is the
    // flag and the direction that decide. Rows may leave out fields such as the duration or the
    // remote address.
    ASSERT_TRUE(manager->addToRecentsFromArray(
        {QVariantMap{{"callState", rcsMissed}, {"seen", false}, {"time", now}, {"remoteSipUri", "bob"}},
         QVariantMap{{"callState", rcsInAswered}, {"seen", false}, {"time", now}, {"duration", 4}},
         QVariantMap{{"callState", rcsInAswered}, {"seen", true}, {"time", now}},
         QVariantMap{{"callState", rcsOutAnswered}, {"seen", false}, {"time", now}}}));
    // The batch causes a single notification, not one for each row; the assertion also makes sure
    // that front() has an element to return.
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_FALSE(listener->heard.front().has_value()) << "a batch asks for a full reload";
    EXPECT_EQ(manager->uncheckedCallsCount(), 2);
    EXPECT_EQ(badges->badgeValueForKey(RecentsManager::badgeKeyName), 2);
    // Clears the count through the seen flags of the rows, where the other tests use
    // callsChecked().
    manager->markCallAsSeen();
    EXPECT_EQ(manager->uncheckedCallsCount(), 0);
}

} // namespace

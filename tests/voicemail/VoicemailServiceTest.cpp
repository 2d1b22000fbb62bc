// The voicemail service without a running engine: sources per account, the message-waiting
// counts, and the server's message list in its files, with marks, plays and deletions.
#include "VoicemailTestSupport.h"
#include "core/BadgesManager.h"
#include "platform/PropertyList.h"
#include "sip/InfoCenter.h"
#include "support/LoopWaits.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailManager.h"
#include "voicemail/VoicemailSrcExpanded.h"
#include "voicemail/VoicemailSrcSimple.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace voicemail;
using namespace voicemail_test;

// Counts the notifications and remembers whether one ever arrived off the main thread. The flag is
// never set back to true, and it is also true when nothing arrived, so it means something only
// together with a check of the count.
struct Observer : VoicemailManagerDelegate {
    int told = 0;
    bool onMainThread = true;
    void receivedNewVoicemailMessage() override
    {
        ++told;
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

// Two accounts with their own voicemail numbers; only account 2 carries a vmType. The tests
// address the same accounts in two ways: by uid (1 and 2) towards the manager, and by stack index
// (11 and 12, the uid plus 10) in what comes from the server. SetUp stops after bootSetup, so a
// test that needs bootFinalize calls it itself.
class VoicemailServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.accounts.add(1, {{"vmNumber", "*97"}});
        fake.accounts.add(2, {{"vmNumber", "*98"}, {"vmType", 1}});
        manager = std::make_shared<VoicemailManager>(fake.make());
        manager->bootSetup("normal");
    }
    // Switches the account to type 2 through the manager, so the source is the one the manager
    // itself uses for later calls by uid. The result is null if the manager made a source of
    // another kind, which is why some tests assert it before going on.
    std::shared_ptr<VoicemailSrcExpanded> expanded(qint64 uid)
    {
        manager->changeVoicemailTypeTo(2, uid);
        return std::dynamic_pointer_cast<VoicemailSrcExpanded>(manager->getVoicemailSrcForAccount(uid));
    }
    // Reads the file back from disk, so that a check made with it covers what was saved and not
    // just what the source holds in memory.
    static QVariantList fileList(const QString& path) { return platform::PropertyList::read(path).toList(); }

    Environment fake;
    std::shared_ptr<VoicemailManager> manager;
};

// The first argument is the type and the second the uid. Creating keeps a source the account
// already has, even when another type is asked for, while changing the type replaces it only if
// the type differs. A uid of -1 stands for the current source.
TEST_F(VoicemailServiceTest, ADialOnlySourceIsKeptOnCreateReplacedOnATypeChangeAndCurrentAgain)
{
    manager->setVoicemail(1, 1);
    const auto simple = manager->getVoicemailSrcForAccount(-1);
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->voicemailType(), 1);
    EXPECT_TRUE(simple->active());

    manager->createVoicemail(2, 1);
    EXPECT_EQ(manager->getVoicemailSrcForAccount(1), simple);

    manager->changeVoicemailTypeTo(1, 1);
    EXPECT_EQ(manager->getVoicemailSrcForAccount(1), simple);

    manager->changeVoicemailTypeTo(2, 1);
    const auto replaced = manager->getVoicemailSrcForAccount(1);
    ASSERT_TRUE(replaced);
    // The test still holds the old source here, so its address cannot have been reused and
    // different pointers do mean a different object.
    EXPECT_NE(replaced, simple);
    EXPECT_EQ(replaced->voicemailType(), 2);
    EXPECT_TRUE(replaced->active());
    EXPECT_EQ(manager->currentActiveVoicemail(), replaced);
    EXPECT_EQ(manager->getVoicemailTypeForAccount(-1), 2);
}

// Account 2's vmType setting of 1 comes out as the service's type 2, so the two numberings must
// not be mixed up. After the current source is deleted, -1 gives type 0 although account 1 still
// has a source: the service does not fall back to another account by itself.
TEST_F(VoicemailServiceTest, TheTypeComesFromTheDefaultAccountAndDroppingTheCurrentLeavesNone)
{
    fake.accounts.defaultUid = 2;
    manager->bootFinalize("normal");
    EXPECT_EQ(manager->getVoicemailTypeForAccount(-1), 2);
    manager->createVoicemail(1, 1);
    manager->deleteVoicemailForAccount(2);
    EXPECT_EQ(manager->getVoicemailTypeForAccount(-1), 0);
    EXPECT_FALSE(manager->currentActiveVoicemail());
    EXPECT_EQ(manager->getVoicemailTypeForAccount(1), 1);
    // A type the service does not know makes no source.
    manager->createVoicemail(5, 3);
    EXPECT_FALSE(manager->getVoicemailSrcForAccount(3));
}

// Account 2's source is created last, yet -1 still dials account 1's *97, so creating a second
// source does not redirect calls made without a uid.
TEST_F(VoicemailServiceTest, CallingVoicemailDialsTheAccountsOwnNumberAndAnEmptyNumberIsTold)
{
    manager->createVoicemail(1, 1);
    manager->createVoicemail(1, 2);
    EXPECT_TRUE(manager->callVoicemailWithParentViewController(nullptr, 2));
    EXPECT_TRUE(manager->callVoicemailWithParentViewController(nullptr, -1));
    EXPECT_EQ(fake.calls, (std::vector<PlacedCall>{{2, "*98"}, {1, "*97"}}));

    // The source already exists when the number is emptied, so the refusal shows that the number
    // is looked up at the time of the call. The two earlier calls stay the only ones placed.
    fake.accounts.members.value(1)->setValueForKey(QString(), "vmNumber");
    EXPECT_FALSE(manager->callVoicemailWithParentViewController(nullptr, 1));
    EXPECT_EQ(fake.alerts, QStringList{"Empty voicemail number"});
    EXPECT_EQ(fake.calls.size(), 2u);
}

TEST(VoicemailMWINotify, CountsOfTheSummaryBody)
{
    struct Case {
        const char* body;
        MwiCounts counts;
    };
    // The counts are new/old, so 2/8 (0/2) gives 2 new and 8 old, and the bracketed pair is
    // ignored. Header names and the yes are matched in any case and with spaces around, but
    // yesterday is not a yes. A pair is taken whole or not at all: 3/-1 gives 0 and 0, not 3 and
    // 0, and a lone 7 gives nothing. A leading plus is accepted, a minus is not.
    const Case cases[] = {
        {"Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)", {2, 8}},
        {"Messages-Waiting: yes\r\nVoice-Message: 3/5", {3, 5}},
        {"messages-waiting: yes\r\nvoice-message: 3 / 5\r\n", {3, 5}},
        {"Messages-Waiting: Yes\r\nVoice-Message: 2/5", {2, 5}},
        {"Messages-Waiting: YES \r\nVoice-Message: 4/1", {4, 1}},
        {"Messages-Waiting: yesterday\r\nVoice-Message: 4/1", {0, 0}},
        {"Messages-Waiting: no\r\nVoice-Message: 2/8 (0/2)", {0, 0}},
        {"Messages-Waiting: yes\r\nVoice-Message: 7", {0, 0}},
        {"Messages-Waiting: yes", {0, 0}},
        {"Voice-Message: 2/8", {0, 0}},
        {"Messages-Waiting: yes\r\nVoice-Message: x/99999999999", {0, 0}},
        {"Messages-Waiting: yes\r\nVoice-Message: +4/1", {4, 1}},
        {"Messages-Waiting: yes\r\nVoice-Message: -2/8 (0/2)", {0, 0}},
        {"Messages-Waiting: yes\r\nVoice-Message: 3/-1", {0, 0}},
        {"", {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoicemailMWINotify::countsOf(QString::fromLatin1(c.body)), c.counts) << c.body;
}

TEST_F(VoicemailServiceTest, ASummarysCountsGoToItsAccountTheVoicemailBadgeAndTheObservers)
{
    // The badge store lies in the fake's own folder. This test builds its own manager because the
    // badges are handed over in the environment at construction, and the fixture's manager was
    // made without this store.
    const auto badges = std::make_shared<core::BadgesManager>(fake.dir.filePath(QStringLiteral("badges")));
    VoicemailEnvironment env = fake.make();
    env.badges = [badges] { return badges; };
    const auto counted = std::make_shared<VoicemailManager>(env);
    counted->bootSetup("normal");
    counted->bootFinalize("normal");
    const auto observer = std::make_shared<Observer>();
    counted->addVoicemailObserver(observer);
    EXPECT_EQ(badges->badgeValueForKey(kVoicemailBadgeKey), 0);

    struct Case {
        const char* name;
        int stackIndex;
        MwiCounts counts;
        bool stored;
        qint64 badge;
    };
    // The rows run in order on the same manager, and each starts from what the one before left.
    // The badge shows only new messages of the default account: 2 after the first row, still 2
    // when account 2 gets 4, and 0 at the end although 7 old messages remain.
    const Case cases[] = {
        {"waiting on the default account", 11, {2, 5}, true, 2},
        {"waiting on another account: not the default account's badge", 12, {4, 1}, true, 2},
        {"no account of that index", 99, {9, 9}, false, 2},
        {"none waiting any more", 11, {0, 7}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The observer's count adds up over all rows, so each row compares with the value it
        // started from.
        const int told = observer->told;
        EXPECT_EQ(counted->storeMwiCounts(c.stackIndex, c.counts), c.stored);
        if (c.stored) {
            // The stack index less 10 is the uid: 11 gives account 1. The lookup is made only for
            // stored rows, since index 99 belongs to no account.
            const auto account = fake.accounts.members.value(c.stackIndex - 10);
            EXPECT_EQ(account->valueForKey(kMwiNewMessages).toInt(), c.counts.newMessages);
            EXPECT_EQ(account->valueForKey(kMwiOldMessages).toInt(), c.counts.oldMessages);
        }
        EXPECT_EQ(badges->badgeValueForKey(kVoicemailBadgeKey), c.badge);
        EXPECT_EQ(counted->newVoiceMessages(), c.badge);
        // Observers are told through the event loop, so it has to run before their count is read;
        // this also lets a notification that should not have been sent show up.
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_EQ(observer->told, told + (c.stored ? 1 : 0));
    }
}

// The engine's announcements: a NOTIFY within the subscription counts as an unsolicited one does;
// the repeat after a change of default account only brings the badge to the new default's count.
TEST_F(VoicemailServiceTest, TheEnginesAnnouncementsReachTheCountsAndTheBadgeFollowsTheDefaultAccount)
{
    const auto badges = std::make_shared<core::BadgesManager>(fake.dir.filePath(QStringLiteral("badges")));
    // Declared before the manager, so it is destroyed after it: the function that ends the
    // subscription refers to this hub and runs when the manager goes away.
    sip::InfoCenter hub;
    VoicemailEnvironment env = fake.make();
    env.badges = [badges] { return badges; };
    // Puts the manager's listener on the hub and returns the function that takes it off again.
    // That function keeps a plain pointer, used only to name the entry to remove, so it does not
    // prolong the listener's life.
    env.followMwi
        = [&hub](const std::shared_ptr<sip::InfoCenterProtocol>& listener, QObject* receiver) -> std::function<void()> {
        hub.addDelegate(listener, sip::kInfoCenterCategorySipMwi, receiver);
        return [&hub, followed = listener.get()] { hub.removeDelegate(followed); };
    };
    auto followed = std::make_shared<VoicemailManager>(env);
    followed->bootSetup("normal");
    followed->bootFinalize("normal");
    const auto observer = std::make_shared<Observer>();
    followed->addVoicemailObserver(observer);
    // Bound after the manager, to the same (main) thread: it hears each update after the manager.
    struct Seen : sip::InfoCenterProtocol {
        int updates = 0;
        void updateState(const QString&, const QString&, const QVariantMap&) override { ++updates; }
    };
    const auto seen = std::make_shared<Seen>();
    QObject seenReceiver;
    hub.addDelegate(seen, sip::kInfoCenterCategorySipMwi, &seenReceiver);
    const auto first = fake.accounts.members.value(1);
    const auto second = fake.accounts.members.value(2);

    struct Case {
        const char* name;
        qint64 defaultUid;
        QVariantMap update;
        // Expected on accounts 1 and 2 (new, old) and on the badge.
        MwiCounts onFirst, onSecond;
        qint64 badge;
    };
    // The rows build on each other. The silent repeat for account 2 carries no old count, and the
    // 6 stored before stays, which shows that a silent update stores nothing and only moves the
    // badge. With messageWaiting false the counts sent along (2 and 9) are ignored and both become
    // 0. Without an account index the badge is cleared and the stored counts are left alone.
    const Case cases[] = {
        {"waiting on the default account",
         1,
         {{"isDefaultAccId", true}, {"acc_id", 11}, {"messageWaiting", true}, {"newMessages", 3}, {"oldMessages", 1}},
         {3, 1},
         {0, 0},
         3},
        {"waiting on another account",
         1,
         {{"isDefaultAccId", false}, {"acc_id", 12}, {"messageWaiting", true}, {"newMessages", 4}, {"oldMessages", 6}},
         {3, 1},
         {4, 6},
         3},
        {"the other account made default: its count, silently",
         2,
         {{"isDefaultAccId", true}, {"acc_id", 12}, {"messageWaiting", true}, {"silentMode", 1}, {"newMessages", 4}},
         {3, 1},
         {4, 6},
         4},
        {"none waiting any more",
         2,
         {{"isDefaultAccId", true}, {"acc_id", 12}, {"messageWaiting", false}, {"newMessages", 2}, {"oldMessages", 9}},
         {3, 1},
         {0, 0},
         0},
        {"back to the first account",
         1,
         {{"isDefaultAccId", true}, {"acc_id", 11}, {"messageWaiting", true}, {"silentMode", 1}, {"newMessages", 3}},
         {3, 1},
         {0, 0},
         3},
        {"no default account any more",
         -1,
         {{"isDefaultAccId", true}, {"messageWaiting", false}, {"newMessages", 0}},
         {3, 1},
         {0, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.accounts.defaultUid = c.defaultUid;
        // Both counters are read before the update is posted, so that the checks below see only
        // what this row caused.
        const int told = observer->told;
        const int updates = seen->updates;
        // From another thread, as the engine posts.
        std::thread([&] {
            // The thread is joined at once, so what the lambda captures by reference outlives it.
            // The update itself is delivered afterwards, when the main thread runs its event loop
            // in the wait below.
            hub.updateState(QStringLiteral("SipMwiUpdate"), sip::kInfoCenterCategorySipMwi, c.update);
        }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen->updates == updates + 1; }, 5000));
        // The wait ends once the manager has handled the update, but telling its observers is a
        // further event that may still be queued.
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_EQ((MwiCounts{first->valueForKey(kMwiNewMessages).toInt(), first->valueForKey(kMwiOldMessages).toInt()}),
                  c.onFirst);
        EXPECT_EQ(
            (MwiCounts{second->valueForKey(kMwiNewMessages).toInt(), second->valueForKey(kMwiOldMessages).toInt()}),
            c.onSecond);
        EXPECT_EQ(badges->badgeValueForKey(kVoicemailBadgeKey), c.badge);
        // Only counts that were stored tell a page on screen.
        EXPECT_EQ(observer->told, told + (c.update.contains("silentMode") || !c.update.contains("acc_id") ? 0 : 1));
    }
    // The test's own listener goes first, so that the only entry left is the manager's. A count of
    // 0 after the reset then shows that destroying the manager ended its subscription.
    hub.removeDelegate(seen.get());
    followed.reset();
    EXPECT_EQ(hub.entryCount(), 0);
}

TEST(VoicemailMWINotify, TakesOnlyMessageSummaryNotifies)
{
    VoicemailMWINotify handler({});
    const QVariantMap summary{{"header", "Event: message-summary\r\nContent-Type: application/simple-message-summary"}};
    const QVariantMap other{{"header", "Event: presence\r\nContent-Type: application/pidf+xml"}};
    // Method and headers must both fit: a summary sent as MESSAGE is refused, and so is a NOTIFY
    // whose context has no header at all.
    EXPECT_TRUE(handler.checkIfCanProcess("NOTIFY", {}, 0, summary));
    EXPECT_FALSE(handler.checkIfCanProcess("NOTIFY", {}, 0, other));
    EXPECT_FALSE(handler.checkIfCanProcess("MESSAGE", {}, 0, summary));
    EXPECT_FALSE(handler.checkIfCanProcess("NOTIFY", {}, 0, {}));
    // A blank value must come back empty. Skipping white space across the line break would wrongly
    // give the next header, X: 1.
    EXPECT_EQ(VoicemailMWINotify::searchHeader("Content-Type", "Content-Type:   \r\nX: 1"), "");
}

TEST_F(VoicemailServiceTest, TheFirstListGivesTwoNewMessagesInTheFilesAndARepeatAppendsNone)
{
    const auto source = expanded(1);
    ASSERT_TRUE(source);
    auto observer = std::make_shared<Observer>();
    manager->addVoicemailObserver(observer);
    QVariantMap context = fromServer(11);
    // The second message is given an empty display name, which must be kept as an empty value and
    // not cost the message its place in the list.
    EXPECT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17", "1", "")), context));
    EXPECT_EQ(observer->told, 0); // told later, not under the list's lock
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(observer->told, 1);
    EXPECT_TRUE(observer->onMainThread);

    const QVariantList records = fileList(source->messageFile());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(QFileInfo(source->messageFile()).fileName(), "user1@127.0.0.1.dat");
    const QVariantMap first = records.at(0).toMap();
    EXPECT_EQ(first.value("id").toString(), "16");
    // The record's key on disk is id_clinet, and the next check rules out the other spelling.
    // Renaming it would change the stored format.
    EXPECT_EQ(first.value("id_clinet").toString(), "5");
    EXPECT_FALSE(first.contains("id_client"));
    EXPECT_EQ(first.size(), 8);
    EXPECT_EQ(records.at(1).toMap().value("display_name").toString(), "");
    // The status file holds one number per message, in the order of the message file, and 1 is a
    // new message. The two files must therefore grow and shrink together.
    EXPECT_EQ(fileList(source->statusFile()), (QVariantList{1, 1}));

    // The same list again: messages are recognised by their id, so neither the records nor the
    // statuses grow.
    EXPECT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17", "1", "")), context));
    EXPECT_EQ(source->voicemailDicts().size(), 2);
    EXPECT_EQ(fileList(source->statusFile()), (QVariantList{1, 1}));
}

TEST_F(VoicemailServiceTest, AKnownMessageWhoseTypeChangedIsUpdatedNotAddedAgain)
{
    const auto source = expanded(1);
    QVariantMap context = fromServer(11);
    ASSERT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17")), context));
    // Makes stack index 11 routable, so that the mark's command can go out; without a route the
    // mark is refused and the status would stay 1.
    fake.route->routed << 11;
    ASSERT_TRUE(source->moveVoicemailMessageAtIndex(0, 2));
    ASSERT_TRUE(source->processIn(listItem(messageXml("16", "3") + messageXml("17")), context));
    const QList<QVariantMap> dicts = source->voicemailDicts();
    ASSERT_EQ(dicts.size(), 2);
    EXPECT_EQ(dicts.at(0).value("message_type").toString(), "3");
    // The mark's 2 survives the server's change of the type to 3: the message type is kept in the
    // record and the status apart from it, and an update touches only the record.
    EXPECT_EQ(source->voicemailInfo(), (QList<int>{2, 1}));
    EXPECT_EQ(fileList(source->messageFile()).at(0).toMap().value("message_type").toString(), "3");
}

TEST_F(VoicemailServiceTest, WhatIsNoListOfThisAccountsServerIsDeclined)
{
    const auto source = expanded(1);
    struct Case {
        const char* name;
        QString item;
        QVariantMap context;
        bool taken;
    };
    // The last column is whether the source claims the item, not whether it gained a message.
    // Broken XML within a list from the right server is still claimed, though nothing can be read
    // from it.
    const Case cases[] = {
        {"Message other than Command", listItem(messageXml("1"), "Other"), fromServer(11), false},
        {"no list", "RIZIDEZ_COMMAND : Message : Command\r\nRIZIDEZ_COMMAND : Account state : 4\r\n", fromServer(11),
         false},
        {"plain text", "hello", fromServer(11), false},
        {"another account's list", listItem(messageXml("2")), fromServer(12), false},
        {"not the account's server",
         listItem(messageXml("3")),
         {{"pj_accId", 11}, {"from", "sip:cmd@evil.example"}},
         false},
        {"without Message", listItem(messageXml("4"), QString()), fromServer(11), true},
        {"no XML", listItem("<voicemail_message><id>"), fromServer(11), true},
        {"a message lacking an element",
         listItem("<voicemail_message><id>5</id></voicemail_message>" + messageXml("6")), fromServer(11), true},
    };
    for (const Case& c : cases) {
        QVariantMap context = c.context;
        EXPECT_EQ(source->processIn(c.item, context), c.taken) << c.name;
    }
    // All rows went to the same source, so the ids left at the end show what each one added.
    // Messages 1, 2 and 3 came in declined items, and 5 is dropped for its missing elements
    // without taking 6, which stands beside it, along.
    QStringList ids;
    for (const QVariantMap& record : source->voicemailDicts())
        ids << record.value("id").toString();
    EXPECT_EQ(ids, (QStringList{"4", "6"}));
}

TEST_F(VoicemailServiceTest, TwoAccountsKeepTheirListsInTheirOwnFiles)
{
    const auto one = expanded(1);
    const auto two = expanded(2);
    QVariantMap toOne = fromServer(11), toTwo = fromServer(12);
    // The stack index in the context decides whose list it is: account 2 refuses the very list
    // that account 1 then accepts.
    EXPECT_FALSE(two->processIn(listItem(messageXml("16")), toOne));
    EXPECT_TRUE(one->processIn(listItem(messageXml("16")), toOne));
    EXPECT_TRUE(two->processIn(listItem(messageXml("20") + messageXml("21")), toTwo));
    EXPECT_NE(one->messageFile(), two->messageFile());
    EXPECT_EQ(fileList(one->messageFile()).size(), 1);
    EXPECT_EQ(fileList(two->messageFile()).size(), 2);
    EXPECT_EQ(manager->getVoicemailsForAccount(2).size(), 2);
    // A new source of the account reads its own files back.
    manager->deleteVoicemailForAccount(2);
    EXPECT_EQ(expanded(2)->voicemailInfo(), (QList<int>{1, 1}));
}

TEST_F(VoicemailServiceTest, AReplacedSourceStandsDown)
{
    // Holding the pointer keeps the source alive after the manager has replaced it, as would any
    // other holder that is not yet done with it.
    const auto old = expanded(1);
    manager->changeVoicemailTypeTo(1, 1);
    EXPECT_TRUE(old->isStoodDown());
    QVariantMap context = fromServer(11);
    EXPECT_FALSE(old->processIn(listItem(messageXml("16")), context));
    // Goes past processIn straight to the saving step, which has to refuse as well; otherwise a
    // late save could write into files the account's next source may use. No list was stored
    // before, so the file must not exist at all.
    old->saveNewVoicemails(VoicemailSrcExpanded::parseVoicemails(
        QStringLiteral("<voicemail_messages>%1</voicemail_messages>").arg(messageXml("16"))));
    EXPECT_FALSE(QFileInfo::exists(old->messageFile()));
}

TEST_F(VoicemailServiceTest, AMarkChangesTheStatusOnlyWhenTheCommandWentOut)
{
    const auto source = expanded(1);
    QVariantMap context = fromServer(11);
    ASSERT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17")), context));

    // The arguments are index, new status and uid. Nothing is routed yet, so the command cannot go
    // out, and the status has to stay as it was in memory and on disk.
    EXPECT_FALSE(manager->moveVoicemailMessageAtIndex(1, 2, 1));
    EXPECT_EQ(source->voicemailInfo(), (QList<int>{1, 1}));
    EXPECT_EQ(fileList(source->statusFile()), (QVariantList{1, 1}));

    fake.route->routed << 11;
    // Drops what was sent up to now, so that the single text expected below can come only from the
    // mark.
    fake.sent->texts.clear();
    EXPECT_TRUE(manager->moveVoicemailMessageAtIndex(1, 2, 1));
    EXPECT_EQ(fileList(source->statusFile()), (QVariantList{1, 2}));
    ASSERT_EQ(fake.sent->texts.size(), 1);
    EXPECT_EQ(fake.sent->texts.at(0),
              "RIZIDEZ_COMMAND : Set VoiceMail message type : <id>17</id><message_type>2</message_type>\r\n");
    // The command's context names the account by its uid, 1, and not by its stack index, 11.
    EXPECT_EQ(fake.sent->contexts.at(0).value("accId_Str").toLongLong(), 1);
    EXPECT_EQ(fake.sent->contexts.at(0).value("chID").toString(), "QNServerCmd");
}

TEST_F(VoicemailServiceTest, AMessageIdThatIsNoTokenIsNeitherMarkedNorPlayed)
{
    const auto source = expanded(1);
    // With the route in place, a refusal below can only be due to the id.
    fake.route->routed << 11;
    QVariantMap context = fromServer(11);
    // One id holds separators and the other is 200 characters long. Both messages are listed all
    // the same; the id is checked only when it is about to go into a command or a number to dial.
    ASSERT_TRUE(source->processIn(listItem(messageXml("1;x=y") + messageXml(QString(200, 'a'))), context));
    ASSERT_EQ(source->voicemailDicts().size(), 2);
    fake.sent->texts.clear();
    EXPECT_FALSE(source->moveVoicemailMessageAtIndex(0, 2));
    EXPECT_FALSE(source->moveVoicemailMessageAtIndex(1, 2));
    EXPECT_FALSE(source->callVoicemailMessageAtIndex(0, nullptr));
    EXPECT_TRUE(fake.sent->texts.isEmpty());
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(source->voicemailInfo(), (QList<int>{1, 1}));
}

// The dialled number is the voicemail number, then msg, then the id: *97 and 17 give *97msg17. For
// a SIP address this goes in before the @, so that host and port stay intact. No route is set up
// here, so playing does not depend on one as marking does.
TEST_F(VoicemailServiceTest, PlayingCallsTheAccountsVoicemailNumberWithTheMessageId)
{
    const auto source = expanded(1);
    QVariantMap context = fromServer(11);
    ASSERT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17")), context));
    EXPECT_TRUE(manager->callVoicemailMessageAtIndex(1, nullptr, 1));
    // Changed between two plays of the same source, so the second call shows that the number is
    // read afresh each time.
    fake.accounts.members.value(1)->setValueForKey("sip:vm@127.0.0.1:5090", "vmNumber");
    EXPECT_TRUE(manager->callVoicemailMessageAtIndex(0, nullptr, -1));
    EXPECT_EQ(fake.calls, (std::vector<PlacedCall>{{1, "*97msg17"}, {1, "sip:vmmsg16@127.0.0.1:5090"}}));
    fake.registered = false;
    EXPECT_FALSE(manager->callVoicemailMessageAtIndex(0, nullptr, 1));
    EXPECT_FALSE(manager->callVoicemailMessageAtIndex(7, nullptr, 1));
}

// Deleting is local: the record and its status go from both files together, so the remaining
// entries still match by position, and no command is sent to the server.
TEST_F(VoicemailServiceTest, DeletingTheLastMessageShortensBothFilesAndSendsNothing)
{
    const auto source = expanded(1);
    QVariantMap context = fromServer(11);
    ASSERT_TRUE(source->processIn(listItem(messageXml("16") + messageXml("17")), context));
    fake.sent->texts.clear();
    EXPECT_TRUE(manager->deleteVoicemailAtIndex(1, 1));
    EXPECT_EQ(fileList(source->messageFile()).size(), 1);
    EXPECT_EQ(fileList(source->statusFile()), (QVariantList{1}));
    EXPECT_TRUE(fake.sent->texts.isEmpty());
    // One message is left by now, so index 5 is out of range and is refused.
    EXPECT_FALSE(manager->deleteVoicemailAtIndex(5, 1));
}

} // namespace

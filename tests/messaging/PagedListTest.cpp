// The paged message lists over real rows of "sms".
#include "MessagingFixture.h"

#include "messaging/FromToTransformer.h"
#include "messaging/SMSList.h"

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;

const QString kBob = party("Bob", "sip:bob@127.0.0.1");
const QString kCarol = party("Carol", "sip:carol@127.0.0.1");
constexpr qint64 kWindow = SMSList::kWindowSize;

class PagedListTest : public MessagingFixture {
protected:
    // Reads the window, not the whole conversation: rows on pages outside it are left out.
    static QStringList texts(ProgressiveSMSList& list)
    {
        QStringList out;
        for (qint64 i = 0; i < list.count(); ++i)
            out << list.objectAtIndex(i)->text();
        return out;
    }
    static std::vector<qint64> pageSizes(SMSList& list)
    {
        std::vector<qint64> sizes;
        for (qint64 p = 0; p < list.pagesCount(); ++p)
            sizes.push_back(list.inPageCount(p));
        return sizes;
    }
};

TEST_F(PagedListTest, TheWindowOpensOnTheNewestPageAndGrowsIntoThePast)
{
    // In each case count and offset add up to rows, as offset is the number of rows in front of
    // the window.
    struct Case {
        int rows;
        int loadMores;
        qint64 count;
        qint64 offset;
        bool more;
    };
    // Pages of 30 are filled from the oldest row, so the newest page holds the remainder. 65 rows
    // make 30, 30 and 5: the list opens on 5 rows at offset 60, then shows 35 at 30, then 65 at 0,
    // and a further loadMore changes nothing.
    const Case cases[] = {
        {0, 0, 0, 0, false},  {30, 0, 30, 0, false}, {31, 0, 1, 30, true},  {31, 1, 31, 0, false},
        {65, 0, 5, 60, true}, {65, 1, 35, 30, true}, {65, 2, 65, 0, false}, {65, 3, 65, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.loadMores << " loadMore");
        // The cases share one table, so each starts by emptying it.
        core::AutoSerializer::execSQL("DELETE FROM :table", {}, &SipSimpleSms::staticMetaObject);
        ProgressiveSMSList list(storeRows(c.rows, kBob));
        for (int i = 0; i < c.loadMores; ++i)
            list.loadMore();
        EXPECT_EQ(list.count(), c.count);
        EXPECT_EQ(list.indexOffset(), c.offset);
        EXPECT_EQ(list.moreCanBeLoaded(), c.more);
        if (c.count > 0) {
            // Loading older pages must not move the end: the last row is the newest one, m64 for
            // 65 rows, however often loadMore was called.
            EXPECT_EQ(list.objectAtIndex(c.count - 1)->text(), QStringLiteral("m%1").arg(c.rows - 1));
        }
        // Indices count from the start of the window, so -1 is the row just before it. That row
        // exists as long as the offset is above 0; at offset 0 there is none and the result is
        // null.
        EXPECT_EQ(list.objectAtIndex(-1) == nullptr, c.offset == 0);
    }
}

TEST_F(PagedListTest, AddingToAFullPageAppendsALoadedPage)
{
    // Thirty rows fill page 0 exactly, so the new one needs a page of its own. That page counts as
    // loaded at once, and the window spans both: 31 rows, where a list opened over 31 stored rows
    // would show 1.
    ProgressiveSMSList list(storeRows(30, kBob));
    ASSERT_TRUE(list.addObject(incoming(kBob, "new", 5000)));
    EXPECT_EQ(list.source().pagesCount(), 2);
    EXPECT_TRUE(list.source().isPageLoaded(1));
    EXPECT_EQ(list.count(), 31);
    EXPECT_EQ(list.objectAtIndex(30)->text(), "new");
}

TEST_F(PagedListTest, UnloadAllKeepsOnlyTheNewestPage)
{
    // With a single page there is nothing older to drop, so unloading changes neither the count
    // nor the offset.
    ProgressiveSMSList one(storeRows(3, kBob));
    one.unloadAll();
    EXPECT_EQ(one.count(), 3);
    EXPECT_EQ(one.indexOffset(), 0);

    ProgressiveSMSList many(storeRows(65, kBob));
    many.loadAll();
    EXPECT_EQ(many.count(), 65);
    many.unloadAll();
    EXPECT_EQ(many.count(), 5);
    EXPECT_EQ(many.indexOffset(), 60);
    EXPECT_TRUE(many.moreCanBeLoaded());
}

TEST_F(PagedListTest, RemovalsRepackThePages)
{
    ProgressiveSMSList single(storeRows(1, kBob));
    single.removeObject(single.objectAtIndex(0));
    EXPECT_EQ(single.count(), 0);
    // An emptied list keeps one empty page and does not go down to none.
    EXPECT_EQ(single.source().pagesCount(), 1);
    EXPECT_EQ(single.source().count(), 0);

    // The only row of page 1 while page 0 is not loaded: page 1 goes, page 0 loads on demand.
    ProgressiveSMSList tail(storeRows(31, kBob, 2000));
    // Index 0 is the window's first row, which is m30 here, the only row of page 1; it is not the
    // first row of the conversation.
    tail.removeObject(tail.objectAtIndex(0));
    EXPECT_EQ(tail.source().pagesCount(), 1);
    EXPECT_EQ(tail.count(), 0);
    tail.loadMore();
    EXPECT_EQ(tail.count(), 30);
    EXPECT_EQ(tail.objectAtIndex(0)->text(), "m0");

    ProgressiveSMSList middle(storeRows(65, kBob, 3000));
    middle.loadAll();
    middle.removeObject(middle.objectAtIndex(10));
    // After the first removal everything behind it has moved up by one, so index 40 now holds m41.
    // The pages of 30, 30 and 5 close their gaps from the page behind and end as 30, 30 and 3.
    middle.removeObject(middle.objectAtIndex(40));
    EXPECT_EQ(pageSizes(middle.source()), (std::vector<qint64>{30, 30, 3}));
    EXPECT_EQ(middle.source().count(), 63);
    EXPECT_EQ(middle.objectAtIndex(10)->text(), "m11");
}

TEST_F(PagedListTest, ARowDeletedBehindTheListIsSkippedWhenItsPageLoads)
{
    const QList<qint64> keys = storeRows(35, kBob);
    ProgressiveSMSList list(keys);
    // The row goes from the table only; the list still holds its key and cannot know until page 0
    // is read.
    core::AutoSerializer::execSQL("DELETE FROM :table WHERE primKey=?", {keys[3]}, &SipSimpleSms::staticMetaObject);
    list.loadMore();
    // Page 0 yields 29 rows, one moves up from page 1, and the five there become four. Both counts
    // drop from 35 to 34, and m4 takes the place of m3.
    EXPECT_EQ(list.count(), 34);
    EXPECT_EQ(list.source().count(), 34);
    EXPECT_EQ(list.objectAtIndex(3)->text(), "m4");
    EXPECT_EQ(pageSizes(list.source()), (std::vector<qint64>{30, 4}));
}

TEST_F(PagedListTest, AnOlderTailMovesToTheFront)
{
    // The list follows the order of the keys, not the time: 32 rows dated 1000 to 1031 come first
    // and three older ones, from 10 on, stand at the end.
    QList<qint64> keys = storeRows(32, kBob, 1000);
    keys += storeRows(3, kBob, 10);
    ProgressiveSMSList list(keys);
    list.fixConversation();
    EXPECT_EQ(pageSizes(list.source()), (std::vector<qint64>{30, 5}));
    EXPECT_EQ(list.source().count(), 35);
    const auto first = list.source().objectAtIndex(0);
    EXPECT_EQ(first->time(), 10);
    // The three old rows take indices 0 to 2, so the row dated 1000 moves to 3 and the one dated
    // 1031 to 34.
    EXPECT_EQ(list.source().objectAtIndex(3)->time(), 1000);
    EXPECT_EQ(list.source().objectAtIndex(34)->time(), 1031);

    QList<qint64> equalKeys;
    for (const char* text : {"m0", "m1", "m2", "m3"}) {
        const auto sms = incoming(kBob, text, 7);
        ASSERT_TRUE(core::AutoSerializer::storeData(sms.get()));
        equalKeys << sms->primKey();
    }
    // Rows of equal time are in order already, so nothing may move. A comparison that took equal
    // for older would turn them round.
    ProgressiveSMSList same(equalKeys);
    same.fixConversation();
    EXPECT_EQ(texts(same), (QStringList{"m0", "m1", "m2", "m3"}));
}

TEST_F(PagedListTest, LookupsSearchOnlyLoadedPages)
{
    ProgressiveSMSList list(storeRows(31, kBob));
    // The open window holds only m30, so the key of row 0 is taken through source(); unloadAll()
    // then makes sure that its page is not in memory for the lookups.
    const qint64 firstKey = list.source().objectAtIndex(0)->primKey();
    list.unloadAll();
    EXPECT_EQ(list.findMessageByPrimaryKey(firstKey), nullptr);
    EXPECT_EQ(list.findMessageContainingText("M0"), nullptr);
    // The search ignores case: "M30" finds m30, so "M0" found nothing above because its page was
    // not loaded, not because of the capital.
    EXPECT_EQ(list.findMessageContainingText("M30")->text(), "m30");
    list.loadMore();
    EXPECT_EQ(list.findMessageByPrimaryKey(firstKey)->text(), "m0");
}

TEST_F(PagedListTest, ReadMarksInMemory)
{
    QList<qint64> keys = storeRows(2, kBob);
    auto out = incoming(kBob, "mine");
    out->setType(ssstOutcomingSMS);
    out->setForeignKey(77);
    ASSERT_TRUE(core::AutoSerializer::storeData(out.get()));
    keys << out->primKey();
    ProgressiveSMSList off(keys);
    // With false, incoming rows become confirmed but not seen, the outgoing one is left alone, and
    // no ids come back for the server.
    EXPECT_TRUE(off.markAllMessagesAsRead(false).isEmpty());
    EXPECT_TRUE(off.objectAtIndex(0)->confirmed());
    EXPECT_FALSE(off.objectAtIndex(0)->seen());
    EXPECT_FALSE(off.objectAtIndex(2)->confirmed());

    ProgressiveSMSList on(keys);
    // With true, the ids come back in list order, with -1 for rows that have no server id, and the
    // outgoing row is marked seen as well. Such -1 entries are dropped by
    // OfflineHistory::markAsRead.
    EXPECT_EQ(on.markAllMessagesAsRead(true), (QVariantList{-1LL, -1LL, 77LL}));
    EXPECT_TRUE(on.objectAtIndex(2)->seen());
    EXPECT_FALSE(on.objectAtIndex(2)->confirmed());
}

TEST_F(PagedListTest, ProvisionalRecordsAreRemoved)
{
    QList<qint64> keys = storeRows(2, kBob);
    auto temporary = incoming(kBob, "live");
    temporary->setTemporaryObject(true);
    ASSERT_TRUE(core::AutoSerializer::storeData(temporary.get()));
    keys << temporary->primKey();
    ProgressiveSMSList list(keys);
    list.removeTemporarySMSObjects();
    EXPECT_EQ(texts(list), (QStringList{"m0", "m1"}));
    // The provisional row is deleted from the table too, not just taken out of the list: two of
    // the three rows stored are left.
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 2);
}

// A conversation read by keyset: the list over the table, newest page first.
class KeysetListTest : public PagedListTest {
protected:
    void SetUp() override
    {
        PagedListTest::SetUp();
        // Runs after the base set-up and empties the table, since rows left by an earlier test
        // with the same peer key would be read into the list.
        core::AutoSerializer::execSQL("DELETE FROM :table", {}, &SipSimpleSms::staticMetaObject);
    }
    static std::unique_ptr<ProgressiveSMSList> opened(const QString& peer = kBob)
    {
        return std::make_unique<ProgressiveSMSList>(
            ProgressiveSMSList::tableReader(FromToTransformer::peerKeyOf(peer)));
    }
    // Every record of the window as the generic loader reads its row, row id included.
    static void expectAsLoaded(ProgressiveSMSList& list)
    {
        for (qint64 i = 0; i < list.count(); ++i) {
            const auto read = list.objectAtIndex(i);
            // Loaded afresh from the table by key, so the two records reach their values by
            // different routes. A failed ASSERT below ends this helper only, not the test calling
            // it.
            const auto loaded
                = core::AutoSerializer::loadSingleData<SipSimpleSms>({{QStringLiteral("primKey"), read->primKey()}});
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(core::AutoSerializer::rowIdOf(read.get()), core::AutoSerializer::rowIdOf(loaded.get()));
            const QMetaObject* meta = &SipSimpleSms::staticMetaObject;
            // Starting at propertyOffset() leaves out what is inherited, such as QObject's
            // objectName, and takes in a property added later without a change here.
            for (int p = meta->propertyOffset(); p < meta->propertyCount(); ++p) {
                SCOPED_TRACE(testing::Message() << "row " << i << ", " << meta->property(p).name());
                EXPECT_EQ(meta->property(p).read(read.get()), meta->property(p).read(loaded.get()));
            }
        }
    }
    static QString first(ProgressiveSMSList& list) { return list.objectAtIndex(0)->text(); }
    static QString last(ProgressiveSMSList& list) { return list.objectAtIndex(list.count() - 1)->text(); }
    // Every record of the window in order, each newer than the one before.
    static bool inOrder(ProgressiveSMSList& list)
    {
        // Strict: two rows of equal time fail, so this suits only tests whose rows have distinct
        // times.
        for (qint64 i = 1; i < list.count(); ++i)
            if (list.objectAtIndex(i - 1)->time() >= list.objectAtIndex(i)->time())
                return false;
        return true;
    }
};

TEST_F(KeysetListTest, OpeningReadsOnlyTheNewestPageAndOlderPagesAsAsked)
{
    struct Case {
        int rows;
        int loadMores;
        qint64 count;
        const char* first;
        bool more;
    };
    // Here pages are cut from the newest row back, so 31 rows open on 30, from m1. A full page
    // cannot tell whether more follows: with exactly 30 rows more stays true until a loadMore
    // comes back empty, while 5 rows are known at once to be everything.
    const Case cases[] = {
        {0, 0, 0, nullptr, false},  {5, 0, 5, "m0", false},     {30, 0, 30, "m0", true},   {30, 1, 30, "m0", false},
        {31, 0, 30, "m1", true},    {31, 1, 31, "m0", false},   {100, 0, 30, "m70", true}, {100, 2, 90, "m10", true},
        {100, 3, 100, "m0", false}, {100, 4, 100, "m0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.loadMores << " loadMore");
        core::AutoSerializer::execSQL("DELETE FROM :table", {}, &SipSimpleSms::staticMetaObject);
        storeRows(c.rows, kBob);
        storeRows(40, kCarol, 500); // another conversation in the same table, interleaved in time
        const auto list = opened();
        for (int i = 0; i < c.loadMores; ++i)
            list->loadMore();
        EXPECT_EQ(list->count(), c.count);
        EXPECT_EQ(list->moreCanBeLoaded(), c.more);
        EXPECT_FALSE(list->newerCanBeLoaded());
        // This list does not know how many older rows there are, so the offset stays 0 even when
        // more can be loaded.
        EXPECT_EQ(list->indexOffset(), 0);
        EXPECT_EQ(list->objectAtIndex(c.count), nullptr);
        if (c.count > 0) {
            EXPECT_EQ(first(*list), c.first);
            EXPECT_EQ(last(*list), QStringLiteral("m%1").arg(c.rows - 1));
            EXPECT_TRUE(inOrder(*list));
        }
    }
}

TEST_F(KeysetListTest, APageReadsEveryColumnAsTheGenericLoaderDoes)
{
    auto full = incoming(kBob, QStringLiteral("Grüße 😀 привет"), 1234.5);
    full->setType(ssstOutcomingSMS);
    // The sender must be set before the recipient is overwritten on the next line, or both would
    // end up as Bob.
    full->setFromWho(full->toWho());
    full->setToWho(kBob);
    full->setTransportState(ssstrFailed);
    full->setConfirmed(true);
    full->setDialect(sssdQN);
    full->setForeignKey(77);
    full->setSeen(true);
    full->setTemporaryObject(true);
    full->setArrivalKey(QStringLiteral("id:bob 1"));
    ASSERT_TRUE(core::AutoSerializer::storeData(full.get()));
    // A null text next to a filled one: both loaders must give the same value for it.
    ASSERT_TRUE(core::AutoSerializer::storeData(incoming(kBob, QString(), 1235).get()));
    const auto list = opened();
    ASSERT_EQ(list->count(), 2);
    expectAsLoaded(*list);
}

TEST_F(KeysetListTest, EveryRowKeepsItsOwnPartyStrings)
{
    // The person's display name and letter case change from message to message, and so does the
    // user's own name: more strings than a page shares between its rows.
    const QString peers[] = {kBob, party("Bobby", "sip:bob@127.0.0.1"), party("Bob", "sip:BOB@127.0.0.1"), kBob,
                             party("Robert", "sip:bob@127.0.0.1")};
    const QString own[] = {party("Alice", "sip:alice@127.0.0.1"), party("Alice A.", "sip:alice@127.0.0.1")};
    double time = 2000;
    int n = 0;
    for (const QString& peer : peers) {
        auto in = incoming(peer, QStringLiteral("in %1").arg(n), ++time);
        in->setToWho(own[n % 2]);
        ASSERT_TRUE(core::AutoSerializer::storeData(in.get()));
        // Built as an incoming message from the user, then given the outgoing type and the peer as
        // recipient, so that it belongs to the peer's conversation.
        auto out = incoming(own[(n + 1) % 2], QStringLiteral("out %1").arg(n), ++time);
        out->setType(ssstOutcomingSMS);
        out->setToWho(peer);
        ASSERT_TRUE(core::AutoSerializer::storeData(out.get()));
        ++n;
    }
    const auto list = opened();
    ASSERT_EQ(list->count(), 2 * n);
    // Every peer adds two rows, received then sent, so the third peer's are at 4 and 5. A string
    // reused from a neighbouring row would show up here as another spelling of Bob.
    EXPECT_EQ(list->objectAtIndex(4)->fromWho(), peers[2]);
    EXPECT_EQ(list->objectAtIndex(5)->toWho(), peers[2]);
    expectAsLoaded(*list);
}

TEST_F(KeysetListTest, MessagesOfTheSameSecondArePagedByTheirKeys)
{
    for (int i = 0; i < 45; ++i)
        ASSERT_TRUE(core::AutoSerializer::storeData(incoming(kBob, QStringLiteral("s%1").arg(i), 1000).get()));
    const auto list = opened();
    // All 45 rows have the same time, so the page border falls between s14 and s15 by key alone.
    // Paging by time only would skip the older 15 or read rows twice.
    EXPECT_EQ(first(*list), "s15");
    list->loadMore();
    EXPECT_EQ(list->count(), 45);
    EXPECT_EQ(first(*list), "s0");
    EXPECT_EQ(list->objectAtIndex(15)->text(), "s15");
}

TEST_F(KeysetListTest, AMessageArrivingWhileScrolledUpJoinsTheWindowAtOnce)
{
    storeRows(400, kBob);
    const auto list = opened();
    list->loadMore();
    ASSERT_TRUE(list->addObject(incoming(kBob, "new", 5000)));
    // The window held 60 rows, m340 to m399, and the new one is added without dropping any.
    EXPECT_EQ(list->count(), 61);
    EXPECT_EQ(first(*list), "m340");
    EXPECT_EQ(last(*list), "new");

    // Pushed back past the window's bound, the window leaves the newest messages; an arrival
    // brings it back to them.
    while (list->moreCanBeLoaded())
        list->loadMore();
    ASSERT_TRUE(list->newerCanBeLoaded());
    EXPECT_EQ(first(*list), "m0");
    const auto arrived = incoming(kBob, "newer", 6000);
    // appendStored() is given a record that is already in the table, while addObject() above is
    // called with one not yet stored.
    ASSERT_TRUE(core::AutoSerializer::storeData(arrived.get()));
    list->appendStored(arrived);
    EXPECT_FALSE(list->newerCanBeLoaded());
    EXPECT_TRUE(list->moreCanBeLoaded());
    // The window is read anew from the bottom instead of being extended, which would leave a gap
    // between its old end and the arrival. It holds one page, with the two newest messages at 28
    // and 29.
    EXPECT_EQ(list->count(), 30);
    EXPECT_EQ(last(*list), "newer");
    EXPECT_EQ(list->objectAtIndex(28)->text(), "new");
}

TEST_F(KeysetListTest, TheWindowStaysBoundedWhereverTheUserScrolls)
{
    storeRows(1000, kBob);
    const auto list = opened();
    qint64 most = list->count();
    int pulls = 0;
    while (list->moreCanBeLoaded()) {
        list->loadMore();
        most = std::max(most, list->count());
        ++pulls;
    }
    // The list opens with 30 rows; 32 pulls reach 990 and the 33rd brings the last 10. That short
    // page also ends the loop.
    EXPECT_EQ(pulls, 33);
    EXPECT_EQ(most, kWindow);
    EXPECT_EQ(first(*list), "m0");
    // The window is one unbroken run of kWindow rows from m0, so the rows dropped were the newest
    // ones.
    EXPECT_EQ(last(*list), QStringLiteral("m%1").arg(kWindow - 1));
    EXPECT_TRUE(inOrder(*list));

    // Back down: the pages dropped on the way up are read again.
    while (list->newerCanBeLoaded()) {
        list->loadNewer();
        most = std::max(most, list->count());
    }
    EXPECT_EQ(most, kWindow);
    EXPECT_EQ(last(*list), "m999");
    EXPECT_EQ(first(*list), QStringLiteral("m%1").arg(1000 - kWindow));
    EXPECT_TRUE(inOrder(*list));
    EXPECT_TRUE(list->moreCanBeLoaded());

    // A long burst at the bottom: the oldest pages go, the newest all stay.
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(list->addObject(incoming(kBob, QStringLiteral("n%1").arg(i), 5000 + i)));
        most = std::max(most, list->count());
    }
    // Single arrivals may carry the window up to one page past its bound.
    EXPECT_LE(most, kWindow + SMSList::kPageSize);
    EXPECT_EQ(last(*list), "n499");
    EXPECT_TRUE(inOrder(*list));

    // Closing the conversation keeps the newest page only; a search reads all.
    list->unloadAll();
    EXPECT_EQ(list->count(), 30);
    EXPECT_EQ(last(*list), "n499");
    list->loadAll();
    // The bound does not apply to loadAll(): the 1000 stored rows and the 500 added ones are all
    // there.
    EXPECT_EQ(list->count(), 1500);
    EXPECT_EQ(first(*list), "m0");
}

TEST_F(KeysetListTest, RemovalsAndOutOfOrderRowsKeepTheWindowWhole)
{
    // The times run from 1000 to 1069 and the window opens on m40 to m69, so a message dated
    // 1005.5 belongs between m5 and m6, well before it.
    storeRows(70, kBob, 1000);
    const auto list = opened();
    // A history message older than the window arrives: it shows at the end, as a list does, and
    // is not read a second time when its page comes.
    const auto late = incoming(kBob, "late", 1005.5);
    ASSERT_TRUE(list->addObject(late));
    EXPECT_EQ(last(*list), "late");
    while (list->moreCanBeLoaded())
        list->loadMore();
    // 70 rows and the late one once; 72 would mean that it was read again with the page covering
    // its time.
    EXPECT_EQ(list->count(), 71);
    EXPECT_EQ(list->source().findMessageContainingText("late"), list->objectAtIndex(70));

    list->removeObject(list->objectAtIndex(3));
    EXPECT_EQ(list->count(), 70);
    EXPECT_EQ(list->objectAtIndex(3)->text(), "m4");
    // The removal reaches the table as well: 71 rows stored, one deleted.
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 70);

    // Put in time order again, the window starts over from the newest page.
    list->fixConversation();
    EXPECT_EQ(list->count(), 30);
    EXPECT_TRUE(inOrder(*list));
    // In time order the late message falls back between m5 and m6, outside the newest page, so m69
    // is last again.
    EXPECT_EQ(last(*list), "m69");
}

} // namespace

// The server history against the test HTTP server: requests, paging, injection into the store and
// the call history, read marks, and the ids that say how far the history has been taken.
#include "MessagingFixture.h"

#include "calling/Keys.h"
#include "core/NotificationCenter.h"
#include "core/Transform.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/OfflineHistory.h"
#include "sip/Keys.h"
#include "support/EventRecorder.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using testing_support::RecordedRequest;

// The project side of the history for these tests. It turns a record's login and display name into
// the same party strings the store uses, so that a record for "bob" lands in the conversation a
// test asks the store for.
struct Helper : OfflineHistoryProjectHelperProtocol {
    // Weak, so that the helper does not keep the store alive once TearDown has reset it; with the
    // store gone, the thread list below comes back empty.
    std::weak_ptr<SipSimpleMsgManager> store;
    // One entry for each call of handleNotAddedObjects: the record kind and how many records of it
    // were refused.
    testing_support::EventLog<std::pair<QString, int>> notAdded;
    QString sipUriForDict(const QVariantMap& record) override
    {
        return FromToTransformer::encode(record.value("rs").toString() + "@127.0.0.1", record.value("dn").toString());
    }
    QString localSipUri() override { return FromToTransformer::ownPartyOf({}); }
    QString sipUriToLogin(const QString& p) const override
    {
        return core::Transform::transform(p, messaging::kMessageCenterFromToUser).toString();
    }
    bool displayNameEqualButLoginNotFrom(const QString& from, const QString& to) const override
    {
        // True only when the names agree and the logins differ: two people both shown as "Bob"
        // give true, the same login met twice gives false.
        return core::Transform::transform(from, messaging::kMessageCenterFromToDispName)
            == core::Transform::transform(to, messaging::kMessageCenterFromToDispName)
            && sipUriToLogin(from) != sipUriToLogin(to);
    }
    QVariantList getDisplayNamesFromConversationThreads() override
    {
        QVariantList out;
        if (const auto s = store.lock())
            for (const auto& c : s->allConversations())
                out << QVariantMap{{"login", sipUriToLogin(c->encodedFromTo())},
                                   {"dictionary", QVariantMap{{c->displayName(), c->encodedFromTo()}}}};
        return out;
    }
    bool createObjectWithEmptyDisplayName() const override { return true; }
    void handleNotAddedObjects(const QVariantList& objects, const QString& type) override
    {
        notAdded.push({type, int(objects.size())});
    }
};

// The sink for call records. While works is false it refuses the whole batch and logs no row,
// which lets a test play a call history that cannot store.
struct Recents : QObject, RecentCallsSinkProtocol {
    std::atomic<bool> works{true};
    testing_support::EventLog<QVariantMap> rows;
    bool addToRecentsFromArray(const QVariantList& list) override
    {
        if (!works)
            return false;
        for (const QVariant& row : list)
            rows.push(row.toMap());
        return true;
    }
};

QVariantMap record(qint64 id, const char* kind, const char* direction, const char* login, const char* dn, int isNew = 1,
                   const char* body = "", int duration = 0)
{
    // The date is the same in every record, so where a test expects an order among records of one
    // reply, it can only come from the ids or from their place in the reply.
    return {{"id", id},    {"s", kind},  {"new", isNew},  {"sdt", "2024-06-01T12:00:00"}, {"sb", direction}, {"dn", dn},
            {"rs", login}, {"mb", body}, {"cd", duration}};
}

QByteArray json(const QVariantList& records)
{
    return QJsonDocument(QJsonArray::fromVariantList(records)).toJson(QJsonDocument::Compact);
}

class OfflineHistoryTest : public MessagingFixture {
protected:
    void SetUp() override
    {
        MessagingFixture::SetUp();
        ASSERT_TRUE(server.start());
        platform::UserDefaults::standard().setObject(
            "offlineHistory",
            QVariantMap{
                {"methodUrl", server.url("/history")}, {"messages", true}, {"calls", true}, {"voicemails", true}});
        // User defaults outlast a test. Without this the ids reached by one test would be the
        // starting point of the next, and the first request would not ask from 0.
        for (const char* key : {"offlineHistory.lastId", "offlineHistory.firstId"})
            platform::UserDefaults::standard().removeObject(key);
        store = newStore();
        // The store's file outlives the test: each starts without the conversations of the last.
        store->removeAllConversations();
        store->registerInAskable();
        helper->store = store;
        core::Askable::registerConstValue(recents, calling::kRecentCallsMgr.text());
        history = std::make_shared<OfflineHistory>();
        history->setAllowPlainHttp(true);
        // The boot steps run in the order setup, bind, finalize, after the settings, the store and
        // the recents are in place. The helper is handed over last but still before a test makes
        // its first request.
        history->bootSetup({});
        history->bootBind({});
        history->bootFinalize({});
        history->setProjectHelper(helper);
    }
    void TearDown() override
    {
        // The registry holds the history as long as it is registered: the next test registers its own.
        if (core::Askable::keyRegistered(sip::kOfflineHistoryMgrInstance.text()))
            core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance.text());
        // The history is let go before the call sink and the store it writes to.
        history.reset();
        core::Askable::unregisterKey(calling::kRecentCallsMgr);
        store.reset();
        MessagingFixture::TearDown();
    }

    // Until the history is idle again: no request in flight and every batch injected.
    void settle()
    {
        // The order matters: a batch exists only once its reply has come, so waiting for
        // injections first could return before there is one. A failed ASSERT here leaves settle()
        // only; the test itself goes on.
        ASSERT_TRUE(waitFor([&] { return !history->requestPending(); }));
        history->waitForInjections();
        EXPECT_TRUE(testing_support::drainEvents());
    }
    QList<RecordedRequest> lists() const
    {
        QList<RecordedRequest> out;
        // List requests and read marks arrive at the same path, so the "cm" field of the form
        // tells them apart.
        for (const auto& request : server.requests("/history"))
            if (request.form().queryItemValue("cm") == "getList")
                out << request;
        return out;
    }
    QList<QVariantList> readMarks() const
    {
        // One inner list per request, in order of arrival, so that a test can see how the ids were
        // split into batches and not only which ids were sent.
        QList<QVariantList> out;
        for (const auto& request : server.requests("/history"))
            if (request.form().queryItemValue("cm") == "setRead")
                out << QJsonDocument::fromJson(request.form().queryItemValue("pm", QUrl::FullyDecoded).toUtf8())
                           .object()
                           .value("id")
                           .toArray()
                           .toVariantList();
        return out;
    }
    static QVariantMap parameters(const RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.form().queryItemValue("pm", QUrl::FullyDecoded).toUtf8())
            .object()
            .toVariantMap();
    }

    OperatorHttpServer server;
    std::shared_ptr<SipSimpleMsgManager> store;
    std::shared_ptr<Helper> helper = std::make_shared<Helper>();
    std::shared_ptr<Recents> recents = std::make_shared<Recents>();
    std::shared_ptr<OfflineHistory> history;
};

TEST_F(OfflineHistoryTest, AFreshInstallationAsksFromTheStartAsAnEncodedForm)
{
    server.setAnswer("/history", CannedAnswer::text("[]"));
    history->getNewRecords();
    settle();
    ASSERT_EQ(server.requests("/history").size(), 1);
    const RecordedRequest request = server.requests("/history").front();
    EXPECT_EQ(request.method, "POST");
    // The encoded part reads {"lid":0}: with no stored id the history asks from zero. The whole
    // body is compared, so the field order and the escaping of braces, quotes and colon count too.
    EXPECT_EQ(request.body, "cm=getList&pm=%7B%22lid%22%3A0%7D");
    EXPECT_EQ(request.header("Authorization"), "Basic " + QByteArray("alice:secret").toBase64());

    // A name with blanks and "&" stays one field and keeps its blanks.
    history->getOlderRecordsForThreadOwner(party("A B", "sip:a b&c@127.0.0.1"));
    settle();
    ASSERT_EQ(lists().size(), 2);
    // Unescaped, the "&" would end the "pm" field in the middle of its JSON and no "rs" could be
    // read back.
    EXPECT_EQ(parameters(lists()[1]).value("rs"), "a b&c");
}

TEST_F(OfflineHistoryTest, ASyncInjectsMessagesCallsAndVoicemails)
{
    testing_support::EventLog<QVariantMap> voicemails;
    const quint64 observer = core::NotificationCenter::defaultCenter().addObserver(
        kVoicemailNotification, nullptr, [&](const core::Notification& n) { voicemails.push(n.userInfo); });
    // Newest first, as the server sends them.
    server.setAnswer(
        "/history",
        CannedAnswer::text(
            json({record(9, "v", "in", "vm", "Voicemail"), record(8, "c", "in", "bob", "Bob", 1, "", 42),
                  record(7, "m", "out", "dave", "Dave", 0, "to dave"), record(6, "m", "out", "bob", "Bob", 0, "reply"),
                  record(5, "m", "in", "bob", "Bob", 1, "hello")})));
    history->getNewRecords();
    settle();
    ASSERT_TRUE(waitFor([&] { return voicemails.size() == 1; }));
    // The observer's lambda holds a reference to the local log, so it is taken off as soon as the
    // notification has come.
    core::NotificationCenter::defaultCenter().removeObserver(observer);

    const auto bob = store->requestConversationFor(party("Bob", "sip:bob@127.0.0.1"));
    ASSERT_EQ(bob->messages()->count(), 2);
    // Records 5 and 6 carry the same date, and the reply lists 6 first. That "hello" is at index 0
    // shows that the reply is put into the thread oldest id first.
    const auto first = bob->messages()->objectAtIndex(0);
    EXPECT_EQ(first->text(), "hello");
    EXPECT_EQ(first->foreignKey(), 5);
    EXPECT_FALSE(first->seen());
    EXPECT_FALSE(first->temporaryObject());
    // The record's date names no zone and is read as UTC, whatever zone the machine is in.
    EXPECT_EQ(first->time(), QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(bob->messages()->objectAtIndex(1)->type(), ssstOutcomingSMS);
    // A peer that only ever got messages is not dropped.
    EXPECT_EQ(store->requestConversationFor(party("Dave", "sip:dave@127.0.0.1"))->messages()->count(), 1);
    // Only "hello" counts: it is incoming and new, while "reply" is outgoing and not new.
    EXPECT_EQ(bob->countOfUnreadMessages(), 1);

    ASSERT_EQ(recents->rows.size(), 1u);
    const QVariantMap call = recents->rows.snapshot().front();
    EXPECT_EQ(call.value("callState"), 2);
    EXPECT_EQ(call.value("duration"), 42);
    ASSERT_TRUE(waitFor([&] { return !readMarks().isEmpty(); }));
    // Records 5, 8 and 9 all came as new, but only the call is marked read on the server by the
    // sync itself.
    EXPECT_EQ(readMarks(), (QList<QVariantList>{{8}}));
    EXPECT_EQ(voicemails.snapshot().front().value("voiceMails").toList().size(), 1);
    // The ids span the whole reply: 9 is the highest and 5 the lowest. The last id is also saved
    // in the user defaults.
    EXPECT_EQ(history->lastId(), 9);
    EXPECT_EQ(platform::UserDefaults::standard().integer("offlineHistory.lastId"), 9);
    EXPECT_EQ(history->firstId(), 5);
}

TEST_F(OfflineHistoryTest, TheLastIdAdvancesOnlyPastStoredRecords)
{
    // The call sink refuses, so record 11 cannot be stored while the messages around it can.
    recents->works = false;
    server.setAnswer("/history",
                     CannedAnswer::text(
                         json({record(12, "m", "in", "bob", "Bob", 1, "later"), record(11, "c", "in", "bob", "Bob", 1),
                               record(10, "m", "in", "bob", "Bob", 1, "first")})));
    history->getNewRecords();
    settle();
    // Record 11 is the gap, so the id stops at 10 even though 12 came in the same reply. Moving on
    // to 12 would mean that the next request no longer asks for the call.
    EXPECT_EQ(history->lastId(), 10);
    // A call that was not stored is not marked read either; the refusal goes to the helper with
    // its kind and count.
    EXPECT_TRUE(readMarks().isEmpty());
    EXPECT_EQ(helper->notAdded.snapshot(), (std::vector<std::pair<QString, int>>{{"c", 1}}));

    // The next fetch asks again from there; the call then goes in and the id moves on.
    recents->works = true;
    server.setAnswer("/history",
                     CannedAnswer::text(json(
                         {record(12, "m", "in", "bob", "Bob", 1, "later"), record(11, "c", "in", "bob", "Bob", 1)})));
    history->getNewRecords();
    settle();
    ASSERT_EQ(lists().size(), 2);
    EXPECT_EQ(parameters(lists()[1]).value("lid"), 10);
    EXPECT_EQ(history->lastId(), 12);
    ASSERT_TRUE(waitFor([&] { return !readMarks().isEmpty(); }));
    EXPECT_EQ(readMarks(), (QList<QVariantList>{{11}}));
}

TEST_F(OfflineHistoryTest, FullNewPagesAreFollowedUpToThreeHundredRecords)
{
    // Records of a kind this phone does not take: counted, not stored.
    const auto page = [](qint64 top, int count) {
        QVariantList records;
        // Ids fall from top: page(1000, 100) holds 1000 down to 901.
        for (int i = 0; i < count; ++i)
            records << record(top - i, "x", "in", "bob", "Bob", 1);
        return records;
    };
    server.setResponder("/history", [&](const RecordedRequest& request) {
        const QVariantMap pm = parameters(request);
        // A follow-up request names the lowest id so far in "fid", and the answer starts just
        // below it: fid 901 gives 900 down to 801. The server here always has another full page,
        // so only the history's own limit can end the paging.
        const qint64 top = pm.contains("fid") ? pm.value("fid").toLongLong() - 1 : 1000;
        return CannedAnswer::text(json(page(top, 100)));
    });
    history->getNewRecords();
    // The number of requests is part of the condition, so that an idle moment between two pages
    // could not end the wait early.
    ASSERT_TRUE(waitFor([&] { return lists().size() == 3 && !history->requestPending(); }));
    settle();
    EXPECT_EQ(parameters(lists()[1]).value("fid"), 901);
    EXPECT_EQ(parameters(lists()[2]).value("fid"), 801);
    // The three pages run 1000 to 901, 900 to 801 and 800 to 701. Records of an unknown kind still
    // move both ids; otherwise they would be fetched again at every sync.
    EXPECT_EQ(history->lastId(), 1000);
    EXPECT_EQ(history->firstId(), 701);

    server.clearRequests();
    // One record short of a full page means there is nothing more to follow, so a single request
    // is made.
    server.setAnswer("/history", CannedAnswer::text(json(page(2000, 99))));
    history->getNewRecords();
    settle();
    EXPECT_EQ(lists().size(), 1);
    EXPECT_EQ(history->lastId(), 2000);
}

TEST_F(OfflineHistoryTest, ReadMarksGoInBatchesOfAHundred)
{
    server.setAnswer("/history", CannedAnswer::text(""));
    QVariantList ids;
    for (int i = 1; i <= 250; ++i)
        ids << i;
    // A negative id stands for no server record and must not be sent. The 250 others go as 100,
    // 100 and 50, and the last one sent is 250, not -1.
    ids << -1;
    history->markAsRead(ids);
    ASSERT_TRUE(waitFor([&] { return readMarks().size() == 3; }));
    const auto marks = readMarks();
    EXPECT_EQ(marks[0].size(), 100);
    EXPECT_EQ(marks[1].size(), 100);
    EXPECT_EQ(marks[2].size(), 50);
    EXPECT_EQ(marks[2].back(), 250);
}

TEST_F(OfflineHistoryTest, AnEmptyOrFailedOlderReplyEndsLoading)
{
    const auto bob = store->requestConversationFor(party("Bob", "sip:bob@127.0.0.1"));
    for (const CannedAnswer& answer : {CannedAnswer::text("[]"), CannedAnswer::text("oops", 500)}) {
        server.setAnswer("/history", answer);
        std::atomic<int> ended{0};
        // The callback writes to a local of this loop pass, so settle() has to see the request
        // ended before the pass is over.
        history->getOlderRecordsForThreadOwner(bob, [&] { ++ended; });
        // The flag is already up when the call returns, before the server has answered.
        EXPECT_TRUE(history->gettingOlderMesages());
        settle();
        EXPECT_EQ(ended.load(), 1);
        EXPECT_FALSE(history->gettingOlderMesages());
    }
    // The empty page came first and said that Bob's history is at its end; the failure after it
    // does not reopen it. Carol was never asked for, so more is assumed.
    EXPECT_FALSE(history->isMoreMessagesHistoryFor(bob->encodedFromTo()));
    EXPECT_TRUE(history->isMoreMessagesHistoryFor(party("Carol", "sip:carol@127.0.0.1")));
}

TEST_F(OfflineHistoryTest, OlderRecordsGoInFrontOfTheThread)
{
    // The live message is dated 2e9 seconds, in 2033, so the record from 2024 is older and belongs
    // at index 0 although it is stored later.
    store->ioAddMessage(core::ref(incoming(party("Bob", "sip:bob@127.0.0.1"), "live", 2e9)));
    const auto bob = store->requestConversationFor(party("Bob", "sip:bob@127.0.0.1"));
    server.setAnswer("/history", CannedAnswer::text(json({record(3, "m", "in", "bob", "Bob", 0, "old")})));
    std::atomic<int> ended{0};
    history->getOlderRecordsForThreadOwner(bob, [&] { ++ended; });
    settle();
    EXPECT_EQ(ended.load(), 1);
    ASSERT_EQ(bob->messages()->count(), 2);
    EXPECT_EQ(bob->messages()->objectAtIndex(0)->text(), "old");
    EXPECT_EQ(parameters(lists().front()).value("rs"), "bob");
}

TEST_F(OfflineHistoryTest, NothingIsAskedWhileLiveDeliveryIsOn)
{
    history->setUseNowSip(true);
    history->getNewRecords();
    // There should be no request to wait for, so the pending events are run to give a wrongly made
    // one its chance to go out.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(server.requests("/history").isEmpty());
    EXPECT_FALSE(history->requestPending());
}

} // namespace

// A list request that never ends would keep every later list request and read mark from going.
TEST_F(OfflineHistoryTest, AServerThatNeverAnswersOrAnswersWithoutEndFreesTheRequest)
{
    history->setTimeoutMs(500);
    CannedAnswer silent = CannedAnswer::text("[]");
    // Ten minutes against a timeout of half a second: only the timeout can end this request within
    // the test.
    silent.delayMs = 10 * 60 * 1000;
    const struct {
        const char* what;
        CannedAnswer first;
    } cases[] = {
        {"never answers", silent},
        {"answers 10 MB", CannedAnswer::text("[" + QByteArray(10 * 1024 * 1024, ' ') + "]")},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        bool answered = false;
        server.setResponder("/history", [&](const RecordedRequest& request) {
            // The test on "cm" comes first, so a read mark does not use up the first answer. The
            // first list request finds answered false, sets it and gets c.first; later ones get an
            // empty list.
            if (request.form().queryItemValue("cm") != "getList" || std::exchange(answered, true))
                return CannedAnswer::text("[]");
            return c.first;
        });
        history->getNewRecords();
        // Made while the list request is out: it waits for its end.
        EXPECT_TRUE(history->requestPending()) << c.what;
        history->markAsRead({7});
        ASSERT_TRUE(waitFor([&] { return lists().size() == 1; })) << c.what;
        ASSERT_TRUE(waitFor([&] { return !history->requestPending(); })) << c.what;
        // The read mark made meanwhile goes out, and so does the next list request.
        ASSERT_TRUE(waitFor([&] { return readMarks().size() == 1; })) << c.what;
        EXPECT_EQ(readMarks().front().value(0).toInt(), 7) << c.what;
        history->getNewRecords();
        ASSERT_TRUE(waitFor([&] { return lists().size() == 2; })) << c.what;
        // The responder refers to locals of this pass, so the last request must be over before
        // they go.
        settle();
    }
}

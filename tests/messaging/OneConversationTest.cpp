// One conversation per person: the forms one person's address comes in, the store over a real
// SQLite file meeting them in one conversation both ways and across a restart, the migration of a
// table stored before the person column existed, and batches in one transaction.
#include "MessagingFixture.h"

#include "core/SQLiteHelper.h"
#include "messaging/FromToTransformer.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;

QString storePath() { return core::SQLiteHelper::getCommonDBLocation() + kSmsDatabase; }

// Every form of a group is the same person, with the key given first.
struct SamePerson {
    QString key;
    QStringList forms;
};

const QList<SamePerson>& samePeople()
{
    static const QList<SamePerson> table{
        {"bob@127.0.0.1",
         {"sip:bob@127.0.0.1", "bob@127.0.0.1", "SIP:Bob@127.0.0.1", "sips:bob@127.0.0.1",
          "\"Bob\" <sip:bob@127.0.0.1>", "Robert <sip:BOB@127.0.0.1;transport=udp>", "<sip:bob@127.0.0.1:5060>",
          "sip:bob@127.0.0.1;user=phone?subject=hi", " sip:bob@127.0.0.1 ", party("Bob", "sip:bob@127.0.0.1"),
          party("", "sip:bob@127.0.0.1:5080;transport=tcp"), party("Bobby B", "<sip:Bob@127.0.0.1>")}},
        {"carol@example.org",
         {"sip:carol@Example.ORG", "\"Carol Jones\" <sip:carol@example.org;tag=1>", party("C", "carol@EXAMPLE.org")}},
        {"+49301234567@127.0.0.1",
         {"sip:+49301234567@127.0.0.1", "sip:+49-30-1234567@127.0.0.1", "sip:+49 (30) 123 45 67@127.0.0.1",
          "<sip:+49.30.1234567@127.0.0.1;user=phone>"}},
        {"+49301234567", {"+49 30 1234567", "tel:+49-30-1234567", "+49(30)1234567"}},
        {"bob@[::1]", {"sip:bob@[::1]:5060", "<sip:bob@[::1];transport=udp>"}},
    };
    return table;
}

TEST(PeerKey, EveryFormOfOnePersonGivesTheirKey)
{
    for (const SamePerson& person : samePeople())
        for (const QString& form : person.forms)
            EXPECT_EQ(FromToTransformer::peerKeyOf(form), person.key) << form.toStdString();
}

TEST(PeerKey, DifferentPeopleKeepDifferentKeys)
{
    const QList<std::pair<QString, QString>> apart{
        {"sip:bob@127.0.0.1", "sip:carol@127.0.0.1"}, // another user
        {"sip:bob@127.0.0.1", "sip:bob@127.0.0.2"}, // another host
        {"sip:bob@example.com", "sip:bob@example.org"}, // another domain
        {"sip:bob@127.0.0.1", "sip:bobby@127.0.0.1"}, // a longer user holding the shorter
        {"sip:ob@127.0.0.1", "sip:bob@127.0.0.1"}, // a user inside another
        {"sip:+4930123@h", "sip:+4930124@h"}, // another number
        {"sip:4930123@h", "sip:+4930123@h"}, // a number without its country prefix mark
        {"sip:bob@127.0.0.1", "bob"}, // a user without a host is not that user anywhere
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(FromToTransformer::peerKeyOf(a), FromToTransformer::peerKeyOf(b))
            << a.toStdString() << " / " << b.toStdString();
}

class OneConversationTest : public MessagingFixture {
protected:
    static SmsRef outgoing(const QString& to, const QString& text, double time)
    {
        auto sms = std::make_shared<SipSimpleSms>();
        sms->setType(ssstOutcomingSMS);
        sms->setToWho(to);
        sms->setText(text);
        sms->setTime(time);
        sms->setTransportState(ssstrSent);
        return sms;
    }
};

TEST_F(OneConversationTest, MessagesBothWaysInEveryFormMeetInOneConversation)
{
    const auto store = newStore();
    double time = 100;
    int stored = 0;
    for (const SamePerson& person : samePeople()) {
        for (const QString& form : person.forms) {
            // The party strings as they are written: received ones from the sender's From, sent
            // ones from what the user typed or picked.
            const QString peer = form.contains(QChar(0x02)) ? form : party("", form);
            ASSERT_TRUE(store->addSMS(outgoing(peer, "to " + form, time++)));
            store->ioAddMessage(core::ref(incoming(peer, "from " + form, time++)));
            stored += 2;
        }
    }
    const auto check = [&](const std::shared_ptr<SipSimpleMsgManager>& threads) {
        const QList<ContactRef> all = threads->allConversations();
        ASSERT_EQ(all.size(), samePeople().size());
        int counted = 0;
        // Newest first: the last person of the table spoke last.
        for (qsizetype i = 0; i < all.size(); ++i) {
            const SamePerson& person = samePeople().at(samePeople().size() - 1 - i);
            EXPECT_EQ(all[i]->peerKey(), person.key);
            EXPECT_EQ(all[i]->messages()->source().count(), 2 * person.forms.size()) << person.key.toStdString();
            EXPECT_EQ(all[i]->countOfUnreadMessages(), person.forms.size()) << person.key.toStdString();
            counted += int(all[i]->messages()->source().count());
        }
        EXPECT_EQ(counted, stored);
    };
    check(store);
    // A new run over the same file rebuilds the same conversations.
    check(newStore());

    // Asking for the conversation of any form finds the one there is.
    const auto again = newStore();
    const ContactRef bob = again->requestConversationFor(party("", "<sip:BOB@127.0.0.1;transport=tls>"));
    EXPECT_EQ(again->allConversations().size(), samePeople().size());
    bob->markAllMessagesAsRead();
    EXPECT_EQ(bob->countOfUnreadMessages(), 0);
    EXPECT_EQ(again->requestConversationFor("\"B\" <sip:bob@127.0.0.1>")->countOfUnreadMessages(), 0);
}

TEST_F(OneConversationTest, ABatchIsOneCommitAndEveryMessageOfItIsStored)
{
    const auto store = newStore();
    QList<SmsRef> batch;
    for (int i = 0; i < 1000; ++i)
        batch << incoming(party("", QStringLiteral("sip:peer%1@127.0.0.1").arg(i % 10)), QString::number(i), 10 + i);
    sqlite3* db = core::SQLiteHelper::openDB(storePath(), false, false);
    ASSERT_NE(db, nullptr);
    int commits = 0;
    sqlite3_commit_hook(
        db,
        [](void* counter) {
            ++*static_cast<int*>(counter);
            return 0;
        },
        &commits);
    const QList<SmsRef> failed = store->addMessages(batch);
    sqlite3_commit_hook(db, nullptr, nullptr);
    core::SQLiteHelper::closeDB(db);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 1000);
    const auto threads = newStore()->allConversations();
    ASSERT_EQ(threads.size(), 10);
    for (const ContactRef& thread : threads) {
        // An opened conversation holds its newest page; read whole, it has every message.
        const auto rows = thread->messages();
        rows->loadAll();
        EXPECT_EQ(rows->count(), 100);
    }
}

// The table as the program stored it before the person column: the same columns, no index.
const char* const kOldTable
    = "CREATE TABLE `sms` (`confirmed` INTEGER,`dialect` INTEGER,`foreignKey` INTEGER(8),`fromWho` TEXT,"
      "`primKey` INTEGER PRIMARY KEY AUTOINCREMENT,`seen` INTEGER,`temporaryObject` INTEGER,`text` TEXT,"
      "`time` REAL,`toWho` TEXT,`transportState` INTEGER,`type` INTEGER)";

TEST_F(OneConversationTest, AnOldTableKeepsEveryMessageAndGetsItsPeopleAndIndices)
{
    // The store's file is opened once per process: the old file must be there first.
    if (QFileInfo::exists(storePath()))
        GTEST_SKIP() << "the store was opened earlier in this process; run this test on its own";
    const QString own = party("Alice", "sip:alice@127.0.0.1");
    struct OldRow {
        QString from, to, text;
        int type;
    };
    const QList<OldRow> rows{
        {party("Bob", "sip:bob@127.0.0.1"), own, "Grüße 😀 привет", ssstIncomingSMS},
        {own, party("", "sip:Bob@127.0.0.1;transport=udp"), "reply", ssstOutcomingSMS},
        {party("Robert", "<sip:bob@127.0.0.1:5060>"), own, "again", ssstIncomingSMS},
        {party("Carol", "sip:carol@127.0.0.1"), own, "hi", ssstIncomingSMS},
        {own, party("", "sip:carol@127.0.0.1"), "hello", ssstOutcomingSMS},
        {own, party("", "sip:bob@127.0.0.2"), "another host", ssstOutcomingSMS},
    };
    {
        sqlite3* old = nullptr;
        ASSERT_TRUE(QFileInfo(storePath()).dir().mkpath("."));
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &old), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(old, kOldTable, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(old,
                                     "INSERT INTO sms(confirmed,dialect,foreignKey,fromWho,seen,temporaryObject,"
                                     "text,time,toWho,transportState,type) VALUES (0,0,-1,?,0,0,?,?,?,1,?)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        double time = 1000;
        for (const OldRow& row : rows) {
            const QByteArray from = row.from.toUtf8(), to = row.to.toUtf8(), text = row.text.toUtf8();
            sqlite3_bind_text(insert, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, time++);
            sqlite3_bind_text(insert, 4, to.constData(), int(to.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, row.type);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(old);
    }

    const auto store = newStore();
    const QList<ContactRef> threads = store->allConversations();
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0]->peerKey(), "bob@127.0.0.2");
    EXPECT_EQ(threads[1]->peerKey(), "carol@127.0.0.1");
    EXPECT_EQ(threads[2]->peerKey(), "bob@127.0.0.1");
    EXPECT_EQ(threads[2]->messages()->source().count(), 3);
    EXPECT_EQ(threads[2]->countOfUnreadMessages(), 2);
    EXPECT_EQ(threads[1]->messages()->source().count(), 2);

    // Every row kept with its columns as they were, and its person filled in.
    sqlite3* db = core::SQLiteHelper::openDB(storePath(), false, false);
    ASSERT_NE(db, nullptr);
    QList<QStringList> kept;
    core::SQLiteHelper::execSQL(
        "SELECT fromWho, toWho, text, type, peerKey FROM sms ORDER BY primKey", {},
        [&kept](sqlite3_stmt* statement) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList row;
                for (int c = 0; c < 5; ++c)
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                kept << row;
            }
        },
        db);
    ASSERT_EQ(kept.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(kept[i][0], rows[i].from);
        EXPECT_EQ(kept[i][1], rows[i].to);
        EXPECT_EQ(kept[i][2], rows[i].text);
        EXPECT_EQ(kept[i][3].toInt(), rows[i].type);
        EXPECT_EQ(kept[i][4],
                  FromToTransformer::peerKeyOf(rows[i].type == ssstIncomingSMS ? rows[i].from : rows[i].to));
    }
    // The conversation's and the unread count's statements are served by indices.
    const auto plan = [db](const QString& sql) {
        QString details;
        core::SQLiteHelper::execSQL(
            "EXPLAIN QUERY PLAN " + sql, {},
            [&details](sqlite3_stmt* statement) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    details
                        += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))) + '\n';
            },
            db);
        return details;
    };
    for (const QString& sql :
         {QStringLiteral("SELECT primKey FROM sms WHERE peerKey='bob@127.0.0.1' ORDER BY time ASC, primKey ASC"),
          QStringLiteral("SELECT count(*) FROM sms WHERE type=0 AND confirmed=0 AND seen=0 AND peerKey='x'"),
          QStringLiteral("SELECT peerKey, max(time) FROM sms GROUP BY peerKey")}) {
        const QString details = plan(sql);
        EXPECT_TRUE(details.contains("USING COVERING INDEX") || details.contains("USING INDEX"))
            << sql.toStdString() << "\n"
            << details.toStdString();
        EXPECT_FALSE(details.contains("TEMP B-TREE")) << sql.toStdString() << "\n" << details.toStdString();
    }
    core::SQLiteHelper::closeDB(db);
}

} // namespace

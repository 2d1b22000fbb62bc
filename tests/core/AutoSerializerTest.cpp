/*
 * Tests the mapping of Qt objects to SQLite rows: classes are bound to a table in a file, their
 * objects are stored, updated, loaded and removed, and the outcome is checked through getters, row
 * ids, raw SQL and the log. A class can be bound only once, so the fixture binds its classes a
 * single time and clears the notes and people tables before each test. The row id belongs to the
 * object in memory: storing sets it, removing clears it, and updating or removing requires it.
 * Tests outside the fixture bind further classes themselves.
 */
#include "StorageTestModels.h"

#include "core/AutoSerializer.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using core::AutoSerializer;
using core::ProgrammingError;
using core::SQLiteHelper;
using namespace storage_test;

namespace {

// In UTC and on a full second, so the round trip depends neither on the local time zone nor on
// stored fractions of a second.
const QDateTime kNoon = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

class AutoSerializerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::once_flag once;
        // Binding a class twice raises, and this setup can run again in the same process when
        // tests are repeated, hence the once flag.
        std::call_once(once, [] {
            AutoSerializer::bindType<Note>("notes", "autoserializer.sql");
            AutoSerializer::bindType<Person>("people", "autoserializer.sql");
            AutoSerializer::bindType<Broken>("broken", "autoserializer.sql");
        });
    }
    void SetUp() override
    {
        AutoSerializer::execSQL("DELETE FROM :table", {}, &Note::staticMetaObject);
        AutoSerializer::execSQL("DELETE FROM :table", {}, &Person::staticMetaObject);
        // SQLite keeps its AUTOINCREMENT counters in this table. Emptying it makes ids start at 1
        // again, which the tests below count on. The statement has no :table, so Note serves only
        // to pick the database.
        AutoSerializer::execSQL("DELETE FROM sqlite_sequence", {}, &Note::staticMetaObject);
    }

    static std::shared_ptr<Note> note(const QString& text, int count)
    {
        auto n = std::make_shared<Note>();
        n->setText(text);
        n->setCount(count);
        return n;
    }
};

TEST_F(AutoSerializerTest, TableColumnsFollowTheProperties)
{
    // A connection of the test's own, beside the one the binder uses, so it has to be closed at
    // the end.
    SQLiteHelper::Connection db = SQLiteHelper::openDB("autoserializer.sql", true, false);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(SQLiteHelper::describeTable("notes", db),
              (SQLiteHelper::TableDescription{{"primKey", "INTEGER"},
                                              {"text", "TEXT"},
                                              {"count", "INTEGER"},
                                              {"big", "INTEGER(8)"},
                                              {"ratio", "REAL"},
                                              {"flag", "INTEGER"},
                                              {"when", "DATETIME"}}));
    // The key of Person is its own pid property. Its scratch property gets no column.
    EXPECT_EQ(SQLiteHelper::describeTable("people", db),
              (SQLiteHelper::TableDescription{{"pid", "INTEGER"}, {"name", "TEXT"}, {"age", "INTEGER"}}));
    SQLiteHelper::closeDB(db);
}

TEST_F(AutoSerializerTest, RoundTripWithRowIds)
{
    auto first = note("first", 3);
    // 2^42 + 1 exceeds 32 bits, and its lowest bit would be lost in a float, so both kinds of
    // narrowing would show.
    first->setBig((qlonglong(1) << 42) + 1);
    first->setRatio(0.25);
    first->setFlag(true);
    first->setWhen(kNoon);
    ASSERT_TRUE(AutoSerializer::storeData(first.get()));
    // The first id is 1 because SetUp has reset the counter.
    EXPECT_EQ(AutoSerializer::rowIdOf(first.get()), 1);
    auto second = note("second", 4);
    ASSERT_TRUE(AutoSerializer::storeData(second.get()));
    EXPECT_EQ(AutoSerializer::rowIdOf(second.get()), 2);

    auto loaded = AutoSerializer::loadSingleData<Note>({{"primKey", 1}});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(AutoSerializer::rowIdOf(loaded.get()), 1);
    EXPECT_EQ(loaded->text(), "first");
    EXPECT_EQ(loaded->count(), 3);
    EXPECT_EQ(loaded->big(), (qlonglong(1) << 42) + 1);
    EXPECT_DOUBLE_EQ(loaded->ratio(), 0.25);
    EXPECT_TRUE(loaded->flag());
    EXPECT_EQ(loaded->when(), kNoon);

    // Nothing is set on this one: a null text and an invalid date must come back as such, not as
    // an empty string or a default date. It is the third row stored, hence the key 3.
    auto unset = std::make_shared<Note>();
    ASSERT_TRUE(AutoSerializer::storeData(unset.get()));
    auto back = AutoSerializer::loadSingleData<Note>({{"primKey", 3}});
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->text().isNull());
    EXPECT_FALSE(back->when().isValid());
    EXPECT_EQ(AutoSerializer::loadSingleData<Note>({{"primKey", 99}}), nullptr);
}

TEST_F(AutoSerializerTest, StoreOrUpdateTwiceInsertsOnce)
{
    auto n = note("draft", 1);
    ASSERT_TRUE(AutoSerializer::storeOrUpdateData(n.get()));
    n->setText("final");
    // The first call inserted the row and gave n its id, so this one updates that row instead of
    // adding another.
    ASSERT_TRUE(AutoSerializer::storeOrUpdateData(n.get()));
    const auto all = AutoSerializer::loadData<Note>({});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->text(), "final");

    // Removed, it loses its row id: a later storeOrUpdate stores it again under a new one.
    ASSERT_TRUE(AutoSerializer::removeData(n.get()));
    EXPECT_FALSE(AutoSerializer::rowIdOf(n.get()).has_value());
    EXPECT_TRUE(AutoSerializer::storeOrUpdateData(n.get()));
    // The counter moves on even though the table was empty, so the removed id 1 is not given out
    // again.
    EXPECT_EQ(AutoSerializer::rowIdOf(n.get()), 2);
    const auto again = AutoSerializer::loadData<Note>({});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0]->text(), "final");
    EXPECT_EQ(AutoSerializer::rowIdOf(again[0].get()), 2);
}

TEST_F(AutoSerializerTest, RemovedObjectWithExposedKeyIsStoredAgain)
{
    Person bob;
    bob.setName("Bob");
    ASSERT_TRUE(AutoSerializer::storeOrUpdateData(&bob));
    ASSERT_EQ(bob.pid(), 1);
    ASSERT_TRUE(AutoSerializer::removeData(&bob));
    // Removal also resets the exposed key to 0. If the 1 stayed, tryRebind would tie the object to
    // a row that is gone, and storeOrUpdateData would try an update instead of an insert.
    EXPECT_EQ(bob.pid(), 0);
    EXPECT_FALSE(AutoSerializer::tryRebind(&bob)); // the stale key does not come back
    ASSERT_TRUE(AutoSerializer::storeOrUpdateData(&bob));
    EXPECT_EQ(bob.pid(), 2);
    auto loaded = AutoSerializer::loadSingleData<Person>({{"pid", 2}});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), "Bob");
}

TEST_F(AutoSerializerTest, UpdateOfAVanishedRowIsAFailure)
{
    auto n = note("here", 1);
    ASSERT_TRUE(AutoSerializer::storeData(n.get()));
    // Deletes the row behind the object's back. n keeps its row id, so storeOrUpdateData chooses
    // the update, and that has to fail instead of falling back to an insert.
    ASSERT_TRUE(AutoSerializer::execSQL("DELETE FROM :table", {}, &Note::staticMetaObject));
    n->setText("changed");
    testing_support::LogCapture log;
    EXPECT_FALSE(AutoSerializer::updateData(n.get()));
    EXPECT_FALSE(AutoSerializer::storeOrUpdateData(n.get()));
    EXPECT_TRUE(AutoSerializer::loadData<Note>({}).isEmpty());
    EXPECT_TRUE(log.contains("[R3]DB update changed no row of notes", core::LogWarning));
}

TEST_F(AutoSerializerTest, LoadWithWhereOrderAndLimit)
{
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(AutoSerializer::storeData(note(QString("n%1").arg(i), i % 3).get()));
    // The counts of n1 to n6 are 1, 2, 0, 1, 2, 0. The condition leaves n1, n2, n4 and n5; by
    // falling count and then by text they come as n2, n5, n1, n4, and the limit of 3 cuts off n4.
    const auto some = AutoSerializer::loadData<Note>({{"count>", 0}}, {"-count", "text"}, 3);
    QStringList texts;
    for (const auto& n : some)
        texts << n->text();
    EXPECT_EQ(texts, (QStringList{"n2", "n5", "n1"}));
    EXPECT_EQ(AutoSerializer::loadData<Note>({{"count", 0}}).size(), 2);
    EXPECT_EQ(AutoSerializer::loadData(&Note::staticMetaObject, {}).size(), 6);
}

TEST_F(AutoSerializerTest, RawSqlWithTablePlaceholder)
{
    ASSERT_TRUE(AutoSerializer::storeData(note("a", 1).get()));
    ASSERT_TRUE(AutoSerializer::storeData(note("b", 1).get()));
    // The placeholder occurs twice and both must be replaced. Only "b" is raised, from 1 to 11, so
    // the sum below is 12.
    ASSERT_TRUE(AutoSerializer::execSQL("UPDATE :table SET count = count + 10 WHERE primKey IN "
                                        "(SELECT primKey FROM :table WHERE text = ?)",
                                        {"b"}, &Note::staticMetaObject));
    int total = 0;
    // The callback receives the statement and has to step it itself. ASSERT_EQ leaves only the
    // lambda, in which case total stays 0 and the check below fails too.
    AutoSerializer::execSQL("SELECT sum(count) FROM :table", {}, &Note::staticMetaObject, [&](sqlite3_stmt* s) {
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        total = sqlite3_column_int(s, 0);
    });
    EXPECT_EQ(total, 12);
}

TEST_F(AutoSerializerTest, ExposedKeyIndicesAndIgnoredProperty)
{
    Person ann;
    ann.setName("Ann");
    // Set only to show that it is not stored: the loaded object comes back with an empty list.
    ann.setScratch({1, 2});
    ASSERT_TRUE(AutoSerializer::storeData(&ann));
    EXPECT_EQ(ann.pid(), 1);
    Person twin;
    twin.setName("Ann");
    testing_support::LogCapture log;
    EXPECT_FALSE(AutoSerializer::storeData(&twin)); // the unique index on the name
    // A failed insert must not leave a row id behind, or a later storeOrUpdateData would try to
    // update a row that was never written.
    EXPECT_FALSE(AutoSerializer::rowIdOf(&twin).has_value());
    EXPECT_TRUE(log.contains("Cannot store " + core::describe(&twin) + " in table people", core::LogError));

    auto loaded = AutoSerializer::loadSingleData<Person>({{"name", "Ann"}});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pid(), 1);
    EXPECT_TRUE(loaded->scratch().isEmpty());
}

TEST_F(AutoSerializerTest, FailedInsertIsReported)
{
    Broken broken;
    broken.setName("x");
    testing_support::LogCapture log;
    // Binding this class goes through; the insert is what fails. That failure gives false and an
    // error in the log, whereas an update without a row id is misuse and throws.
    EXPECT_FALSE(AutoSerializer::storeData(&broken));
    EXPECT_FALSE(AutoSerializer::rowIdOf(&broken).has_value());
    EXPECT_FALSE(log.messages(core::LogError).filter("[3]DB error: ").isEmpty());
    EXPECT_THROW(AutoSerializer::updateData(&broken), ProgrammingError); // no row id to update by
}

TEST_F(AutoSerializerTest, ProgrammingErrors)
{
    SpecialNote special;
    // No table is bound to this class, which raises instead of returning false.
    EXPECT_THROW(AutoSerializer::storeData(&special), ProgrammingError);
    try {
        AutoSerializer::bindType<Note>("again", "autoserializer.sql");
        ADD_FAILURE() << "a second binding must raise";
    } catch (const ProgrammingError& e) {
        EXPECT_EQ(e.message(), "Class storage_test::Note is already registered !");
    }
    // Never stored, so it has no row to remove.
    Note fresh;
    EXPECT_THROW(AutoSerializer::removeData(&fresh), ProgrammingError);
    // A table name with a space is refused. Alpha has to remain unbound after this, because
    // another test binds it.
    EXPECT_THROW(AutoSerializer::bindType<Alpha>("bad name", "x.sql"), ProgrammingError);
}

TEST_F(AutoSerializerTest, RowIdLeavesWithItsObject)
{
    auto first = note("gone", 1);
    ASSERT_TRUE(AutoSerializer::storeData(first.get()));
    // The row id must go when the object is destroyed; otherwise a new object at the same address
    // could inherit it and overwrite a foreign row.
    first.reset();
    auto second = std::make_shared<Note>(); // may reuse the address
    EXPECT_FALSE(AutoSerializer::rowIdOf(second.get()).has_value());
}

TEST(AutoSerializerKeyOnly, RowWithOnlyTheKeyLoadsAsNothing)
{
    AutoSerializer::bindType<KeyOnly>("keyonly", "autoserializer.sql");
    KeyOnly k;
    ASSERT_TRUE(AutoSerializer::storeData(&k));
    EXPECT_TRUE(AutoSerializer::rowIdOf(&k).has_value());
    // The row exists, as loadData shows below, but it holds nothing besides its key, and the
    // single load then gives null.
    EXPECT_EQ(AutoSerializer::loadSingleData<KeyOnly>({}), nullptr);
    EXPECT_EQ(AutoSerializer::loadData<KeyOnly>({}).size(), 1);
}

TEST_F(AutoSerializerTest, TryRebindTakesANonZeroKeyProperty)
{
    Person p;
    EXPECT_FALSE(AutoSerializer::tryRebind(&p));
    // The people table is empty at this point, so the id is taken from the property without
    // looking for a row.
    p.setPid(5);
    EXPECT_TRUE(AutoSerializer::tryRebind(&p));
    EXPECT_EQ(AutoSerializer::rowIdOf(&p), 5);
    Note n;
    EXPECT_FALSE(AutoSerializer::tryRebind(&n));
}

TEST(AutoSerializerSharedFile, TwoBindersShareOneConnection)
{
    // Started before the bindings, so the message about opening the file is captured whichever
    // call opens it.
    testing_support::LogCapture log;
    AutoSerializer::bindType<Alpha>("alpha", "shared.sql");
    AutoSerializer::bindType<Beta>("beta", "shared.sql");
    Alpha a;
    a.setName("a");
    Beta b;
    b.setValue(7);
    ASSERT_TRUE(AutoSerializer::storeData(&a));
    ASSERT_TRUE(AutoSerializer::storeData(&b));
    EXPECT_EQ(log.messages(core::LogInfo).filter("Opening DB:").filter("shared.sql").size(), 1);
    int value = 0;
    // Alpha only selects the connection. The query names the table of the other class, and finding
    // its row shows that both live in one database.
    AutoSerializer::execSQL("SELECT value FROM beta WHERE primKey = ?", {1}, &Alpha::staticMetaObject,
                            [&](sqlite3_stmt* s) {
                                ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
                                value = sqlite3_column_int(s, 0);
                            });
    EXPECT_EQ(value, 7);
}

// A class read apart: its reads see the last commit, not the batch another thread has under way,
// and its file is written ahead of its log.
TEST(AutoSerializerReadApart, ReadsTheLastCommitWhileABatchIsUnderWay)
{
    const QMetaObject* cls = &Reading::staticMetaObject;
    AutoSerializer::bindType<Reading>("readings", "readapart.sql");
    AutoSerializer::readApart(cls);
    auto count = [cls] {
        // Stays at -1 if no row comes back, which keeps a failed read apart from a count of zero.
        int rows = -1;
        AutoSerializer::readSQL("SELECT count(*) FROM :table", {}, cls, [&](sqlite3_stmt* s) {
            if (sqlite3_step(s) == SQLITE_ROW)
                rows = sqlite3_column_int(s, 0);
        });
        return rows;
    };
    Reading first;
    first.setText("committed");
    ASSERT_TRUE(AutoSerializer::storeData(&first));
    // The first promise tells the main thread that the second row is written and the transaction
    // still open; the other one lets the writer finish.
    std::promise<void> inside;
    std::promise<void> release;
    auto released = release.get_future();
    std::thread writer([&] {
        AutoSerializer::inTransaction(cls, [&] {
            Reading second;
            second.setText("under way");
            AutoSerializer::storeData(&second);
            inside.set_value();
            // Holds the transaction open while the main thread counts. The time limit keeps the
            // writer from waiting forever.
            released.wait_for(std::chrono::seconds(10));
        });
    });
    ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Only the first row counts, since the second is written but not committed.
    EXPECT_EQ(count(), 1);
    release.set_value();
    // The join comes before the next count, so the commit is certainly over by then.
    writer.join();
    EXPECT_EQ(count(), 2);
    QString mode;
    AutoSerializer::execSQL("PRAGMA journal_mode", {}, cls, [&](sqlite3_stmt* s) {
        if (sqlite3_step(s) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    });
    EXPECT_EQ(mode, QStringLiteral("wal"));
}

TEST(AutoSerializerMigration, ChangedClassMigratesItsTableAndKeepsRows)
{
    // Three classes bound to the same table play one class as it changes over time. The rows go in
    // through the first and are then read through the other two.
    AutoSerializer::bindType<ItemV1>("items", "migration.sql");
    AutoSerializer::bindType<ItemV2>("items", "migration.sql");
    AutoSerializer::bindType<ItemV3>("items", "migration.sql");
    for (const char* name : {"one", "two"}) {
        ItemV1 item;
        item.setName(name);
        item.setSize(5);
        ASSERT_TRUE(AutoSerializer::storeData(&item));
    }
    // Added "color", "size" retyped to 64 bits: migrated, names and row ids kept, size left empty.
    const auto v2 = AutoSerializer::loadData<ItemV2>({}, {"primKey"}, 0);
    ASSERT_EQ(v2.size(), 2);
    EXPECT_EQ(v2[1]->name(), "two");
    EXPECT_EQ(AutoSerializer::rowIdOf(v2[1].get()), 2);
    // 5 was stored, but the retyped column starts out empty, so the object shows 0.
    EXPECT_EQ(v2[1]->size(), 0);
    EXPECT_TRUE(v2[1]->color().isNull());
    v2[1]->setColor("red");
    // Written back so that the next load can find a value in the column that the migration added.
    ASSERT_TRUE(AutoSerializer::updateData(v2[1].get()));

    // Properties removed: the table still fits; the columns left behind are not set.
    const auto v3 = AutoSerializer::loadSingleData<ItemV3>({{"primKey", 2}});
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->color(), "red");
}

} // namespace

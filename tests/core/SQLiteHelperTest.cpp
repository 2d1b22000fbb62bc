/*
 * Checks the SQLite layer against a real database file: rows travel as variant maps, and a
 * condition is a map too, whose keys hold a column name and perhaps an operator. The fixture gives
 * each test a new file with one table t and closes it afterwards. Two kinds of failure are told
 * apart. Statements the database refuses, or a missing table, give -1, false or an empty result
 * and a log line, while malformed names and values that cannot be bound throw ProgrammingError.
 * The later tests cover threads sharing one connection, nested batches and a table rebuilt while
 * in use.
 */
#include "core/SQLiteHelper.h"
#include "core/LikePattern.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using core::LikePattern;
using core::ProgrammingError;
using core::SQLiteHelper;

namespace {

// A whole second in UTC: dates are stored as seconds since the epoch, so this one compares equal
// after a round trip.
const QDateTime kMorning = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);

class SQLiteHelperTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so the tests can rely on an open db
    // and an existing t.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("helper.sql");
        // The first flag would place the name under the common folder, and the second lets a
        // missing file be created.
        db = SQLiteHelper::openDB(path, false, true);
        ASSERT_NE(db, nullptr);
        // The declared types matter, as values and NULLs are read back by them. AUTOINCREMENT
        // makes each new id larger than any the table has held.
        ASSERT_TRUE(SQLiteHelper::doQuery("CREATE TABLE t (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `name` TEXT, "
                                          "`n` INTEGER, `big` INTEGER(8), `r` REAL, `d` DATETIME, `b` BOOL)",
                                          db));
    }
    // Pairs with the one open in SetUp. It runs before the members are destroyed, so the file is
    // closed before its folder is removed.
    void TearDown() override { SQLiteHelper::closeDB(db); }

    qint64 store(const QVariantMap& row) { return SQLiteHelper::storeData(row, "t", db); }

    // Answers with a set because a load without an order promises none. Rows of equal name
    // collapse into one, so tests that count rows use loadData itself.
    QSet<QString> names(const QVariantMap& where)
    {
        QSet<QString> out;
        for (const QVariantMap& row : SQLiteHelper::loadData(where, "t", db))
            out << row.value("name").toString();
        return out;
    }

    // Belongs to the fixture object, which gtest makes anew for each test, so no rows carry over
    // from one test to the next.
    QTemporaryDir dir;
    QString path;
    SQLiteHelper::Connection db = nullptr;
};

TEST_F(SQLiteHelperTest, SameFileSharesOneConnectionUntilLastClose)
{
    // Creation is off here, which works because SetUp has already made the file.
    SQLiteHelper::Connection again = SQLiteHelper::openDB(path, false, false);
    EXPECT_EQ(again, db);
    SQLiteHelper::closeDB(again);
    // One open is still outstanding, so the connection works.
    EXPECT_TRUE(SQLiteHelper::execSQL(
        "SELECT 1", {}, [](sqlite3_stmt* s) { EXPECT_EQ(sqlite3_step(s), SQLITE_ROW); }, db));
    // The description keeps the type text as declared, length included; that is how INTEGER(8) is
    // told from INTEGER.
    EXPECT_EQ(SQLiteHelper::describeTable("t", db).value("big"), "INTEGER(8)");
}

TEST_F(SQLiteHelperTest, MissingFileWithoutCreationGivesNoConnection)
{
    const QString missing = dir.filePath("missing.sql");
    EXPECT_EQ(SQLiteHelper::openDB(missing, false, false), nullptr);
    // SQLite's plain open call creates a missing file, so the refusal must also leave nothing on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(SQLiteHelperTest, CommonLocationIsTheLibraryFolder)
{
    const QString common = SQLiteHelper::getCommonDBLocation();
    EXPECT_TRUE(common.endsWith("/Library/"));
    // A bare name with the common flag and the full path without it must reach the same
    // connection, so sharing goes by the resolved file and not by the text passed in.
    SQLiteHelper::Connection a = SQLiteHelper::openDB("common.sql", true, true);
    SQLiteHelper::Connection b = SQLiteHelper::openDB(common + "common.sql", false, false);
    EXPECT_EQ(a, b);
    SQLiteHelper::closeDB(a);
    SQLiteHelper::closeDB(b);
    SQLiteHelper::closeDB(b); // one close too many changes nothing
}

TEST_F(SQLiteHelperTest, WhereGrammarAndOperators)
{
    // The names hold % and _ as plain characters to tell a literal match from a wildcard. The
    // numbers and dates rise together, so each comparison splits the four rows at a known place.
    store({{"name", "Abc"}, {"n", 1}, {"d", kMorning.addDays(-1)}});
    store({{"name", "A%"}, {"n", 2}, {"d", kMorning}});
    store({{"name", "Bob"}, {"n", 3}, {"d", kMorning.addDays(1)}});
    store({{"name", "A_c"}, {"n", 4}, {"d", kMorning.addDays(2)}});

    struct Case {
        const char* label;
        QVariantMap where;
        QSet<QString> expected;
    };
    // With both conditions, n>1 leaves A%, Bob and A_c, and the strict d< then drops A_c, whose
    // date equals the bound. For name< B, Bob stays out because the longer text sorts after its
    // own prefix. Unescaped, the pattern for A% would match all three names starting with A, and
    // the one for _ all four rows.
    const QList<Case> cases{
        {"empty: every row", {}, {"Abc", "A%", "Bob", "A_c"}},
        {"equality", {{"n", 2}}, {"A%"}},
        {"leading # is dropped", {{"#n", 3}}, {"Bob"}},
        {"<>", {{"n<>", 2}}, {"Abc", "Bob", "A_c"}},
        {"<=", {{"n<=", 2}}, {"Abc", "A%"}},
        {">=", {{"n>=", 3}}, {"Bob", "A_c"}},
        {"<", {{"n<", 2}}, {"Abc"}},
        {">", {{"n>", 3}}, {"A_c"}},
        {"date >=", {{"d>=", kMorning}}, {"A%", "Bob", "A_c"}},
        {"all conditions hold", {{"n>", 1}, {"d<", kMorning.addDays(2)}}, {"A%", "Bob"}},
        {"a string with % is matched literally", {{"name", "A%"}}, {"A%"}},
        {"a string keeps its operator", {{"name<", "B"}}, {"Abc", "A%", "A_c"}},
        {"explicit pattern", {{"name", QVariant::fromValue(LikePattern::startsWith("A"))}}, {"Abc", "A%", "A_c"}},
        {"pattern escapes %", {{"name", QVariant::fromValue(LikePattern::startsWith("A%"))}}, {"A%"}},
        {"pattern escapes _", {{"name", QVariant::fromValue(LikePattern::contains("_"))}}, {"A_c"}},
        {"pattern suffix", {{"name", QVariant::fromValue(LikePattern::endsWith("c"))}}, {"Abc", "A_c"}},
        {"bool binds as 0 or 1", {{"n", true}}, {"Abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(c.where), c.expected) << c.label;
}

TEST_F(SQLiteHelperTest, WhereClauseTextQuotesColumns)
{
    QString sql = "SELECT * FROM t";
    // The clause is added to the string in place, with a placeholder for each value. QVariantMap
    // iterates in key order, so d comes before name however the map is written.
    SQLiteHelper::appendWhereClausule(sql,
                                      {{"d>=", kMorning}, {"name", QVariant::fromValue(LikePattern::startsWith("A"))}},
                                      SQLiteHelper::describeTable("t", db));
    EXPECT_EQ(sql, "SELECT * FROM t WHERE `d`>=? AND `name` like ? ESCAPE '\\' ");
}

TEST_F(SQLiteHelperTest, Int64RoundTripBeyond32Bits)
{
    // This is 1099511627781; cut to 32 bits it would be 5, so a narrow step anywhere on the way
    // shows up.
    const qlonglong wide = (qlonglong(1) << 40) + 5;
    const qint64 id = store({{"name", "wide"}, {"n", wide}, {"big", -wide}});
    ASSERT_GT(id, 0);
    // Finding the row at all proves that the condition is bound at full width too.
    const QVariantMap row = SQLiteHelper::loadSingleData({{"big", -wide}}, "t", db);
    // The column n is declared plain INTEGER, yet a value too wide for an int must come back
    // whole.
    EXPECT_EQ(row.value("n").toLongLong(), wide);
    EXPECT_EQ(row.value("big").toLongLong(), -wide);
    EXPECT_EQ(row.value("big").typeId(), QMetaType::LongLong);
    EXPECT_EQ(SQLiteHelper::loadSingleData({{"n", wide}}, "t", db).value("name"), "wide");

    // A row id beyond 2^31 comes back whole from the insert and from a load.
    ASSERT_TRUE(SQLiteHelper::execSQL("INSERT INTO t(id, name) values (?, ?)", {wide, "seed"}, db));
    // The explicit id above is now the largest in the table, so AUTOINCREMENT goes on from it.
    const qint64 next = store({{"name", "after"}});
    EXPECT_EQ(next, wide + 1);
    EXPECT_EQ(SQLiteHelper::loadSingleData({{"name", "after"}}, "t", db).value("id").toLongLong(), wide + 1);
}

TEST_F(SQLiteHelperTest, NullColumnsReadBackByDeclaredType)
{
    // The columns not named in the map are NULL in the file as well, so one row covers every type.
    ASSERT_GT(store({{"name", QVariant()}}), 0);
    const QVariantMap row = SQLiteHelper::loadSingleData({}, "t", db);
    // NULL text and dates come back as invalid variants under a key that is still present, whereas
    // NULL numbers and booleans become zero and false. A caller cannot tell such a NULL from a
    // stored 0.
    EXPECT_FALSE(row.value("name").isValid());
    EXPECT_FALSE(row.value("d").isValid());
    EXPECT_TRUE(row.contains("name"));
    EXPECT_EQ(row.value("n"), QVariant(0));
    EXPECT_EQ(row.value("big"), QVariant(qlonglong(0)));
    EXPECT_EQ(row.value("r"), QVariant(0.0));
    EXPECT_EQ(row.value("b"), QVariant(false));
}

TEST_F(SQLiteHelperTest, ValuesReadBackWithTheirKinds)
{
    // Pasted into the SQL, this text would end the statement and start another. It is bound in the
    // insert and in the condition, so it comes back as plain data.
    ASSERT_GT(store({{"name", "x'); DROP TABLE t; --"}, {"n", 7}, {"r", 2.5}, {"d", kMorning}, {"b", true}}), 0);
    const QVariantMap row = SQLiteHelper::loadSingleData({{"name", "x'); DROP TABLE t; --"}}, "t", db);
    EXPECT_EQ(row.value("n"), QVariant(7));
    EXPECT_EQ(row.value("r"), QVariant(2.5));
    EXPECT_EQ(row.value("d").toDateTime(), kMorning);
    EXPECT_EQ(row.value("b"), QVariant(true));
    EXPECT_FALSE(SQLiteHelper::describeTable("t", db).isEmpty());
}

TEST_F(SQLiteHelperTest, FailedInsertIsReportedNotAnEarlierRowId)
{
    // The index makes the second row named one break a constraint, which SQLite reports as code
    // 19.
    ASSERT_TRUE(SQLiteHelper::doQuery("CREATE UNIQUE INDEX u ON t(name)", db));
    ASSERT_EQ(store({{"name", "one"}}), 1);
    testing_support::LogCapture log;
    // After a failed insert SQLite's last row id is still 1, from the row before, so the answer
    // must depend on the outcome of the insert.
    EXPECT_EQ(store({{"name", "one"}}), -1);
    // An unknown column is a logged failure in a store, while updateData throws for one.
    EXPECT_EQ(store({{"nope", 1}}), -1);
    EXPECT_EQ(SQLiteHelper::storeData({{"name", "x"}}, "absent", db), -1);
    const QStringList errors = log.messages(core::LogError);
    // The constraint only fails when the insert runs and is logged under tag 4; the unknown column
    // and the absent table account for the two lines under tag 3.
    EXPECT_TRUE(errors.filter("[4]DB error: 19: ").size() == 1) << errors.join('\n').toStdString();
    EXPECT_EQ(errors.filter("[3]DB error: ").size(), 2) << errors.join('\n').toStdString();
}

TEST_F(SQLiteHelperTest, UpdateRemoveAndLoadOne)
{
    store({{"name", "a"}, {"n", 1}});
    store({{"name", "b"}, {"n", 1}});
    store({{"name", "c"}, {"n", 2}});
    // Two rows have n = 1 and both are changed.
    EXPECT_TRUE(SQLiteHelper::updateData({{"r", 9.5}}, {{"n", 1}}, "t", db, true));
    EXPECT_EQ(SQLiteHelper::loadData({{"r", 9.5}}, "t", db).size(), 2); // the flag does not limit the statement
    testing_support::LogCapture log;
    // With the flag set, an update that matches nothing counts as a failure and leaves a warning,
    // though the statement itself ran.
    EXPECT_FALSE(SQLiteHelper::updateData({{"r", 1.5}}, {{"n", 7}}, "t", db, true)); // no row matches
    EXPECT_TRUE(log.contains("[R3]DB update changed no row of t", core::LogWarning));
    EXPECT_TRUE(SQLiteHelper::loadData({{"r", 1.5}}, "t", db).isEmpty());
    EXPECT_TRUE(SQLiteHelper::removeData({{"name", "a"}}, "t", db));
    EXPECT_EQ(names({}), (QSet<QString>{"b", "c"}));
    // No match gives a map without keys, unlike a row of NULLs, which keeps its column names.
    const QVariantMap none = SQLiteHelper::loadSingleData({{"name", "zzz"}}, "t", db);
    EXPECT_TRUE(none.isEmpty());
    // An empty condition means every row, for removal just as for loading.
    EXPECT_TRUE(SQLiteHelper::removeData({}, "t", db));
    EXPECT_TRUE(names({}).isEmpty());
}

TEST_F(SQLiteHelperTest, OrderLimitAndFactory)
{
    // Gives r1, r3 and r5 the value 1, and r2 and r4 the value 0.
    for (int i = 1; i <= 5; ++i)
        store({{"name", QString("r%1").arg(i)}, {"n", i % 2}});
    // Sorting by n upwards and then by name downwards gives r4, r2, r5, r3, r1, and the limit
    // keeps the first three.
    const QList<QVariantMap> rows = SQLiteHelper::loadData({}, "t", db, {"n", "-name"}, 3);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("name"), "r4");
    EXPECT_EQ(rows[1].value("name"), "r2");
    EXPECT_EQ(rows[2].value("name"), "r5");
    // A limit of 0 means no limit, not an empty result.
    EXPECT_EQ(SQLiteHelper::loadData({}, "t", db, {}, 0).size(), 5);

    QStringList collected;
    // This overload turns each row into an object with the first function and hands it to the
    // second. No order is asked for, hence the sort below.
    SQLiteHelper::loadData(
        {{"n", 1}}, "t", db, [](const QVariantMap& row) { return row.value("name"); },
        [&](const QVariant& object) { collected << object.toString(); });
    collected.sort();
    EXPECT_EQ(collected, (QStringList{"r1", "r3", "r5"}));
}

TEST_F(SQLiteHelperTest, LimitOnlyOnceAndNotFooledByNames)
{
    ASSERT_TRUE(
        SQLiteHelper::doQuery("CREATE TABLE limits (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `limited` TEXT)", db));
    SQLiteHelper::storeData({{"limited", "x"}}, "limits", db);
    SQLiteHelper::storeData({{"limited", "y"}}, "limits", db);
    // The table and column names both contain the word limit. A plain text search would take the
    // clause as already present and return two rows.
    EXPECT_EQ(SQLiteHelper::loadData({}, "limits", db, {"limited"}, 1).size(), 1);
    QString sql = "SELECT * FROM t LIMIT 3";
    EXPECT_THROW(SQLiteHelper::appendLimitClausule(sql, 2), ProgrammingError);
}

TEST_F(SQLiteHelperTest, NamesNeverShapeTheStatement)
{
    store({{"name", "a"}});
    // What is left of the key is not a column name. Put into the statement as it stands, it would
    // match every row.
    EXPECT_THROW(SQLiteHelper::loadData({{"name = name OR 1", 1}}, "t", db), ProgrammingError);
    EXPECT_THROW(SQLiteHelper::loadData({}, "t; DROP TABLE t", db), ProgrammingError);
    EXPECT_THROW(SQLiteHelper::loadData({}, "t", db, {"name; --"}, 0), ProgrammingError);
    EXPECT_THROW(SQLiteHelper::updateData({{"bogus", 1}}, {}, "t", db, false), ProgrammingError);
    // Conditions drop a leading #, but a row to be stored must name its columns exactly.
    EXPECT_THROW(SQLiteHelper::storeData({{"#id", 1}}, "t", db), ProgrammingError);
    // A list has no form in which it could be bound to a placeholder.
    EXPECT_THROW(SQLiteHelper::loadData({{"name", QVariantList{}}}, "t", db), ProgrammingError);
    EXPECT_EQ(names({}), QSet<QString>{"a"});
}

TEST_F(SQLiteHelperTest, MissingTableIsALoggedFailure)
{
    testing_support::LogCapture log;
    EXPECT_TRUE(SQLiteHelper::loadData({}, "absent", db).isEmpty());
    EXPECT_TRUE(SQLiteHelper::loadSingleData({}, "absent", db).isEmpty());
    EXPECT_FALSE(SQLiteHelper::removeData({}, "absent", db));
    // One line for each of the three calls: they look up the table's description first and stop
    // when there is none.
    EXPECT_EQ(log.count("No description for absent", core::LogError), 3);
}

TEST_F(SQLiteHelperTest, RawSqlBindsArgumentsAndReportsFailures)
{
    ASSERT_TRUE(SQLiteHelper::execSQL("INSERT INTO t(name, n, big, r, d, b) values (?, ?, ?, ?, ?, ?)",
                                      {"raw", 3, qlonglong(1) << 35, 1.5, kMorning, true}, db));
    qlonglong big = 0;
    double seconds = 0;
    // The callback receives the statement with its arguments bound but not yet stepped, so it has
    // to step before it reads a column.
    SQLiteHelper::execSQL(
        "SELECT big, d FROM t WHERE name = ?", {"raw"},
        [&](sqlite3_stmt* s) {
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            big = sqlite3_column_int64(s, 0);
            // Read as a raw number to pin down the storage format of dates, seconds since the
            // epoch.
            seconds = sqlite3_column_double(s, 1);
        },
        db);
    EXPECT_EQ(big, qlonglong(1) << 35);
    EXPECT_DOUBLE_EQ(seconds, kMorning.toSecsSinceEpoch());

    testing_support::LogCapture log;
    bool called = false;
    // SQL that cannot be prepared must never reach the callback, which would have no statement to
    // step.
    EXPECT_FALSE(SQLiteHelper::execSQL(
        "SELEC nonsense", {}, [&](sqlite3_stmt*) { called = true; }, db));
    EXPECT_FALSE(called);
    EXPECT_FALSE(SQLiteHelper::execSQL("SELECT * FROM t", {}, db)); // a returned row is a failure here
    EXPECT_EQ(log.messages(core::LogError).filter("[ES1]DB error: ").size(), 1);
    EXPECT_EQ(log.messages(core::LogError).filter("[ES2]DB error: ").size(), 1);
    EXPECT_THROW(SQLiteHelper::execSQL("SELECT ?", {QVariantMap{}}, db), ProgrammingError);
}

TEST_F(SQLiteHelperTest, ConcurrentStoresEachAnswerTheirOwnRowId)
{
    // Guards only the list of ids. The stores and loads run outside it, so the threads really
    // compete for the one connection.
    std::mutex lock;
    QList<qint64> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop variable moves on while the
        // thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const QString name = QString("t%1-%2").arg(t).arg(i);
                // The id has to be taken together with its insert; otherwise another thread's
                // insert in between could supply it.
                const qint64 id = store({{"name", name}});
                // The row with that id is the one this thread wrote.
                const QString stored = SQLiteHelper::loadSingleData({{"id", id}}, "t", db).value("name").toString();
                std::lock_guard guard(lock);
                ids << (stored == name ? id : -1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(ids.contains(-1));
    // Four threads of 50 stores each: fewer than 200 distinct ids would mean that two stores got
    // the same answer.
    EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), 200);
}

} // namespace

namespace {

int countCommit(void* counter)
{
    // SQLite calls the hook as a commit is about to happen. Returning 0 lets it go on; any other
    // value would turn it into a rollback.
    ++*static_cast<int*>(counter);
    return 0;
}

TEST_F(SQLiteHelperTest, ABatchIsOneCommitAndNestsInAnOpenOne)
{
    int commits = 0;
    sqlite3_commit_hook(db, &countCommit, &commits);
    // Outside a batch each insert would commit on its own and the counter would reach 100.
    EXPECT_TRUE(SQLiteHelper::inTransaction(db, [&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_GT(store({{"name", QString::number(i)}}), 0);
        // A batch inside a batch commits with the outer one.
        EXPECT_TRUE(SQLiteHelper::inTransaction(db, [&] { store({{"name", "inner"}}); }));
        EXPECT_EQ(commits, 0);
    }));
    EXPECT_EQ(commits, 1);
    // A row of the batch that fails leaves the others stored.
    EXPECT_TRUE(SQLiteHelper::inTransaction(db, [&] {
        testing_support::LogCapture log;
        store({{"name", "kept"}});
        EXPECT_EQ(SQLiteHelper::storeData({{"name", "x"}}, "absent", db), -1);
    }));
    // The hook holds a pointer to a local variable, so it is taken off before that variable goes
    // away.
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(commits, 2);
    // The 100 numbered rows, the inner one and the kept one.
    EXPECT_EQ(SQLiteHelper::loadData({}, "t", db).size(), 102);
    EXPECT_EQ(names({{"name", "kept"}}), QSet<QString>{"kept"});
}

TEST_F(SQLiteHelperTest, KeptStatementsFollowTheTableThroughAMigration)
{
    // This store and load are repeated in the same shape after the rebuild, so a statement kept
    // from here must not go on using the old table.
    ASSERT_GT(store({{"name", "before"}, {"n", 1}}), 0);
    ASSERT_EQ(SQLiteHelper::loadSingleData({{"n", 1}}, "t", db).value("name"), "before");
    // A column more: the table is made again under its name, the rows copied.
    const SQLiteHelper::ClassDescription wider{{"#id", "i"}, {"name", "NSString"}, {"n", "i"}, {"extra", "i"}};
    ASSERT_TRUE(SQLiteHelper::ensureCompatibility(wider, "t", db, "t_old"));
    EXPECT_GT(store({{"name", "after"}, {"n", 1}}), 0);
    // Names the new column, which an insert prepared for the old table could not fill.
    EXPECT_GT(store({{"name", "wide"}, {"n", 2}, {"extra", 7}}), 0);
    // The row stored before the rebuild was copied and is found together with the new one.
    EXPECT_EQ(names({{"n", 1}}), (QSet<QString>{"before", "after"}));
    EXPECT_EQ(SQLiteHelper::loadSingleData({{"n", 2}}, "t", db).value("extra").toInt(), 7);
}

} // namespace

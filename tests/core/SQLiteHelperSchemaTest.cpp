/*
 * Checks how an SQLite table is created from a class description, migrated when the description
 * changes, and given indices. ensureCompatibility compares the description with the table and, if
 * a column is missing or has another type, builds a new table, copies the shared columns and keeps
 * the former table under a backup name. Each test works on its own database file in a temporary
 * directory. Indices are ensured separately, after the table fits.
 */
#include "core/ProgrammingError.h"
#include "core/SQLiteHelper.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using core::SQLiteHelper;

namespace {

using Description = SQLiteHelper::ClassDescription;

// The # marks the primary key and is not part of the column name, so the column is called primKey.
const Description kV1{{"#primKey", "i"}, {"name", "NSString"}, {"size", "i"}};

class SQLiteHelperSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = SQLiteHelper::openDB(dir.filePath("schema.sql"), false, true);
        ASSERT_NE(db, nullptr);
    }
    // Closes the connection before the fixture destroys dir, which deletes the database file.
    void TearDown() override { SQLiteHelper::closeDB(db); }

    // storeData returns the key of the new row, so the rows have keys 1 and 2, as the later checks
    // expect. A failed assertion leaves only this helper, not the calling test.
    void createV1WithRows(const QString& table)
    {
        ASSERT_TRUE(SQLiteHelper::ensureCompatibility(kV1, table, db, table + "_old"));
        ASSERT_EQ(SQLiteHelper::storeData({{"name", "first"}, {"size", 10}}, table, db), 1);
        ASSERT_EQ(SQLiteHelper::storeData({{"name", "second"}, {"size", 20}}, table, db), 2);
    }

    QStringList sqlOf(const QString& type, const QString& table)
    {
        QStringList out;
        // For an index, tbl_name is the table it belongs to. Indices that SQLite creates by itself
        // for constraints have no SQL text, so the last condition leaves them out.
        SQLiteHelper::execSQL(
            "SELECT sql FROM sqlite_master WHERE type = ? AND tbl_name = ? AND sql IS NOT NULL", {type, table},
            [&](sqlite3_stmt* s) {
                // The text pointer is valid only until the next step, so it is copied into a
                // QString right away.
                while (sqlite3_step(s) == SQLITE_ROW)
                    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            },
            db);
        return out;
    }

    QTemporaryDir dir;
    SQLiteHelper::Connection db = nullptr;
};

TEST_F(SQLiteHelperSchemaTest, TranslationAndCreateStatement)
{
    const Description descr{{"#primKey", "i"}, {"name", "NSString"}, {"count", "i"},      {"wide", "q"},
                            {"ratio", "d"},    {"at", "NSDate"},     {"tags", "NSArray"}, {"small", "s"}};
    const Description translated = SQLiteHelper::translate(descr);
    // tags and small have no column type and drop out of the translation.
    EXPECT_EQ(translated,
              (Description{{"#primKey", "INTEGER"},
                           {"name", "TEXT"},
                           {"count", "INTEGER"},
                           {"wide", "INTEGER(8)"},
                           {"ratio", "REAL"},
                           {"at", "DATETIME"}}));
    ASSERT_TRUE(SQLiteHelper::doQuery(SQLiteHelper::buildCreateStatement(descr, "made"), db));
    EXPECT_EQ(SQLiteHelper::describeTable("made", db),
              (SQLiteHelper::TableDescription{{"primKey", "INTEGER"},
                                              {"name", "TEXT"},
                                              {"count", "INTEGER"},
                                              {"wide", "INTEGER(8)"},
                                              {"ratio", "REAL"},
                                              {"at", "DATETIME"}}));
    // Entries without a column do not make the table unfit.
    EXPECT_TRUE(SQLiteHelper::checkCompatibility(descr, "made", db));
    // A text property is refused as the primary key.
    EXPECT_THROW(SQLiteHelper::buildCreateStatement({{"#key", "NSString"}}, "bad"), core::ProgrammingError);
}

TEST_F(SQLiteHelperSchemaTest, MigrationKeepsRowsAndCopiesColumnsInCommon)
{
    struct Case {
        const char* label;
        Description next;
        bool migrates;
        QVariantMap expectedFirst; // columns of row 1 after the change
    };
    // A new property or a changed type forces a migration, while a removed one does not, since a
    // table may have more columns than the description. The added column is empty in the existing
    // rows. The retyped size changes from INTEGER to INTEGER(8), so it no longer counts as shared:
    // its value 10 is not copied and reads as 0.
    const QList<Case> cases{
        {"property added",
         {{"#primKey", "i"}, {"name", "NSString"}, {"size", "i"}, {"color", "NSString"}},
         true,
         {{"primKey", 1}, {"name", "first"}, {"size", 10}, {"color", QVariant()}}},
        {"property removed",
         {{"#primKey", "i"}, {"name", "NSString"}},
         false,
         {{"primKey", 1}, {"name", "first"}, {"size", 10}}},
        {"property retyped",
         {{"#primKey", "i"}, {"name", "NSString"}, {"size", "q"}},
         true,
         {{"primKey", 1}, {"name", "first"}, {"size", QVariant(qlonglong(0))}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new table for each case, m1 to m3, so every one starts from the same two rows.
        const QString table = QString("m%1").arg(++n);
        createV1WithRows(table);
        // Created after the first table, so the messages of that setup are not counted as a
        // migration.
        testing_support::LogCapture log;
        EXPECT_EQ(SQLiteHelper::checkCompatibility(c.next, table, db), !c.migrates) << c.label;
        EXPECT_TRUE(SQLiteHelper::ensureCompatibility(c.next, table, db, table + "_old")) << c.label;
        EXPECT_EQ(log.contains("ensureCompatibility failed for " + table, core::LogInfo), c.migrates) << c.label;
        EXPECT_TRUE(SQLiteHelper::checkCompatibility(c.next, table, db)) << c.label;
        // describeTable gives an empty result for a table that does not exist, so this tells
        // whether a backup was made.
        EXPECT_EQ(SQLiteHelper::describeTable(table + "_old", db).isEmpty(), !c.migrates) << c.label;

        // Sorted by key, so row 0 is the one stored first.
        const QList<QVariantMap> rows = SQLiteHelper::loadData({}, table, db, {"primKey"}, 0);
        ASSERT_EQ(rows.size(), 2) << c.label;
        EXPECT_EQ(rows[0], c.expectedFirst) << c.label;
        EXPECT_EQ(rows[1].value("primKey"), QVariant(2)) << c.label;
        // The key keeps counting after the copied ids.
        EXPECT_EQ(SQLiteHelper::storeData({{"name", "third"}}, table, db), 3) << c.label;
    }
}

TEST_F(SQLiteHelperSchemaTest, SecondMigrationReplacesTheFirstBackup)
{
    createV1WithRows("twice");
    ASSERT_TRUE(SQLiteHelper::ensureCompatibility({{"#primKey", "i"}, {"name", "NSString"}, {"size", "i"}, {"a", "i"}},
                                                  "twice", db, "twice_old"));
    ASSERT_TRUE(SQLiteHelper::ensureCompatibility({{"#primKey", "i"}, {"name", "NSString"}, {"b", "i"}}, "twice", db,
                                                  "twice_old"));
    // Only the table left by the first migration has column a, so finding it in the backup shows
    // that the copy of the original was replaced.
    EXPECT_TRUE(SQLiteHelper::describeTable("twice_old", db).contains("a"));
    EXPECT_EQ(SQLiteHelper::loadData({}, "twice", db).size(), 2);
}

TEST_F(SQLiteHelperSchemaTest, FailedMigrationLeavesTheOriginalTableIntact)
{
    // A table made elsewhere whose key values repeat: copying into the new key column must fail.
    ASSERT_TRUE(SQLiteHelper::doQuery("CREATE TABLE dup (`primKey` INTEGER, `name` TEXT)", db));
    // The table has no key constraint and accepts 1 twice. The new table's primary key cannot, so
    // the copy fails at the second row.
    ASSERT_TRUE(SQLiteHelper::execSQL("INSERT INTO dup VALUES (1, 'a'), (1, 'b')", {}, db));
    ASSERT_TRUE(SQLiteHelper::doQuery("CREATE TABLE dup_old (`kept` TEXT)", db));

    testing_support::LogCapture log;
    // The extra property is what makes the table unfit and starts the migration.
    EXPECT_FALSE(SQLiteHelper::ensureCompatibility({{"#primKey", "i"}, {"name", "NSString"}, {"extra", "NSString"}},
                                                   "dup", db, "dup_old"));
    // Either of the two error messages is enough. The check fails only if both are absent.
    EXPECT_FALSE(log.messages(core::LogError).filter("[dQ1]DB error: ").isEmpty()
                 && log.messages(core::LogError).filter("[dQ2]DB error: ").isEmpty());
    EXPECT_EQ(SQLiteHelper::describeTable("dup", db),
              (SQLiteHelper::TableDescription{{"primKey", "INTEGER"}, {"name", "TEXT"}}));
    EXPECT_EQ(SQLiteHelper::loadData({}, "dup", db).size(), 2);
    // The older backup must survive as well, so replacing it has to be undone together with the
    // rest of the migration.
    EXPECT_EQ(SQLiteHelper::describeTable("dup_old", db), (SQLiteHelper::TableDescription{{"kept", "TEXT"}}));
}

TEST_F(SQLiteHelperSchemaTest, FreshTableIsCreatedWithoutErrors)
{
    testing_support::LogCapture log;
    // A table that does not exist yet is simply created: nothing is copied, no backup appears, and
    // its absence is not logged as an error.
    EXPECT_TRUE(SQLiteHelper::ensureCompatibility(kV1, "fresh", db, "fresh_old"));
    EXPECT_TRUE(log.messages(core::LogError).isEmpty()) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(SQLiteHelper::describeTable("fresh_old", db).isEmpty());
}

TEST_F(SQLiteHelperSchemaTest, ColumnSpecs)
{
    const SQLiteHelper::TableDescription descr{{"name", "TEXT"}, {"n", "INTEGER"}};
    struct Case {
        const char* spec;
        QString column;
        bool unique;
    };
    // A leading ! asks for a unique index, then - means descending, while + or no sign means
    // ascending. An unknown or empty column name gives an empty text and leaves unique false, even
    // after a !.
    const QList<Case> cases{
        {"!-name", "`name` DESC", true},
        {"-name", "`name` DESC", false},
        {"+n", "`n` ASC", false},
        {"n", "`n` ASC", false},
        {"!n", "`n` ASC", true},
        {"-missing", "", false},
        {"!", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a true from the case before cannot carry over.
        bool unique = false;
        EXPECT_EQ(SQLiteHelper::singleIndexFrom(c.spec, descr, &unique), c.column) << c.spec;
        EXPECT_EQ(unique, c.unique) << c.spec;
    }
}

TEST_F(SQLiteHelperSchemaTest, UniqueDescendingIndexFromDescription)
{
    createV1WithRows("ix");
    testing_support::LogCapture log;
    // A string describes an index on one column and a list one on several, in the given order. The
    // unknown column logs one error and does not keep the other two from being created.
    SQLiteHelper::ensureIndices({"!-name", QVariantList{"size", "-name"}, "missing"}, "ix", db);
    const QStringList indices = sqlOf("index", "ix");
    ASSERT_EQ(indices.size(), 2) << indices.join('\n').toStdString();
    EXPECT_EQ(indices.filter("CREATE UNIQUE INDEX").size(), 1);
    // The opening bracket matters: in the two-column index `name` follows a comma, so only the
    // single-column one matches.
    EXPECT_EQ(indices.filter("(`name` DESC)").size(), 1);
    EXPECT_EQ(indices.filter("(`size` ASC,`name` DESC)").size(), 1);
    EXPECT_EQ(log.count("Empty query -> Looks like error in indeice definition", core::LogError), 1);
    EXPECT_EQ(SQLiteHelper::storeData({{"name", "first"}}, "ix", db), -1); // the unique index holds

    // Ensuring again adds nothing; another table on the same column gets its own index.
    SQLiteHelper::ensureIndices({"!-name"}, "ix", db);
    // Index names are shared by the whole database in SQLite, so two tables with the same column
    // need different names, while repeating the call for one table must find the existing index.
    EXPECT_EQ(sqlOf("index", "ix").size(), 2);
    createV1WithRows("iy");
    SQLiteHelper::ensureIndices({"!-name"}, "iy", db);
    EXPECT_EQ(sqlOf("index", "iy").size(), 1);
    // A map is neither a string nor a list, so it is refused as a programming error instead of
    // being logged and skipped.
    EXPECT_THROW(SQLiteHelper::ensureIndices({QVariantMap{}}, "ix", db), core::ProgrammingError);
}

TEST_F(SQLiteHelperSchemaTest, IndicesComeBackAfterAMigration)
{
    createV1WithRows("mi");
    SQLiteHelper::ensureIndices({"!-name"}, "mi", db);
    ASSERT_TRUE(SQLiteHelper::ensureCompatibility(
        {{"#primKey", "i"}, {"name", "NSString"}, {"size", "i"}, {"more", "i"}}, "mi", db, "mi_old"));
    // The index has to be requested again once the table was rebuilt. SQLite keeps an index with
    // its table through a rename, so the last check makes sure none is left on the backup.
    SQLiteHelper::ensureIndices({"!-name"}, "mi", db);
    EXPECT_EQ(sqlOf("index", "mi").size(), 1);
    EXPECT_TRUE(sqlOf("index", "mi_old").isEmpty());
}

} // namespace

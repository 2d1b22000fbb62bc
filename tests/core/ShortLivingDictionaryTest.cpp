/*
 * Checks a dictionary that keeps its entries in memory for a limited time, then writes them to a
 * property list file and reads them back on the next access. The purge depends on a running event
 * loop, so the tests wait by processing events.
 */
#include "core/ShortLivingDictionary.h"
#include "core/ProgrammingError.h"
#include "platform/PropertyList.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using core::ShortLivingDictionary;

namespace {

// Runs the event loop until the dictionary is purged, at most `limitMs`.
bool waitForPurge(ShortLivingDictionary& d, int limitMs)
{
    // Polling works only because isInMemory does not count as an access; otherwise each look would
    // put the purge off.
    return QTest::qWaitFor([&] { return !d.isInMemory(); }, limitMs);
}

TEST(ShortLivingDictionaryTest, PurgedToDiskAfterItsTimeToLiveAndReadBack)
{
    ShortLivingDictionary d("purge.plist", 0.2);
    // Removes what an earlier run may have left, as the first access would read it in.
    QFile::remove(d.storagePath());
    EXPECT_EQ(d.count(), 0); // no file yet: empty
    d.setObject("tx-1", "first");
    d.setObject(QVariantList{1, 2}, "list");
    ASSERT_TRUE(waitForPurge(d, 5000));
    EXPECT_TRUE(d.storagePath().endsWith("/Library/Caches/storage/purge.plist"));
    EXPECT_EQ(platform::PropertyList::read(d.storagePath()).toMap().value("first"), "tx-1");

    testing_support::LogCapture log;
    EXPECT_EQ(d.objectForKey("first"), "tx-1");
    EXPECT_TRUE(d.isInMemory());
    EXPECT_EQ(d.objectForKey("list").toList().size(), 2);
    EXPECT_TRUE(log.contains("Restoring ShortLivingDictionaty from file " + d.storagePath(), core::LogVerbose));
    // Changes a dictionary that was read back, so the next purge must replace the older file.
    d.removeObjectForKey("first");
    ASSERT_TRUE(waitForPurge(d, 5000));
    EXPECT_FALSE(platform::PropertyList::read(d.storagePath()).toMap().contains("first"));
}

TEST(ShortLivingDictionaryTest, EveryAccessRestartsTheTimeToLive)
{
    ShortLivingDictionary d("restart.plist", 1.5);
    d.setObject(1, "a");
    QTest::qWait(900);
    EXPECT_EQ(d.objectForKey("a"), 1);
    // The read at about 0.9 s moves the deadline from 1.5 s to 2.4 s, and this wait ends near 1.8
    // s.
    QTest::qWait(900); // past the first deadline, before the second
    EXPECT_TRUE(d.isInMemory());
    EXPECT_TRUE(waitForPurge(d, 5000));
}

TEST(ShortLivingDictionaryTest, DestructionWritesTheContents)
{
    QString path;
    {
        // A minute is far longer than the test, so only the destructor can have written the file.
        ShortLivingDictionary d("destroy.plist", 60);
        path = d.storagePath();
        d.removeAllObjects();
        d.setObject(42, "answer");
        EXPECT_EQ(d.description(),
                  "[ShortLivingDictionary TTL:60.000000, storageFile:{library}/destroy.plist objects:{answer = 42}]")
            << d.description().toStdString();
    }
    EXPECT_EQ(platform::PropertyList::read(path).toMap().value("answer").toInt(), 42);
    EXPECT_THROW(ShortLivingDictionary("", 1), core::ProgrammingError);
}

} // namespace

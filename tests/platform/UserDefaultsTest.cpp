/*
 * Checks preferences kept in a property-list file: values are set through one object and read back
 * through a second one on the same path, so what is compared has really been on disk. A change is
 * written at once unless a DeferredSave scope is open, and announced by a signal only when the
 * value differs.
 */
#include "platform/UserDefaults.h"

#include "support/QtPrinters.h"
#include <QFile>
#include <QObject>
#include <QPoint>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::UserDefaults;

TEST(UserDefaults, TypedValuesSurviveAReload)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Preferences/test.plist");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        UserDefaults d(path);
        EXPECT_TRUE(d.setObject("s", "text"));
        // Needs more than 32 bits, so a value narrowed to int on the way would show.
        EXPECT_TRUE(d.setObject("i", qint64(1) << 40));
        EXPECT_TRUE(d.setObject("r", 2.5));
        EXPECT_TRUE(d.setObject("b", true));
        // The length is given because the leading zero byte would otherwise end the text and leave
        // an empty array.
        EXPECT_TRUE(d.setObject("d", QByteArray("\x00\x01", 2)));
        EXPECT_TRUE(d.setObject("t", when));
        EXPECT_TRUE(d.setObject("a", QVariantList{1, "x"}));
        EXPECT_TRUE(d.setObject("m", QVariantMap{{"k", QVariantMap{{"n", 1}}}}));
        // A point has no property-list form: the call reports false and the key stays absent after
        // the reload.
        EXPECT_FALSE(d.setObject("bad", QVariant::fromValue(QPoint(1, 2))));
    }
    UserDefaults d(path);
    EXPECT_EQ(d.string("s"), "text");
    EXPECT_EQ(d.integer("i"), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(d.number("r"), 2.5);
    EXPECT_TRUE(d.boolValue("b"));
    EXPECT_EQ(d.data("d"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(d.date("t"), when);
    EXPECT_EQ(d.array("a"), (QVariantList{1, "x"}));
    EXPECT_EQ(d.dictionary("m").value("k").toMap().value("n"), QVariant(1));
    EXPECT_FALSE(d.object("bad").isValid());
    // Asking for a string under a key that holds a number gives a null string, not the digits.
    EXPECT_TRUE(d.string("i").isNull());
}

TEST(UserDefaults, ChangesAreAnnouncedOncePerRealChange)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath("p.plist"));
    QStringList seen;
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) { seen << key; });
    d.setObject("a", 1);
    d.setObject("a", 1);
    d.setObject("b", "x");
    d.removeObject("a");
    d.removeObject("a");
    d.update("b", [](const QVariant& old) { return QVariant(old.toString() + "y"); });
    // Setting 1 again and removing the absent key are silent. What remains is a set, b set, a
    // removed and b updated.
    EXPECT_EQ(seen, (QStringList{"a", "b", "a", "b"}));
    EXPECT_EQ(d.string("b"), "xy");
}

TEST(UserDefaults, AnUnreadableFileStartsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.plist");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside the dictionary, so not even the key before the break is taken
    // over.
    f.write("<plist><dict><key>a</key>");
    f.close();
    UserDefaults d(path);
    EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(d.setObject("a", 1));
    EXPECT_EQ(UserDefaults(path).integer("a"), 1);
}

TEST(UserDefaults, ADeferredSaveScopeWritesTheFileOnceAtItsEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("batch.plist");
    UserDefaults d(path);
    {
        UserDefaults::DeferredSave outer(d);
        for (int i = 0; i < 20; ++i)
            d.setObject(QStringLiteral("k%1").arg(i), i);
        {
            // The end of a nested scope must not write; only the outermost one does, hence the
            // count of 0 after it.
            UserDefaults::DeferredSave inner(d);
            d.removeObject("k0");
        }
        EXPECT_EQ(d.saveCount(), 0);
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(d.saveCount(), 1);
    UserDefaults reread(path);
    // Twenty keys were set and k0 was removed again.
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 19);
    EXPECT_EQ(reread.integer("k19"), 19);

    {
        // A scope without a change leaves the file alone, so the count stays at 1.
        UserDefaults::DeferredSave nothingChanged(d);
    }
    EXPECT_EQ(d.saveCount(), 1);
    d.setObject("after", true); // outside a scope: saved at once again
    EXPECT_EQ(d.saveCount(), 2);
}

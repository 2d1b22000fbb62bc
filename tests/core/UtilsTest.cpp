/*
 * Checks key-path access to the user defaults, deep comparison and copying of variants, dictionary
 * merging and typed reads, and the list of weak members. The key-path tests work on the
 * process-wide defaults store and so guard their keys with DefaultsKeys; the other tests use local
 * values only. Nested expectations are built with map(), which keeps a whole dictionary tree in
 * one expression.
 */
#include "core/Utils.h"
#include "core/Collections.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "core/WeakList.h"
#include "platform/UserDefaults.h"

#include "support/QtPrinters.h"
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using core::Collections;
using core::Utils;

namespace {
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [k, v] : entries)
        m.insert(k, v);
    return m;
}

// Clears its keys when created, in case an earlier run left values behind, and again when
// destroyed. The destructor also runs when a failed ASSERT leaves the test early. List the
// top-level keys here, not dotted paths, since removal goes straight to the defaults store.
struct DefaultsKeys {
    explicit DefaultsKeys(QStringList k)
        : keys(std::move(k))
    {
        clear();
    }
    ~DefaultsKeys() { clear(); }
    void clear()
    {
        for (const QString& k : keys)
            platform::UserDefaults::standard().removeObject(k);
    }
    QStringList keys;
};
} // namespace

TEST(Utils, KeyPathWritesRebuildTheTopLevelEntryAndKeepSiblings)
{
    DefaultsKeys keys({"kp", "kpPlain"});
    // The first segment, "kp", is the key in the defaults; the remaining ones are levels of nested
    // dictionaries, created when absent. The stored value is thus {"b": {"c": 1}}.
    Utils::setObjectFromUserDefaultsForPath("kp.b.c", 1);
    EXPECT_EQ(platform::UserDefaults::standard().object("kp"), QVariant(map({{"b", map({{"c", 1}})}})));
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.b.c"), QVariant(1));
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.b"), QVariant(map({{"c", 1}})));

    // The write replaces the whole "kp" entry in the store, so the old content must be carried
    // over or "kp.b.c" would be lost.
    Utils::setObjectFromUserDefaultsForPath("kp.x", 2);
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.b.c"), QVariant(1));
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.x"), QVariant(2));

    Utils::setObjectFromUserDefaultsForPath("kp.b.d", "text");
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.b"), QVariant(map({{"c", 1}, {"d", "text"}})));

    Utils::removeObjectFromUserDefaultsForPath("kp.b.c");
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp"), QVariant(map({{"b", map({{"d", "text"}})}, {"x", 2}})));
    Utils::removeObjectFromUserDefaultsForPath("kp.none.deeper");
    // Removing below a level that does not exist leaves an empty dictionary at "kp.none", not an
    // invalid value.
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kp.none"), QVariant(QVariantMap()));

    Utils::setObjectFromUserDefaultsForPath("kpPlain", "plain");
    EXPECT_EQ(Utils::objectFromUserDefaultsForPath("kpPlain"), QVariant("plain"));
    // A path that leads through a plain value such as a text or a number reads as invalid, just
    // like an empty path.
    EXPECT_FALSE(Utils::objectFromUserDefaultsForPath("kpPlain.deeper").isValid());
    EXPECT_FALSE(Utils::objectFromUserDefaultsForPath("kp.x.y").isValid());
    EXPECT_FALSE(Utils::objectFromUserDefaultsForPath(QString()).isValid());
    // A path of one segment removes the defaults key itself.
    Utils::removeObjectFromUserDefaultsForPath("kpPlain");
    EXPECT_FALSE(platform::UserDefaults::standard().object("kpPlain").isValid());
}

TEST(Utils, KeyPathWriteReplacesATextLevel)
{
    DefaultsKeys keys({"kpText"});
    platform::UserDefaults::standard().setObject("kpText", "a text");
    // A text cannot hold the key "b", so the write discards it and puts a dictionary in its place.
    Utils::setObjectFromUserDefaultsForPath("kpText.b", 5);
    EXPECT_EQ(platform::UserDefaults::standard().object("kpText"), QVariant(map({{"b", 5}})));
}

// Each write reads the "kpRace" dictionary, changes it and stores it back. If two such cycles
// could interleave, the later store would drop the other's key, so the 4 x 25 keys must all be
// found afterwards.
TEST(Utils, ConcurrentKeyPathWritersUnderOneHeadLoseNothing)
{
    DefaultsKeys keys({"kpRace"});
    constexpr int writers = 4;
    constexpr int perWriter = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < perWriter; ++i)
                Utils::setObjectFromUserDefaultsForPath(QStringLiteral("kpRace.w%1.k%2").arg(w).arg(i), i);
        });
    // All writers must have finished before the result is read, and a std::thread destroyed while
    // still joinable ends the program.
    for (auto& t : threads)
        t.join();
    const QVariantMap all = platform::UserDefaults::standard().dictionary("kpRace");
    ASSERT_EQ(all.size(), writers);
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(all.value(QStringLiteral("w%1").arg(w)).toMap().size(), perWriter);
}

TEST(Utils, DeepEqual)
{
    struct Case {
        QVariant a;
        QVariant b;
        bool equal;
    };
    // List order counts and a missing key on either side makes dictionaries differ, but numbers
    // compare by value: qint64 1 equals int 1.
    const Case cases[] = {
        {map({{"k", QVariantList{1, 2}}}), map({{"k", QVariantList{1, 2}}}), true},
        {QVariantList{1, 2}, QVariantList{2, 1}, false},
        {map({{"k", 1}}), QVariantList{1}, false},
        {map({{"k", map({{"x", "y"}})}}), map({{"k", map({{"x", "z"}})}}), false},
        {map({{"a", 1}}), map({{"a", 1}, {"b", 2}}), false},
        {map({{"a", 1}}), map({{"b", 1}}), false},
        {QVariantList{map({{"a", qint64(1)}})}, QVariantList{map({{"a", 1}})}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::deepEqual(c.a, c.b), c.equal);
    // Two plain values are refused with an exception even when equal; the outer arguments must be
    // containers.
    EXPECT_THROW(Utils::deepEqual(1, 1), core::ProgrammingError);
}

TEST(Utils, DeepCopyGivesNewSharedDictionaries)
{
    // The dictionary is held by pointer inside the variant, so a shallow copy would still share it
    // with the original.
    auto inner = std::make_shared<QVariantMap>(map({{"x", 1}}));
    const QVariant original = map({{"shared", core::ref(inner)}, {"list", QVariantList{1, map({{"y", 2}})}}});
    const QVariant copy = Utils::deepCopy(original);
    const auto copiedInner = core::sharedDictOf(copy.toMap().value("shared"));
    ASSERT_TRUE(copiedInner);
    EXPECT_NE(copiedInner.get(), inner.get());
    EXPECT_EQ(*copiedInner, *inner);
    // Changing the original after the copy proves the separation: the copy must keep 1 while the
    // original now holds 2.
    inner->insert("x", 2);
    EXPECT_EQ(copiedInner->value("x"), QVariant(1));
    EXPECT_EQ(copy.toMap().value("list"), original.toMap().value("list"));
}

TEST(Collections, DeepMergeAppendsArraysAndMergesDictionaries)
{
    QVariantMap receiver = map({{"a", map({{"x", 1}})}, {"l", QVariantList{1, 2}}, {"s", "old"}});
    Collections::deepMutableAddEntriesFromDictionary(
        receiver, map({{"a", map({{"y", 2}})}, {"l", QVariantList{3}}, {"s", "new"}, {"n", 4}}));
    // Each kind of value merges its own way: "a" gains "y" beside "x", "l" is extended to 1, 2, 3,
    // the text "s" is overwritten and the unknown "n" is added.
    EXPECT_EQ(receiver, map({{"a", map({{"x", 1}, {"y", 2}})}, {"l", QVariantList{1, 2, 3}}, {"s", "new"}, {"n", 4}}));

    QVariantMap filled = map({{"a", 1}});
    // The opposite policy to the merge above: an existing key keeps its value, so "a" stays 1 and
    // only "b" comes in.
    Collections::addNonExistingsKeysFrom(filled, map({{"a", 2}, {"b", 3}}));
    EXPECT_EQ(filled, map({{"a", 1}, {"b", 3}}));
}

TEST(Collections, TypedReads)
{
    const QVariantMap d = map({{"digits", "42"},
                               {"signed", " -7x"},
                               {"num", 3.9},
                               {"yes", "YES"},
                               {"no", "no"},
                               {"zero", "0"},
                               {"true", true},
                               {"text", "t"},
                               {"list", QVariantList{1}}});
    // Integer reads take leading digits and stop at the first other character, so " -7x" gives -7,
    // and 3.9 is cut to 3. Boolean reads judge the text themselves: "YES" is true although its
    // integer is 0. Missing keys and lists give 0 and false.
    const std::tuple<QString, qint64, bool> cases[] = {
        {"digits", 42, true}, {"signed", -7, true}, {"num", 3, true},      {"yes", 0, true},   {"no", 0, false},
        {"zero", 0, false},   {"true", 1, true},    {"missing", 0, false}, {"list", 0, false},
    };
    for (const auto& [key, integer, boolean] : cases) {
        EXPECT_EQ(Collections::integerForKey(d, key), integer) << key.toStdString();
        EXPECT_EQ(Collections::boolForKey(d, key), boolean) << key.toStdString();
    }
    EXPECT_EQ(Collections::stringForKey(d, "digits"), "42");
    // A number is not converted to text; only a stored string is returned.
    EXPECT_TRUE(Collections::stringForKey(d, "num").isNull());
}

TEST(WeakList, HoldsMembersWithoutOwningThem)
{
    core::WeakList<int> list;
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    EXPECT_TRUE(list.add(a));
    EXPECT_FALSE(list.add(a));
    EXPECT_TRUE(list.add(b));
    // The count stays 1 after joining the list, which shows that the list holds no owning
    // reference.
    EXPECT_EQ(a.use_count(), 1);
    b.reset();
    // Resetting the last owner of the second member is enough for it to drop out of the size, with
    // no call to remove().
    EXPECT_EQ(list.size(), 1u);
    list.remove(a);
    EXPECT_EQ(list.size(), 0u);
}

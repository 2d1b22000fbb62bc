/*
 * Checks how the plist-backed store keeps ordinary values and secrets in two files, and how dotted
 * key paths are written into a store. The first test writes through one store, lets it go out of
 * scope and reads the same files back through a second one, so what it sees has been on disk. The
 * second works in memory: a table of path writes runs in order on one store, then one map is
 * merged into another.
 */
#include "settings/DefaultsKeyPath.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/UserDefaultsStore.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace settings;

TEST(DefaultsStore, UserDefaultsStoreKeepsValuesAndSecretsApart)
{
    QTemporaryDir home;
    const QString plist = home.path() + "/Preferences/app.plist";
    const QString keychain = home.path() + "/Keychain/keychain.plist";
    {
        UserDefaultsStore store(plist, keychain);
        store.setValue("a", QVariantMap{{"b", 1.5}, {"list", QVariantList{"x", true}}});
        store.setValue("gone", "x");
        store.remove("gone");
        EXPECT_TRUE(store.setSecret("../odd/name", "pw"));
        EXPECT_TRUE(store.synchronize());
    }
    UserDefaultsStore reopened(plist, keychain);
    EXPECT_EQ(reopened.allKeys(), QStringList({"a"}));
    EXPECT_EQ(keypath::valueIn(reopened, "a.list"), QVariant(QVariantList{"x", true}));
    EXPECT_EQ(reopened.secret("../odd/name"), QVariant("pw"));
    // The secret's name would lead to home/odd if it were used as a path below the Keychain
    // folder, so nothing may appear there.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/odd"));
    QFile file(plist);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw<"));
    reopened.removeSecret("../odd/name");
    EXPECT_FALSE(reopened.secret("../odd/name").isValid());
}

TEST(DefaultsStore, KeyPathWritesCopyTheTopDictionaryAndMergeDeeply)
{
    MemoryDefaultsStore store;
    store.setValue("text", "t");
    const struct {
        const char* path;
        QVariant value;
        bool written;
    } writes[] = {{"a.b.c", 1, true},  {"a.b.d", 2, true}, {"a.e", 3, true},           {"text.x", 4, false},
                  {"a.e.f", 5, false}, {"top", 6, true},   {"a.b.d", QVariant(), true}};
    // "text.x" and "a.e.f" are refused because they would have to descend into a scalar. The last
    // write passes an invalid value, which removes a.b.d and leaves c alone in b.
    for (const auto& w : writes)
        EXPECT_EQ(keypath::setValueIn(store, w.path, w.value), w.written) << w.path;
    EXPECT_EQ(store.value("a"), QVariant(QVariantMap{{"b", QVariantMap{{"c", 1}}}, {"e", 3}}));
    EXPECT_EQ(store.value("text"), QVariant("t"));
    EXPECT_EQ(store.value("top"), QVariant(6));

    QVariantMap target{{"d", QVariantMap{{"list", QVariantList{1}}, {"s", 1}, {"keep", true}}}, {"x", 1}};
    // Lists are joined, {1} and {2} to {1, 2}; s is replaced, keep survives because the source
    // lacks it, and a map may replace the scalar x.
    keypath::deepMerge(target, {{"d", QVariantMap{{"list", QVariantList{2}}, {"s", 2}}}, {"x", QVariantMap{}}});
    EXPECT_EQ(target,
              (QVariantMap{{"d", QVariantMap{{"list", QVariantList{1, 2}}, {"s", 2}, {"keep", true}}},
                           {"x", QVariantMap{}}}));
}

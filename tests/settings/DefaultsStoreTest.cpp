#include "settings/DefaultsKeyPath.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/PlistDefaultsStore.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace settings;

TEST(DefaultsStore, PlistStoreKeepsValuesAndSecretsApart)
{
    QTemporaryDir home;
    const QString plist = home.path() + "/Preferences/app.plist";
    {
        PlistDefaultsStore store(plist, home.path() + "/Secrets");
        store.setValue("a", QVariantMap{{"b", 1.5}, {"list", QVariantList{"x", true}}});
        store.setValue("gone", "x");
        store.remove("gone");
        EXPECT_TRUE(store.setSecret("../odd/name", "pw"));
        EXPECT_TRUE(store.synchronize());
        store.setValue("unsaved", "kept by the destructor");
    }
    PlistDefaultsStore reopened(plist, home.path() + "/Secrets");
    EXPECT_EQ(reopened.allKeys(), QStringList({"a", "unsaved"}));
    EXPECT_EQ(keypath::valueIn(reopened, "a.list"), QVariant(QVariantList{"x", true}));
    EXPECT_EQ(reopened.secret("../odd/name"), QVariant("pw"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/odd"));
    reopened.removeSecret("../odd/name");
    EXPECT_FALSE(reopened.secret("../odd/name").isValid());
}

TEST(DefaultsStore, UnreadablePlistIsMovedAsideAndTheStoreStartsEmpty)
{
    QTemporaryDir home;
    const QString plist = home.path() + "/app.plist";
    QFile file(plist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>a</key></dict>");
    file.close();
    testing_support::LogCapture log;
    PlistDefaultsStore store(plist, home.path() + "/Secrets");
    EXPECT_TRUE(store.allKeys().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(plist + ".unreadable"));
    EXPECT_EQ(log.messages(core::LogError).size(), 1);
}

TEST(DefaultsStore, KeyPathWritesCopyTheTopDictionaryAndMergeDeeply)
{
    MemoryDefaultsStore store;
    store.setValue("text", "t");
    const struct {
        const char* path;
        QVariant value;
        bool written;
    } writes[] = {{"a.b.c", 1, true}, {"a.b.d", 2, true}, {"a.e", 3, true}, {"text.x", 4, false},
                  {"a.e.f", 5, false}, {"top", 6, true}, {"a.b.d", QVariant(), true}};
    for (const auto& w : writes)
        EXPECT_EQ(keypath::setValueIn(store, w.path, w.value), w.written) << w.path;
    EXPECT_EQ(store.value("a"), QVariant(QVariantMap{{"b", QVariantMap{{"c", 1}}}, {"e", 3}}));
    EXPECT_EQ(store.value("text"), QVariant("t"));
    EXPECT_EQ(store.value("top"), QVariant(6));

    QVariantMap target{{"d", QVariantMap{{"list", QVariantList{1}}, {"s", 1}, {"keep", true}}}, {"x", 1}};
    keypath::deepMerge(target, {{"d", QVariantMap{{"list", QVariantList{2}}, {"s", 2}}}, {"x", QVariantMap{}}});
    EXPECT_EQ(target, (QVariantMap{{"d", QVariantMap{{"list", QVariantList{1, 2}}, {"s", 2}, {"keep", true}}},
                                   {"x", QVariantMap{}}}));
}

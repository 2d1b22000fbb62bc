/*
 * Damages a store file in several ways and checks that both kinds of store move it aside with its
 * bytes intact before writing a new one. The listener for such moves is shared by the whole
 * process, and moves made while none is set are held for the next one. Each test therefore first
 * flushes what earlier tests left, then sets its own listener, and removes it at the end.
 */
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using platform::PropertyList;

namespace {

// Files other tests of this process set aside before: told to nobody and forgotten.
void forgetEarlierSetAsides()
{
    // Setting a listener delivers the moves held so far, so this empty one uses them up. Clearing
    // it afterwards lets later moves be held again.
    PropertyList::setSetAsideListener([](const QString&, const QString&, const QString&) {});
    PropertyList::setSetAsideListener(nullptr);
}

// One kind of store under test; the same damages are run against each.
struct StoreCase {
    const char* name;
    // Opens the store at the path, reads it, then writes to it.
    std::function<void(const QString& path)> use;
};

// GoogleTest finds this by its name and prints the case as its short name, not as raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class DamagedStore : public ::testing::TestWithParam<StoreCase> {
protected:
    // The listener refers to variables of the test body, so it must not stay set once the body has
    // ended.
    void TearDown() override { PropertyList::setSetAsideListener(nullptr); }
};

TEST_P(DamagedStore, IsKeptAsideWithItsBytesAndNeverOverwritten)
{
    // The second entry states its length of 10 because it begins with a zero byte, where a plain
    // string would end. The third is a well-formed list, but its root is an array and a store
    // needs a dictionary.
    struct {
        const char* what;
        QByteArray bytes;
    } damages[] = {
        {"cut short", "<plist><dict><key>a</key>"},
        {"not xml", QByteArray("\x00\xff garbage", 10)},
        {"no dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("store.plist");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damage.bytes);
        file.close();
        // Must come before the new listener is set, or moves from other tests would land in told.
        forgetEarlierSetAsides();
        QStringList told;
        PropertyList::setSetAsideListener(
            [&](const QString& original, const QString& aside, const QString&) { told << original << aside; });

        GetParam().use(path);

        const QStringList kept = QDir(dir.path()).entryList({"store.plist.corrupt-*"});
        ASSERT_EQ(kept.size(), 1);
        // The suffix is eight digits, a hyphen and six digits, with nothing after them.
        EXPECT_TRUE(QRegularExpression(R"(^store\.plist\.corrupt-\d{8}-\d{6}$)").match(kept.first()).hasMatch())
            << kept.first().toStdString();
        QFile aside(dir.filePath(kept.first()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damage.bytes);
        // Exactly one pair: the move is told once, although the store is both read and written.
        EXPECT_EQ(told, (QStringList{path, dir.filePath(kept.first())}));
        // The store's own write made a new, readable file.
        EXPECT_TRUE(PropertyList::readStore(path).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore,
                         ::testing::Values(StoreCase{"userDefaults",
                                                     [](const QString& path) {
                                                         platform::UserDefaults defaults(path);
                                                         // A damaged store reads as empty, and the write
                                                         // after it must still succeed.
                                                         EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
                                                         EXPECT_TRUE(defaults.setObject("k", 1));
                                                     }},
                                           StoreCase{"keychain",
                                                     [](const QString& path) {
                                                         platform::Keychain keychain(path);
                                                         // The keychain likewise finds no item in the damaged
                                                         // file, then stores one in a new file.
                                                         EXPECT_FALSE(keychain.genericPassword("s", "a"));
                                                         EXPECT_TRUE(keychain.setGenericPassword("s", "a", "v"));
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(PropertyListStore, SetAsideFilesAreToldToALaterListener)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("early.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist>");
    file.close();
    forgetEarlierSetAsides();
    QString error;
    // The result holds an empty map rather than no value, so a store can go on working, while
    // error still says what was wrong.
    EXPECT_EQ(PropertyList::readStore(path, &error), QVariantMap());
    EXPECT_FALSE(error.isEmpty());
    QStringList told;
    // The file was moved before this listener existed, so told is filled during this very call.
    PropertyList::setSetAsideListener(
        [&](const QString& original, const QString&, const QString&) { told << original; });
    EXPECT_EQ(told, QStringList{path});
    PropertyList::setSetAsideListener(nullptr);
}

TEST(PropertyListStore, AMissingFileIsAnEmptyStore)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_EQ(PropertyList::readStore(dir.filePath("none.plist"), &error), QVariantMap());
    // A missing file is the normal first start: no error is given, and reading leaves no file
    // behind.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

/*
 * Exercises the file store of accounts on its own, with no manager above it: the tests write,
 * damage and read the account, enabled-list and default files in a folder the fixture has just
 * emptied, and check them both through the serializer and as raw bytes. Writing splits an account,
 * with the password going to a keychain item and the rest to JSON, and reading joins the two
 * again. A write that fails returns false and leaves its reason in lastError(), so the tests read
 * that right after the call.
 */
#include "AccountsFixture.h"
#include "platform/DataNotices.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

using accounts::FileMembersSerializer;

namespace {

class FileMembersSerializerTest : public AccountsFixture {
protected:
    // Built before SetUp() runs, and SetUp() then deletes the folder. The serializer therefore has
    // to create the folder when it writes and can't count on one seen at construction.
    FileMembersSerializer files{QStringLiteral("accounts")};
};

// Text that does not parse gives an empty object, so a damaged file shows up as missing keys.
QJsonObject objectOf(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

TEST_F(FileMembersSerializerTest, AnAccountFileHoldsEverythingButThePassword)
{
    auto record = member(12, "alice", "pw-12");
    ASSERT_TRUE(files.serializeAccount(*record));

    const QByteArray text = fileText("12.account");
    // The absence of spaces shows that the JSON is written compactly. That works as a check only
    // because no value of this record has a space in it.
    EXPECT_FALSE(text.contains(' ')) << text.toStdString();
    const QJsonObject object = objectOf(text);
    // QJsonObject returns its keys sorted, capitals first, so the expected list follows that order
    // and not the order of writing.
    QStringList keys = object.keys();
    EXPECT_EQ(
        keys,
        QStringList({"RFC5626InstanceId", "RFC5626RegId", "server", "uid", "useRFC5626", "useStunServer", "username"}));
    EXPECT_EQ(object.value("uid").toInt(), 12);
    EXPECT_FALSE(text.contains("pw-12"));

    auto back = files.unserializeAccount(12);
    ASSERT_TRUE(back);
    // The record's dictionary includes the password, so equality here also proves that the
    // keychain part was merged back in.
    EXPECT_EQ(back->dictionary(), record->dictionary());
    EXPECT_EQ(back->password(), QString("pw-12"));
}

TEST_F(FileMembersSerializerTest, AnOlderFileWithItsPasswordIsReadWithItAndMovedOnTheNextWrite)
{
    // The keychain file was removed in SetUp(), so the password can come only from this text.
    writeFile("4.account", R"({"uid":4,"username":"bob","server":"s","password":"old-pw"})");
    auto back = files.unserializeAccount(4);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password(), QString("old-pw"));

    // Reading alone moves nothing. The write takes the password out of the file, and the read
    // after it must then find it in the keychain.
    ASSERT_TRUE(files.serializeAccount(*back));
    EXPECT_FALSE(fileText("4.account").contains("old-pw"));
    EXPECT_EQ(files.unserializeAccount(4)->password(), QString("old-pw"));
}

TEST_F(FileMembersSerializerTest, TheUidComesFromTheFileName)
{
    // The name says 12 and the content says 5. The name wins, in uid() as well as in the stored
    // value.
    writeFile("12.account", R"({"uid":5,"username":"bob","server":"s"})");
    auto back = files.unserializeAccount(12);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid(), 12);
    EXPECT_EQ(back->valueForKey("uid").toInt(), 12);
    EXPECT_EQ(back->password(), QString(""));
}

TEST_F(FileMembersSerializerTest, DamagedFilesYieldNoAccount)
{
    testing_support::LogCapture log;
    // In turn: no JSON at all, JSON that is not an object, an object without a server, and a
    // server that is a number instead of text.
    const char* texts[] = {"not json", "[1,2]", R"({"username":"bob"})", R"({"username":"bob","server":3})"};
    for (const char* text : texts) {
        writeFile("6.account", text);
        EXPECT_FALSE(files.unserializeAccount(6)) << text;
    }
    // A file that does not exist gives the same null result as a damaged one.
    EXPECT_FALSE(files.unserializeAccount(77));
}

TEST_F(FileMembersSerializerTest, OnlyAccountFilesOfTheFolderAreRead)
{
    writeFile("1.account", R"({"username":"a","server":"s"})");
    writeFile("2.account.bak", R"({"username":"b","server":"s"})");
    // These two share the suffix of the account files and must be left out by name. The final
    // count of 3 would be 5 if they were taken for accounts.
    writeFile("enabled.account", "[1]");
    writeFile("default.account", "[1]");
    writeFile("notes.txt", R"({"username":"c","server":"s"})");
    writeFile("x.account", R"({"username":"d","server":"s"})");
    const auto all = files.unserializeAccounts();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->uid(), 1);

    // The name x.account gives uid 0, which yielded nothing above while there was no 0.account.
    // Now both names lead to uid 0, so the total is 1 + 2 = 3.
    writeFile("0.account", R"({"username":"zero","server":"s"})");
    EXPECT_EQ(files.unserializeAccounts().size(), 3); // 0.account, and x.account read as uid 0
}

TEST_F(FileMembersSerializerTest, EnabledListAndDefault)
{
    testing_support::LogCapture log;
    // Before anything is stored, the enabled list is empty and the default is 0, which stands for
    // no default.
    EXPECT_TRUE(files.unserializeEnabledUIDs().isEmpty());
    EXPECT_EQ(files.unserializeDefaultAccountUID(), 0);
    const QStringList lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& m) { return m.startsWith("unserializeDefaultAccountUID "); }));

    ASSERT_TRUE(files.serializeEnabledUIDs({3, 1}));
    ASSERT_TRUE(files.serializeDefaultAccountUID(3));
    // The list keeps the caller's order, 3 before 1, and the single default uid is stored as a
    // list of one.
    EXPECT_EQ(fileText("enabled.account"), QByteArray("[3,1]"));
    EXPECT_EQ(fileText("default.account"), QByteArray("[3]"));
    EXPECT_EQ(files.unserializeEnabledUIDs(), QList<int>({3, 1}));
    EXPECT_EQ(files.unserializeDefaultAccountUID(), 3);

    for (const char* text : {"", "[]", "{}", "garbage"}) {
        writeFile("default.account", text);
        EXPECT_EQ(files.unserializeDefaultAccountUID(), 0) << text;
    }
}

TEST_F(FileMembersSerializerTest, FailedWritesAreLoggedAndReported)
{
    testing_support::LogCapture log;
    auto record = member(3, "alice");
    // A folder where the file belongs makes every replacement fail, even for root.
    QDir().mkpath(folder() + "/3.account/x");
    QDir().mkpath(folder() + "/enabled.account/x");
    QDir().mkpath(folder() + "/default.account/x");

    EXPECT_FALSE(files.serializeAccount(*record));
    // The comparison stops at the opening quote, because the text after it depends on the error.
    EXPECT_TRUE(files.lastError().startsWith(QString("Failed to save account 3 to path %1/3.account '").arg(folder())))
        << files.lastError().toStdString();
    EXPECT_FALSE(files.serializeEnabledUIDs({3}));
    EXPECT_TRUE(files.lastError().startsWith("Failed to save enabled list to path "));
    EXPECT_FALSE(files.serializeDefaultAccountUID(3));
    EXPECT_TRUE(files.lastError().startsWith("Failed to save default account uid to path "));
    EXPECT_EQ(log.messages(1).size(), 3);

    // A value JSON cannot carry fails the write the same way and leaves the old file alone.
    auto other = member(8, "bob");
    // A good write comes first, so that there are old bytes to compare with after the failing one.
    ASSERT_TRUE(files.serializeAccount(*other));
    const QByteArray before = fileText("8.account");
    other->setValueForKey(QByteArray("\x01\x02"), "blob");
    EXPECT_FALSE(files.serializeAccount(*other));
    EXPECT_TRUE(files.lastError().startsWith("Failed to save account 8 to path "));
    EXPECT_EQ(fileText("8.account"), before);
}

TEST_F(FileMembersSerializerTest, RemovingDeletesTheFileAndTheSecrets)
{
    auto record = member(5, "alice", "pw-5");
    ASSERT_TRUE(files.serializeAccount(*record));
    ASSERT_TRUE(files.removeAccount(*record));
    EXPECT_FALSE(QFile::exists(folder() + "/5.account"));
    // The item is keyed by the uid as text. One left behind would be found by the next account
    // read under uid 5.
    EXPECT_FALSE(platform::Keychain::standard().genericPassword(FileMembersSerializer::keychainService, "5"));
    EXPECT_TRUE(files.removeAccount(*record)) << "nothing left to remove is no failure";
}

TEST_F(FileMembersSerializerTest, ALostPasswordIsToldToTheUser)
{
    const struct {
        const char* what;
        const char* file;
        // No value means that there is no item at all, which counts as a loss. An item holding an
        // empty object says that the account had no secrets, so nobody is told.
        std::optional<QByteArray> keychainItem;
        bool told;
    } cases[] = {
        {"kept in the keychain", R"({"uid":7,"username":"bob","server":"s"})", QByteArray(R"({"password":"pw"})"),
         false},
        {"an account without secrets", R"({"uid":7,"username":"bob","server":"s"})", QByteArray("{}"), false},
        {"an older file holding it", R"({"uid":7,"username":"bob","server":"s","password":"pw"})", std::nullopt, false},
        {"no keychain item", R"({"uid":7,"username":"bob","server":"s"})", std::nullopt, true},
        {"a damaged keychain item", R"({"uid":7,"username":"bob","server":"s"})", QByteArray("not json"), true},
    };
    // What other tests' files told before: to nobody, forgotten.
    platform::DataNotices::setListener([](const QString&, const QString&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList told;
        platform::DataNotices::setListener(
            [&](const QString& title, const QString& text) { told << title + ": " + text; });
        auto& keychain = platform::Keychain::standard();
        // All cases use uid 7, so the item of the case before has to go first.
        keychain.deleteGenericPassword(FileMembersSerializer::keychainService, "7");
        if (c.keychainItem) {
            ASSERT_TRUE(keychain.setGenericPassword(FileMembersSerializer::keychainService, "7", *c.keychainItem));
        }
        writeFile("7.account", c.file);
        // The account is returned even when its password is lost; only the notice tells the
        // difference.
        ASSERT_TRUE(files.unserializeAccount(7));
        // The listener refers to the list of this round, so it must be taken away before that list
        // goes out of scope.
        platform::DataNotices::setListener(nullptr);
        if (c.told) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains("bob@s")) << told[0].toStdString();
            EXPECT_TRUE(told[0].startsWith("Password lost: ")) << told[0].toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join("; ").toStdString();
        }
    }
}

} // namespace

/*
 * Checks the account record by itself: what it takes to build one, how values are reached by plain
 * key and by dotted path, the fixed uid, the masked description and access through the
 * AccountValues interface. The records are made directly and are not handed to a manager or a
 * store, so only their own rules are at work.
 */
#include "AccountsFixture.h"
#include "core/AccountValues.h"
#include "core/Format.h"

using accounts::Member;

namespace {

class MemberTest : public AccountsFixture {};

TEST_F(MemberTest, ConstructionNeedsThreeStringsButAcceptsEmptyOnes)
{
    struct Case {
        QString user, password, server;
        bool built;
    };
    // A default-built QString is null, while the empty literal is not. One null among the three is
    // enough to refuse the record, whereas three empty texts are accepted.
    const Case cases[] = {
        {QString(), QStringLiteral(""), QStringLiteral(""), false},
        {QStringLiteral(""), QString(), QStringLiteral(""), false},
        {QStringLiteral(""), QStringLiteral(""), QString(), false},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), true},
    };
    for (const Case& c : cases) {
        auto record = Member::create(4, c.user, c.password, c.server);
        EXPECT_EQ(bool(record), c.built) << c.user.isNull() << c.password.isNull() << c.server.isNull();
        if (record) {
            EXPECT_EQ(record->valueForKey("username"), QVariant(QString("")));
            EXPECT_EQ(record->valueForKey("password"), QVariant(QString("")));
            EXPECT_EQ(record->valueForKey("server"), QVariant(QString("")));
        }
    }
}

TEST_F(MemberTest, AFreshRecordHoldsExactlyItsIdentityKeys)
{
    auto record = member(9, "alice", "pw", "sip.example.org");
    QStringList keys = record->dictionary().keys();
    keys.sort();
    EXPECT_EQ(keys,
              QStringList({"RFC5626InstanceId", "RFC5626RegId", "password", "server", "uid", "useRFC5626",
                           "useStunServer", "username"}));
    EXPECT_EQ(record->uid(), 9);
    EXPECT_EQ(record->valueForKey("uid").toInt(), 9);
    // The registration id is text, not a number.
    EXPECT_EQ(record->valueForKey("RFC5626RegId"), QVariant(QString("1")));
    EXPECT_FALSE(record->valueForKey("RFC5626InstanceId").toString().isEmpty());
    EXPECT_EQ(record->domain(), QString("sip.example.org"));
    // No authentication name is made up from the user name: it stays null until one is set. The
    // display name, in contrast, is put together from user and server.
    EXPECT_TRUE(record->authname().isNull());
    EXPECT_EQ(record->displayName(), QString("alice@sip.example.org"));
}

TEST_F(MemberTest, KeysAndKeyPaths)
{
    auto record = member(1, "alice");
    record->setValueForKey(QVariantMap{{"type", "web"}}, "balance");

    // A plain key is taken literally, dot included, so the nested value is reached only through
    // the key path calls.
    EXPECT_FALSE(record->valueForKey("balance.type").isValid());
    EXPECT_EQ(record->valueForKeyPath("balance.type"), QVariant("web"));

    // The inner map is a value held in a QVariant, so the write has to reach the record's own map
    // and not a copy of it.
    record->setValueForKeyPath("xml", "balance.type");
    EXPECT_EQ(record->valueForKeyPath("balance.type"), QVariant("xml"));

    // No dictionary is created on the way.
    record->setValueForKeyPath(5, "a.b");
    EXPECT_FALSE(record->valueForKey("a").isValid());

    // An invalid QVariant removes the entry. The emptied map stays in place under its key.
    record->setValueForKeyPath(QVariant(), "balance.type");
    EXPECT_EQ(record->valueForKey("balance"), QVariant(QVariantMap()));

    record->setValueForKey(QVariant(), "server");
    EXPECT_FALSE(record->valueForKey("server").isValid());
}

TEST_F(MemberTest, TheUidCannotBeChanged)
{
    auto record = member(3, "alice");
    // Setting, removing and writing by path are all ignored without an error, so the uid and the
    // value under its key can't drift apart.
    record->setValueForKey(8, "uid");
    record->setValueForKey(QVariant(), "uid");
    record->setValueForKeyPath(8, "uid");
    EXPECT_EQ(record->uid(), 3);
    EXPECT_EQ(record->valueForKey("uid").toInt(), 3);
}

TEST_F(MemberTest, TheDescriptionMasksEverySecret)
{
    auto record = member(3, "alice", "top-secret-1");
    // The five secrets sit at different depths: at the top level, in a map, in a map within a
    // list, and in a map within a list within a list.
    record->setValueForKey("top-secret-2", "turnPassword");
    record->setValueForKey(QVariantMap{{"password", "top-secret-3"}, {"host", "h"}}, "proxy");
    record->setValueForKey(QVariantList{QVariantMap{{"url", "turn:h"}, {"secret", "top-secret-4"}},
                                        QVariantList{QVariantMap{{"credentialSecret", "top-secret-5"}}}, "stun:h"},
                           "iceServers");
    const QString text = core::format("%@", record.get());
    EXPECT_TRUE(text.startsWith("[Member values:")) << text.toStdString();
    EXPECT_TRUE(text.contains("alice"));
    // The masking must spare the plain values next to a secret, or the description would be of no
    // use in a log.
    EXPECT_TRUE(text.contains("turn:h") && text.contains("stun:h")) << text.toStdString();
    for (const char* secret : {"top-secret-1", "top-secret-2", "top-secret-3", "top-secret-4", "top-secret-5"})
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
}

TEST_F(MemberTest, ReadersHoldingOnlyAnObjectFindValuesThroughTheAccountValues)
{
    auto record = member(3, "alice");
    // From here on the test knows the account only as a QVariant and reaches its values through
    // the interface, without naming Member.
    const QVariant held = core::ref(record);
    const auto values = core::as<core::AccountValues>(held);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->valueForKey("RFC5626InstanceId"), record->valueForKey("RFC5626InstanceId"));
    EXPECT_EQ(core::accountValue(held, "username"), QVariant("alice"));
    EXPECT_FALSE(core::accountValue(held, "noSuchKey").isValid());
}

} // namespace

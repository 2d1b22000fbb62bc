// The message record, the party strings and the in-band id digits.
#include "MessagingFixture.h"

#include "core/Transform.h"
#include "messaging/FromToTransformer.h"
#include "messaging/InBandIds.h"
#include "support/QtPrinters.h"

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;

class MessageRecordTest : public MessagingFixture {};

TEST_F(MessageRecordTest, ANewRecordHasNoKeysAndIsUnstamped)
{
    SipSimpleSms sms;
    // A record that was never stored has -1 for its keys; the tests of the store read primKey()
    // only after the message was added or sent.
    EXPECT_EQ(sms.primKey(), -1);
    EXPECT_EQ(sms.foreignKey(), -1);
    EXPECT_EQ(sms.time(), 0);
    EXPECT_EQ(sms.type(), ssstIncomingSMS);
    EXPECT_FALSE(sms.confirmed());
    EXPECT_TRUE(sms.text().isEmpty());
}

TEST_F(MessageRecordTest, ThePartyPurposes)
{
    // Each row sends its input through core::Transform under the named purpose, so the registered
    // transforms are tested and not just the functions behind them.
    struct Case {
        const char* name;
        QVariant input;
        QString purpose;
        QString expected;
    };
    // In the row with separators, the characters 1, 2 and 3 are taken out and the text around them
    // closes up: "sip:eve@x" and "sip:bob@y" become the single address "sip:eve@xsip:bob@y", so
    // the input cannot add parts to the party. An unknown purpose gives an empty text.
    const Case cases[] = {
        {"bare user to the default account's domain", QVariantMap{{"to", "bob"}}, kFromToEncodeTo,
         party("", "sip:bob@127.0.0.1")},
        {"full address kept", QVariantMap{{"to", "sip:bob@example.org"}, {"displayNumber", "Bob"}}, kFromToEncodeTo,
         party("Bob", "sip:bob@example.org")},
        {"from key", QVariantMap{{"from", "carol@example.org"}}, kFromToEncodeFrom, party("", "sip:carol@example.org")},
        {"separators inside the parts are dropped",
         QVariantMap{{"to", QString("sip:eve@x") + QChar(0x03) + QChar(0x02) + "sip:bob@y"},
                     {"displayNumber", QString("Ev") + QChar(0x01) + "e"}},
         kFromToEncodeTo, party("Eve", "sip:eve@xsip:bob@y")},
        {"own party of the default account", QVariant(), kFromToEncodeAccount, party("Alice", "sip:alice@127.0.0.1")},
        {"address", party("Bob", "sip:bob@x"), kFromToSipUrl, "sip:bob@x"},
        {"address of a plain URL", "sip:bob@x", kFromToSipUrl, "sip:bob@x"},
        {"display part", party("Bob", "sip:bob@x"), kFromToDisplayName, "Bob"},
        {"empty display part gives the user", party("", "sip:bob@x"), kFromToDisplayName, "bob"},
        {"neither gives unknown", party("", "sip:@x"), kFromToDisplayName, "(Unknown)"},
        {"user ignores case of the scheme", party("", "SIP:bob@x"), kFromToUser, "bob"},
        {"server", party("B", "sip:bob@x.org"), kFromToServer, "x.org"},
        {"other purpose", "x", "messageCenter.fromTo.nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::Transform::transform(c.input, c.purpose).toString(), c.expected);
    }
}

TEST_F(MessageRecordTest, AnAddressWithoutDomainIsKeptWhenNoAccountCanCompleteIt)
{
    useAccounts({});
    // The scheme is still added, but with no account there is no domain to complete the number
    // with.
    EXPECT_EQ(FromToTransformer::encode("1234", ""), party("", "sip:1234"));
    EXPECT_EQ(FromToTransformer::ownPartyOf({}), QString());
    EXPECT_TRUE(log.contains("No default account!"));
}

TEST_F(MessageRecordTest, TheLogTextCarriesNoMessageText)
{
    SipSimpleSms sms;
    sms.setText("my secret words");
    sms.setToWho(party("Bob", "sip:bob@x"));
    const QString text = sms.description();
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    // "my secret words" has 15 characters; the log gets this length in place of the words.
    EXPECT_TRUE(text.contains("(15 characters)"));
    EXPECT_TRUE(text.contains("toWho:[ Bob sip:bob@x ]"));
    EXPECT_TRUE(text.contains("type:ssstIncomingSMS, transportState:ssstrSending"));
}

TEST_F(MessageRecordTest, Base36Ids)
{
    // 35 is the last single digit, z; 36 is 1 * 36 + 0, so "10"; 1296 is 36 * 36, so "100".
    const std::pair<qint64, const char*> pairs[] = {{0, "0"}, {35, "z"}, {36, "10"}, {1296, "100"}};
    for (const auto& [value, digits] : pairs) {
        EXPECT_EQ(base36(value), digits);
        EXPECT_EQ(fromBase36(digits), value);
    }
    // Capital letters are refused, not folded to small ones. Twelve times z is about 4.7e18 and
    // would still fit into a qint64, so the parser's limit lies below the range of the type.
    for (const char* bad : {"", "Z", "1-2", "k3!", "zzzzzzzzzzzz"})
        EXPECT_FALSE(fromBase36(bad).has_value()) << bad;
}

TEST_F(MessageRecordTest, AMissingPrefixIsMadeOnceAndKept)
{
    // With the saved prefix gone, the first call has to make one; the second must return the same,
    // and the single log line shows that it was not made twice.
    platform::UserDefaults::standard().removeObject("confPrefix");
    const QString made = confirmationPrefix();
    EXPECT_EQ(made.size(), 2);
    EXPECT_EQ(confirmationPrefix(), made);
    EXPECT_EQ(log.count("No confirmation prefix detected, using new one: " + made), 1);
}

} // namespace

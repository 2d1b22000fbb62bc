// Numbers and addresses into SIP addresses by purpose, through the transformer registry.
#include "sip/SipUrlTransformer.h"
#include "sip/SipAccountTable.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include "accounts/Member.h"
#include "core/Transform.h"
#include "sip/Keys.h"

#include <gtest/gtest.h>

namespace {

// Sources such as a number, an address or an account are turned into SIP addresses by asking
// core::Transform for a purpose string, with account settings passed as data. The fixture
// registers the SIP transformer for each test and removes it afterwards. The purpose picks the
// form of the result, and the settings fill in what the source lacks. Without data, the default
// account of the engine's account table is used. The last test calls the string helpers directly,
// with nothing registered.
QVariantMap accountSettings()
{
    return {{"username", "1001"}, {"server", "pbx"}, {"port", 5080}, {"transportType", "udp"}};
}

// An unknown or empty tweak returns the settings unchanged. The tests are not exclusive:
// "bare5060" matches the prefix check and its own, so it sets both doNotAddHost and port 5060.
QVariantMap tweaked(const QString& tweak)
{
    QVariantMap s = accountSettings();
    if (tweak == "port0")
        s["port"] = 0;
    if (tweak == "routes")
        s.insert({{"looseRoute", true}, {"hideRoute", true}});
    if (tweak == "contact")
        s["contact"] = "Desk";
    if (tweak == "emptycontact")
        s["contact"] = "";
    if (tweak.startsWith("bare"))
        s["doNotAddHost"] = true;
    if (tweak == "bare5060")
        s["port"] = 5060;
    return s;
}

class SipUrlPurposes : public testing::Test {
protected:
    void SetUp() override { sip::SipUrlTransformer::registerAsTransformer(); }
    // Registrations and the engine table are static state that outlives a test. A test's own
    // table, and the locals its dialing plan block refers to, are gone by now, so both must be
    // unhooked before the next test asks for anything.
    void TearDown() override
    {
        sip::SipUrlTransformer::unregisterAsTransformer();
        core::Transform::unregisterTransformerForPurpouse(sip::kDialPlanNumberTransform);
        sip::SipAccountTable::setEngineTable(nullptr);
    }
    // Leaving out data passes an invalid QVariant, which sends the transformer to the engine's
    // default account.
    static QVariant ask(const QVariant& source, const QString& purpose, const QVariant& data = {})
    {
        return core::Transform::transform(source, purpose, data);
    }
};

struct UrlCase {
    const char* source;
    const char* purpose;
    const char* tweak;
    const char* expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.purpose << " of " << c.source << " (" << c.tweak << ")"; }

// Joining the fixture with WithParamInterface gives the table the same set-up and tear-down as the
// TEST_F tests.
class SipUrlTable : public SipUrlPurposes, public testing::WithParamInterface<UrlCase> {};

TEST_P(SipUrlTable, GivesTheAddress)
{
    const UrlCase& c = GetParam();
    const QVariant result = ask(QString::fromUtf8(c.source), QString::fromUtf8(c.purpose), tweaked(c.tweak));
    // An invalid QVariant also reads as "", so without the type check the rows that expect an
    // empty string would pass when nothing was returned.
    EXPECT_EQ(result.typeId(), QMetaType::QString);
    EXPECT_EQ(result.toString(), QString::fromUtf8(c.expected));
}

const char* const quotedDesk = "\"Desk\" <sip:201@pbx>";

// A bare number takes host, port and transport from the settings, while an address keeps its own
// parts: sip:201@pbx in full form gains transport=udp but no port, and transport=tcp is not
// replaced. With doNotAddHost the short form of a number stays sip:201, whereas sip:201@pbx gains
// port 5080. Ports 0 and 5060 are left out of short forms. The full2 purpose adds ;lr;hide after
// the closing bracket, full3 puts the contact in front as display name, and user_domain and
// toshort drop the port.
INSTANTIATE_TEST_SUITE_P(
    Table, SipUrlTable,
    testing::Values(UrlCase{"201", "sipCore.url.short", "", "sip:201@pbx:5080"},
                    UrlCase{"201", "sipCore.url.short.nodp", "port0", "sip:201@pbx"},
                    UrlCase{"201", "sipCore.url.full", "", "<sip:201@pbx:5080;transport=udp>"},
                    UrlCase{"sip:201@pbx", "sipCore.url.full", "", "<sip:201@pbx;transport=udp>"},
                    UrlCase{"<sip:201@pbx;transport=tcp>", "sipCore.url.full.nodp", "", "<sip:201@pbx;transport=tcp>"},
                    UrlCase{"201", "sipCore.url.full2", "routes", "<sip:201@pbx:5080;transport=udp>;lr;hide"},
                    UrlCase{"201", "sipCore.url.full2.nodp", "", "<sip:201@pbx:5080;transport=udp>"},
                    UrlCase{"201", "sipCore.url.full3.nodp", "contact", "\"Desk\"<sip:201@pbx:5080;transport=udp>"},
                    UrlCase{"201", "sipCore.url.full3", "emptycontact", "<sip:201@pbx:5080;transport=udp>"},
                    UrlCase{"201", "sipCore.url.short", "bare", "sip:201"},
                    UrlCase{"sip:201@pbx", "sipCore.url.short", "bare", "sip:201@pbx:5080"},
                    UrlCase{"sip:201@pbx", "sipCore.url.short", "bare5060", "sip:201@pbx"},
                    UrlCase{"sips:201@pbx", "sipCore.url.short", "", "sips:201@pbx"},
                    UrlCase{"201", "sipCore.url.user_domain", "", "201@pbx"},
                    UrlCase{"201", "sipCore.url.user", "", "201"}, UrlCase{"201", "sipCore.url.displayName", "", ""},
                    UrlCase{quotedDesk, "sipCore.url.full.toshort", "", "201@pbx"},
                    UrlCase{quotedDesk, "sipCore.url.displayName", "", "Desk"},
                    UrlCase{"sip:201@pbx:5070;transport=tcp", "sipCore.url.full.toshort", "", "201@pbx"},
                    UrlCase{"", "sipCore.url.full.toshort", "", ""},
                    UrlCase{"sip:201@[2001:db8::1]:5070", "sipCore.url.full.toshort", "", "201@[2001:db8::1]"},
                    UrlCase{"sip:201@[2001:db8::1]", "sipCore.url.full", "", "<sip:201@[2001:db8::1];transport=udp>"},
                    UrlCase{"<sip:201@[2001:db8::1]:5070>", "sipCore.url.user_domain", "", "201@[2001:db8::1]"}));

TEST_F(SipUrlPurposes, AccountsAsSources)
{
    const auto member = accounts::Member::create(1, "1001", "secret", "pbx");
    ASSERT_TRUE(member);
    // The member brings user and host but no port, and 5080 from the data is not added; only the
    // transport is.
    EXPECT_EQ(ask(core::ref(member), "sipCore.url.full", accountSettings()).toString(), "<sip:1001@pbx;transport=udp>");
    EXPECT_EQ(ask(accountSettings(), "sipCore.url.full", accountSettings()).toString(),
              "<sip:1001@pbx:5080;transport=udp>");
    // The account's own port 0 counts here, not the 5080 in the data, so the result has no port.
    const auto account = std::make_shared<sip::SipAccount>(1, 0, tweaked("port0"));
    EXPECT_EQ(ask(core::ref(account), "sipCore.url.short.nodp", accountSettings()).toString(), "sip:1001@pbx");
}

TEST_F(SipUrlPurposes, WithoutDataTheEnginesDefaultAccountCompletes)
{
    EXPECT_EQ(ask("201", "sipCore.url.full").toString(), "<sip:201>") << "no engine: as far as it goes";
    sip::SipAccountTable table;
    // Adding the account does not make it the default; only setDefaultAccId(1), matching its
    // second constructor argument, does.
    table.add(std::make_shared<sip::SipAccount>(4, 1, accountSettings()));
    sip::SipAccountTable::setEngineTable(&table);
    EXPECT_EQ(ask("201", "sipCore.url.full").toString(), "<sip:201>") << "no default account yet";
    table.setDefaultAccId(1);
    EXPECT_EQ(ask("201", "sipCore.url.full").toString(), "<sip:201@pbx:5080;transport=udp>");
}

TEST_F(SipUrlPurposes, NumbersPassTheDialingPlanUnlessNodp)
{
    const auto member = accounts::Member::create(3, "1001", "secret", "pbx");
    QVariant seenAccount;
    core::Transform::registerTransformBlock(
        [&](const QVariant& value, const QVariant& data) -> QVariant {
            seenAccount = data;
            // An invalid QVariant means the plan has no answer, and the source is then used as it
            // stands, as with "alice" below.
            return value.toString() == "00 12 34" ? QVariant("+1234") : QVariant();
        },
        sip::kDialPlanNumberTransform);
    QVariantMap settings = accountSettings();
    // What stands under this key is handed to the dialing plan as its data, so the plan can tell
    // which account is calling.
    settings["accMgr.account"] = core::ref(member);
    EXPECT_EQ(ask("00 12 34", "sipCore.url.short", settings).toString(), "sip:+1234@pbx:5080");
    EXPECT_EQ(core::as<accounts::Member>(seenAccount), member);
    // With .nodp the plan is skipped and the number goes in untouched, spaces included.
    EXPECT_EQ(ask("00 12 34", "sipCore.url.short.nodp", settings).toString(), "sip:00 12 34@pbx:5080");
    EXPECT_EQ(ask("alice", "sipCore.url.short", settings).toString(), "sip:alice@pbx:5080");
}

TEST_F(SipUrlPurposes, WhatCannotBecomeAnAddressGivesNothing)
{
    testing_support::LogCapture log;
    // An integer is refused even though its digits could be a number to dial; sources must be
    // text, settings or an account.
    EXPECT_FALSE(ask(42, "sipCore.url.full", accountSettings()).isValid());
    EXPECT_FALSE(ask(QVariant(), "sipCore.url.short", accountSettings()).isValid());
    EXPECT_TRUE(log.contains("Unssuported source"));
    EXPECT_FALSE(ask("201", "sipCore.url.full.proxy", accountSettings()).isValid());
    EXPECT_TRUE(log.contains("Improper purpose: sipCore.url.full.proxy"));
    // The proxy purposes are registered, so the refusal above comes from the transformer itself
    // and not from a failed lookup.
    EXPECT_TRUE(core::Transform::hasTransformer("sipCore.url.full.proxy.nodp"));
    EXPECT_EQ(ask("201", "sipCore.url.full", 17).toString(), "<sip:201>") << "data that is no settings";
    // An account made without settings has nothing to build an address from, and the data does not
    // stand in for it.
    const auto empty = std::make_shared<sip::SipAccount>();
    EXPECT_FALSE(ask(core::ref(empty), "sipCore.url.full", accountSettings()).isValid());
}

// These helpers cut by position and do not validate. removeDisplayName leaves the space after the
// closing quote, convertToUser needs an @ and gives "" without one, and convertToDisplayName needs
// both a closing quote and an address after it. convertToShort also copes with a quoted name
// directly before an address without brackets.
TEST(SipUrlParts, CutDown)
{
    using sip::SipUrlTransformer;
    EXPECT_EQ(SipUrlTransformer::removeDisplayName("\"Desk\" <sip:201@pbx>"), " <sip:201@pbx>");
    EXPECT_EQ(SipUrlTransformer::removeDisplayName("sip:201@pbx"), "sip:201@pbx");
    EXPECT_EQ(SipUrlTransformer::convertToUser("201@pbx"), "201");
    EXPECT_EQ(SipUrlTransformer::convertToUser("201"), "");
    EXPECT_EQ(SipUrlTransformer::convertToDisplayName("\"Desk\" <sip:201@pbx>"), "Desk");
    EXPECT_EQ(SipUrlTransformer::convertToDisplayName("\"Desk <sip:201@pbx>"), "");
    EXPECT_EQ(SipUrlTransformer::convertToDisplayName("\"Desk\""), "");
    EXPECT_EQ(SipUrlTransformer::convertToShort("\"Desk\"sip:201@pbx;transport=udp"), "201@pbx");
}

} // namespace

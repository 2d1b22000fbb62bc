/*
 * Checks how numbers and country data change form on their way through core::Transform. A dialled
 * number is first made international from the stored settings and then rewritten by the account's
 * dialling plan; further tests take numbers back to national form, turn country data into records
 * and back, and build SIP addresses around the result. Settings, the registered account and the
 * country list path are shared state, so they must be in place before a conversion is asked for.
 */
#include "CallingFixture.h"
#include "calling/DialingPlan.h"
#include "calling/InternationalRule.h"
#include "calling/Keys.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "sip/Keys.h"
#include "sip/SipUrlTransformer.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

using calling::CountryList;
using calling::NumberTransformer;

namespace {

// Leaving the account out is a case of its own: the default account's plan is then used, and text
// with letters is passed on instead of giving nothing.
QVariant dialled(const QVariant& number, const QVariant& account = {})
{
    return core::Transform::transform(number, sip::kDialPlanNumberTransform, account);
}

QVariant reversed(const QString& number)
{
    return core::Transform::transform(number, calling::kInternationalReverseNumberTransform);
}

QVariant country(const QVariant& value, const QString& purpose) { return core::Transform::transform(value, purpose); }

} // namespace

class NumberConversionTest : public CallingFixture {
protected:
    // Writes all four settings on every call, so an argument left out overwrites what an earlier
    // table row stored. The fallback only matters while the country code is empty.
    void convertLocal(const QVariant& countryCode, const QVariant& prefix = {}, const QVariant& fallback = {})
    {
        store->setValue("internationalDialingConvertLocal", true);
        store->setValue("internationalDialingCountryCode", countryCode);
        store->setValue("internationalDialingPrefixLocal", prefix);
        store->setValue("countryCode", fallback);
    }

    // The default account, with a plan that turns "+49" back into the trunk "0".
    std::shared_ptr<accounts::Member> accountWithTrunkPlan()
    {
        auto account = makeDefaultAccount();
        calling::DialingPlan plan;
        // For "+4930123" the trigger "+49" is cut off, leaving "30123", and the added prefix makes
        // it "030123". A number such as "+3312" does not match and passes unchanged.
        auto trunk = std::make_shared<calling::DialingPlanRule>();
        trunk->triggerPrefix = QString("+49");
        trunk->actionRemoveTriggerPrefix = true;
        trunk->actionAddPrefix = QString("0");
        plan.addRule(trunk);
        calling::DialingPlan::setDialingPlan(*account, plan);
        return account;
    }
};

TEST_F(NumberConversionTest, LocalNumbersBecomeInternational)
{
    auto account = makeDefaultAccount();
    const QVariant data = core::ref(account);
    // An empty prefix stands for "+". One leading zero is dropped before the code is added, so
    // "0491123" becomes "+49" and "491123": the 49 after the zero is an area code, not the country
    // code. Numbers that already start with "+" or "00" are kept.
    const struct {
        const char* what;
        QVariant code, prefix, fallback;
        QString number;
        // A QVariant and not a QString, because refused input is expected to give an invalid
        // value.
        QVariant expected;
    } cases[] = {
        {"trunk zero dropped", "49", {}, {}, "030123", "+4930123"},
        {"no trunk zero", "49", {}, {}, "30123", "+4930123"},
        {"plus stays", "49", {}, {}, "+3312", "+3312"},
        {"double zero stays", "49", {}, {}, "003312", "003312"},
        {"empty number", "49", {}, {}, "", "+49"},
        {"own prefix", "49", "00", {}, "030123", "004930123"},
        {"area code 0491", "49", {}, {}, "0491123", "+49491123"},
        {"spaces and hash stay", "49", {}, {}, "030 12#", "+4930 12#"},
        {"fallback", "", {}, "49", "030123", "+4930123"},
        {"fallback with its plus", "", {}, "+49", "030123", "+4930123"},
        {"both empty", "", {}, "", "030123", "030123"},
        {"letters give nothing", "49", {}, {}, "alice", QVariant()},
        {"host part gives nothing", "49", {}, {}, "123@example.org", QVariant()},
    };
    for (const auto& c : cases) {
        convertLocal(c.code, c.prefix, c.fallback);
        EXPECT_EQ(dialled(c.number, data), c.expected) << c.what;
    }
    // The last row left country code 49 stored, so the unchanged number shows that this switch
    // alone turns the conversion off.
    store->setValue("internationalDialingConvertLocal", false);
    EXPECT_EQ(dialled(QString("030123"), data), QVariant("030123"));
}

TEST_F(NumberConversionTest, WithoutDataAnyTextIsRewrittenButNeverPrefixed)
{
    convertLocal("49");
    auto account = makeDefaultAccount();
    calling::DialingPlan plan;
    auto suffix = std::make_shared<calling::DialingPlanRule>();
    // The rule fits any number, so the "!" at the end shows that the default account's plan ran.
    suffix->triggerAlways = true;
    suffix->actionAddSuffix = QString("!");
    plan.addRule(suffix);
    calling::DialingPlan::setDialingPlan(*account, plan);
    EXPECT_EQ(core::Transform::transform(QString("alice"), sip::kDialPlanNumberTransform), QVariant("alice!"));
    // Conversion comes first and the plan second: "030" becomes "+4930", then "+4930!". The
    // letters in the check before get the suffix but no country code.
    EXPECT_EQ(core::Transform::transform(QString("030"), sip::kDialPlanNumberTransform), QVariant("+4930!"));
    // Wrong types throw instead of giving an empty result, both for the number and for the account
    // data.
    EXPECT_THROW(dialled(42), core::ProgrammingError);
    EXPECT_THROW(dialled(QString("1"), QVariant("not an account")), core::ProgrammingError);
}

TEST_F(NumberConversionTest, ThePlanSeesTheConvertedNumber)
{
    convertLocal("49");
    auto account = accountWithTrunkPlan();
    // The number goes to "+4930123" and back to "030123". Had the plan run on the number as typed,
    // its "+49" trigger would not have matched and the result would be international.
    EXPECT_EQ(dialled(QString("030123"), core::ref(account)), QVariant("030123"));
    EXPECT_EQ(dialled(QString("+4930123"), core::ref(account)), QVariant("030123"));
    // No default account: only converted.
    core::Askable::destroy();
    EXPECT_EQ(dialled(QString("030123")), QVariant("+4930123"));
}

TEST_F(NumberConversionTest, AContactsSipUserIsNotConverted)
{
    convertLocal("49");
    // Stands in for the contact lookup: a map with a callItem marks 4711 as a contact's SIP user,
    // while the empty answer for 4712 lets it be converted like other numbers.
    core::Transform::registerTransformBlock(
        [](const QVariant& value, const QVariant&) -> QVariant {
            if (value.toString() == QLatin1String("4711"))
                return QVariantMap{{"callItem", "sip:4711"}};
            return {};
        },
        calling::kCtxCoreContactInexact);
    EXPECT_EQ(dialled(QString("4711")), QVariant("4711"));
    EXPECT_EQ(dialled(QString("4712")), QVariant("+494712"));
    // A failed EXPECT does not leave the test, so the lookup is still taken back before other
    // tests run.
    core::Transform::unregisterTransformerForPurpouse(calling::kCtxCoreContactInexact);
}

TEST_F(NumberConversionTest, InternationalNumbersBackToNationalForm)
{
    convertLocal("49");
    // The own code goes together with its "+" or "00", a foreign number loses only the "+", and a
    // national one only its trunk zero. "0491123" therefore keeps its 49.
    const struct {
        QString number, expected;
    } cases[] = {
        {"+4930123", "30123"}, {"004930123", "30123"}, {"+3312", "3312"},
        {"030123", "30123"},   {"30123", "30123"},     {"0491123", "491123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reversed(c.number), QVariant(c.expected)) << c.number.toStdString();

    calling::InternationalRule rule;
    QStringList others;
    // The second argument collects other readings of the number: without the foreign code 33,
    // "3312" leaves "12".
    EXPECT_EQ(rule.convertFromInternational("+3312", &others), QString("3312"));
    EXPECT_EQ(others, QStringList{"12"});
}

TEST_F(NumberConversionTest, MissingCountryListLeavesReverseNumbersUnchanged)
{
    // Set before the rule is built, since knownCodes is expected to be empty straight after
    // construction. Without known codes even the rule's own prefix 49 is not removed.
    CountryList::setFilePath(QStringLiteral("/nonexistent/countryCodeList.plist"));
    calling::InternationalRule rule;
    rule.countryPrefix = "49";
    EXPECT_TRUE(rule.knownCodes.isEmpty());
    EXPECT_EQ(rule.convertFromInternational("+4930123"), QString("+4930123"));
}

TEST_F(NumberConversionTest, CountryListTemplatesAndRecords)
{
    const QStringList names = CountryList::formattedListOfCountres("$CN$ [$CC$]");
    EXPECT_TRUE(names.contains("Germany [DE]"));
    EXPECT_TRUE(CountryList::formattedListOfCountres("$CP$").contains("49"));
    EXPECT_TRUE(CountryList::formattedListOfCountres("$CP+$").contains("+49"));

    const QString tr = calling::CountryTransformer::toRecord;
    // One known field is enough to fill the others from the list, but given values win: "XX" stays
    // although the name Germany supplies +49. What cannot be found stays empty between its bars,
    // as in "|XX|".
    const struct {
        QVariantMap dictionary;
        QString record;
    } cases[] = {
        {{{"cc", "+49"}}, "+49|DE|Germany"},
        {{{"co", "DE"}}, "+49|DE|Germany"},
        {{{"cn", "Germany"}}, "+49|DE|Germany"},
        {{{"co", "XX"}, {"cn", "Germany"}}, "+49|XX|Germany"},
        {{{"cc", "+33"}, {"co", "DE"}, {"cn", "Nowhere"}}, "+33|DE|Nowhere"},
        {{{"co", "XX"}}, "|XX|"},
        {{{"cc", "+1"}}, "+1|US|United States"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(country(c.dictionary, tr), QVariant(c.record)) << c.record.toStdString();
    EXPECT_THROW(country(QString("x"), tr), core::ProgrammingError);
    // Calling the transformer itself hands it the purpose directly, without a lookup among the
    // registered transformers.
    calling::CountryTransformer direct;
    EXPECT_THROW(direct.transform(QString("x"), "common.cntryTr.other"), core::ProgrammingError);
}

TEST_F(NumberConversionTest, RecordsBackToDictionaries)
{
    // Text lacking a field, or with all fields empty, gives an empty dictionary, as does an
    // invalid value. Only a value of another type, such as 7, throws.
    const QString rev = calling::CountryTransformer::toDictionary;
    EXPECT_EQ(country(QString("+49|DE|Germany"), rev),
              QVariant(QVariantMap{{"cc", "+49"}, {"co", "DE"}, {"cn", "Germany"}}));
    EXPECT_EQ(country(QString("+49|DE"), rev), QVariant(QVariantMap()));
    EXPECT_EQ(country(QString("||"), rev), QVariant(QVariantMap()));
    EXPECT_EQ(country(QVariant(), rev), QVariant(QVariantMap()));
    EXPECT_THROW(country(7, rev), core::ProgrammingError);
}

TEST_F(NumberConversionTest, MalformedCountryEntriesAreLeftOut)
{
    // The directory is deleted when this object goes out of scope, so it has to outlive the
    // reading of the list.
    QTemporaryDir dir;
    const QString path = dir.filePath("countryCodeList.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the first entry has both the prefix in parentheses and the code in brackets. The others
    // lack these, break off after "(" or are no string, and must be skipped without losing the
    // good one.
    file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Germany (+49) [DE]</string>"
               "<string>Broken +1 US</string><string>(</string><integer>5</integer></array></plist>");
    // Closing flushes the buffered text, so the list reader finds the whole file.
    file.close();
    CountryList::setFilePath(path);
    EXPECT_EQ(CountryList::formattedListOfCountres(CountryList::recordTemplate), QStringList{"+49|DE|Germany"});
}

TEST_F(NumberConversionTest, SipAddressesCarryTheConvertedAndRewrittenNumber)
{
    sip::SipUrlTransformer::registerAsTransformer();
    convertLocal("49");
    auto account = accountWithTrunkPlan();
    // The account travels inside the settings, which is where the address transformer gets the
    // plan from. Server and port form the part after "@"; user name and transport do not show in
    // the short form.
    const QVariantMap settings{{"username", "1001"},
                               {"server", "pbx"},
                               {"port", 5060},
                               {"transportType", "udp"},
                               {"accMgr.account", core::ref(account)}};
    // "alice" is kept here, although the number transform alone gives nothing for letters when it
    // has an account. The purpose ending in "nodp" leaves the plan out, so "+4930123" is not
    // turned back into "030123".
    const struct {
        QString dialled, purpose, expected;
    } cases[] = {
        {"+4930123", "sipCore.url.short", "sip:030123@pbx:5060"},
        {"030123", "sipCore.url.short", "sip:030123@pbx:5060"},
        {"+3312", "sipCore.url.short", "sip:+3312@pbx:5060"},
        {"alice", "sipCore.url.short", "sip:alice@pbx:5060"},
        {"+4930123", "sipCore.url.short.nodp", "sip:+4930123@pbx:5060"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::Transform::transform(c.dialled, c.purpose, settings), QVariant(c.expected))
            << c.dialled.toStdString() << " " << c.purpose.toStdString();
    sip::SipUrlTransformer::unregisterAsTransformer();
}

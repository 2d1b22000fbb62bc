// The call rates service against sources the test drives.
#include "operator/CallRatesManager.h"
#include "OperatorTestSupport.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace operator_test;

// A negative price means not allowed, so rate(0.2, -1) has a call price and no SMS price.
CallRateInfo rate(double call, double sms, const QString& info = {})
{
    CallRateInfo r = CallRateInfo::callRateSmsRate(call, sms);
    r.info = info;
    return r;
}

// Account 1 is the default account with rates type 1, so its requests go to src. Accounts added by
// a test get no type and therefore no source.
class CallRatesManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounts.add(1, {{"checkRate.type", 1}});
        manager->setAccountAccess(accounts.access());
        manager->setSource(1, src);
        manager->setAccountCallRatesType(1, 1);
    }
    void TearDown() override { removeDefault("callRatesCacheTTL"); }

    Accounts accounts;
    std::shared_ptr<CallRatesManager> manager = std::make_shared<CallRatesManager>();
    std::shared_ptr<FakeRatesSrc> src = std::make_shared<FakeRatesSrc>();
    std::shared_ptr<RatesRecorder> first = std::make_shared<RatesRecorder>();
    std::shared_ptr<RatesRecorder> second = std::make_shared<RatesRecorder>();
};

TEST_F(CallRatesManagerTest, AValidRecordAnswersAtOnceWithoutARequest)
{
    manager->checkCallRatesTo("123", 1, first, false);
    manager->setCallRates(rate(0.1, 0.05, "Mobile"), "123", 1);
    // Answered from the record, so the request count stays at the one made by the first check.
    manager->checkCallRatesTo("123", 1, second, false);
    ASSERT_EQ(second->answers.size(), 1u);
    EXPECT_EQ(second->answers[0].info->info, "Mobile");
    EXPECT_EQ(second->answers[0].info->callRate, 0.1);
    EXPECT_EQ(src->requests.size(), 1u);
}

TEST_F(CallRatesManagerTest, PlusSignsAreStrippedWhenTheAccountAsks)
{
    accounts.members[1]->setValueForKey(true, "checkRate.stripPlusSign");
    manager->checkCallRatesTo("+4812", 1, first, false);
    ASSERT_EQ(src->requests.size(), 1u);
    EXPECT_EQ(src->requests[0], AccAndNumber::buildWithAccId(1, "4812", false));
    // The answer is stored under the stripped number. The next check for +4812 is stripped the
    // same way, finds this record and reports 4812 to the listener.
    manager->setCallRates(rate(0.2, -1), "4812", 1);
    manager->checkCallRatesTo("+4812", 1, second, false);
    ASSERT_EQ(second->answers.size(), 1u);
    EXPECT_EQ(second->answers[0].number, "4812");
    EXPECT_EQ(src->requests.size(), 1u);

    accounts.members[1]->setValueForKey(false, "checkRate.stripPlusSign");
    // The setting takes effect without a reload. Unstripped, +4812 is a different key from 4812,
    // so the stored record doesn't match and a second request goes out.
    manager->checkCallRatesTo("+4812", 1, first, false);
    EXPECT_EQ(src->requests.size(), 2u);
    EXPECT_EQ(src->requests[1].numberOrCC, "+4812");
}

// Waiting lists are kept per number. The second listener stands on two of them, so the answer for
// "1" serves it once and leaves it waiting for "2".
TEST_F(CallRatesManagerTest, ListenersOfOneNumberShareARequestOthersGetTheirOwn)
{
    manager->checkCallRatesTo("1", 1, first, false);
    manager->checkCallRatesTo("1", 1, second, false);
    manager->checkCallRatesTo("2", 1, second, false);
    EXPECT_EQ(src->requests.size(), 2u);
    manager->setCallRates(rate(1, 1), "1", 1);
    EXPECT_EQ(first->answers.size(), 1u);
    EXPECT_EQ(second->answers.size(), 1u);
    EXPECT_EQ(manager->waitingListeners(1, "1"), 0);
    EXPECT_EQ(manager->waitingListeners(1, "2"), 1);
}

TEST_F(CallRatesManagerTest, TheCacheTimeZeroMeansFiveMinutes)
{
    // Stored before bootSetup, which reads it. Zero is taken as not configured and becomes 300
    // seconds.
    setDefault("callRatesCacheTTL", 0);
    auto fresh = std::make_shared<CallRatesManager>();
    fresh->bootSetup(QStringLiteral("normal"));
    EXPECT_EQ(fresh->callRatesCacheTTL(), 300);
    EXPECT_EQ(core::Askable::askFor<CallRatesManager>(calling::kCallRatesMgrInstance), fresh);
    // Takes the manager out of the global registry again, so that later tests don't find it.
    core::Askable::unregisterKey(calling::kCallRatesMgrInstance);
    fresh->setAccountAccess(accounts.access());
    fresh->setSource(1, src);
    fresh->setAccountCallRatesType(1, 1);
    fresh->checkCallRatesTo("5", 1, first, false);
    const double before = nowSeconds();
    fresh->setCallRates(rate(1, 1), "5", 1);
    ASSERT_EQ(first->answers.size(), 1u);
    // The lifetime counts from the moment the rates are set, not from the request. The tolerance
    // of 2 seconds covers the time between the two clock readings.
    EXPECT_NEAR(first->answers[0].info->validUntil - before, 300, 2);
}

TEST_F(CallRatesManagerTest, AFailedForcedRefreshKeepsAValidRecordAndDropsAStaleOne)
{
    manager->checkCallRatesTo("7", 1, first, false);
    manager->setCallRates(rate(0.3, 0.1, "Old"), "7", 1);
    // Forced, so a request goes out although the record is valid. When that request fails, the
    // listener gets the old record instead of nothing.
    manager->checkCallRatesTo("7", 1, second, true);
    manager->callRatesRequestFailed("7", 1);
    ASSERT_EQ(second->answers.size(), 1u);
    EXPECT_EQ(second->answers[0].info->info, "Old");

    // Has to come before setCallRates, which stamps the expiry on the record: with -1 the new
    // record is already one second out of date. The unforced check below therefore asks the
    // source, and the failure yields no rates.
    manager->setCallRatesCacheTTL(-1);
    manager->setCallRates(rate(0.3, 0.1, "Stale"), "7", 1);
    auto third = std::make_shared<RatesRecorder>();
    manager->checkCallRatesTo("7", 1, third, false);
    manager->callRatesRequestFailed("7", 1);
    ASSERT_EQ(third->answers.size(), 1u);
    EXPECT_FALSE(third->answers[0].info);
    // Removed: the next failure finds nothing either.
    manager->checkCallRatesTo("7", 1, third, false);
    manager->callRatesRequestFailed("7", 1);
    EXPECT_FALSE(third->answers[1].info);
}

TEST_F(CallRatesManagerTest, ACountryUsesTheCcKey)
{
    manager->checkCallRatesToCountry("48", 1, first, false);
    // The prefix keeps country code 48 apart from a phone number "48" in the same account. The
    // source sees the bare "48" with a flag that marks it as a country.
    EXPECT_EQ(manager->waitingListeners(1, "cc:48"), 1);
    EXPECT_EQ(src->requests[0], AccAndNumber::buildWithAccId(1, "48", true));
    CountryCallRateInfo country = CountryCallRateInfo::countryCallRateInfo("48");
    country.operatorRates << rate(0.1, 0.2, "A");
    manager->setCountryCallRates(country, "48", 1);
    ASSERT_EQ(first->countries.size(), 1u);
    EXPECT_EQ(first->countries[0].info->operatorRates.size(), 1);
    // Country rates are cached like those of numbers: this check is answered at once and the
    // request count stays at one.
    manager->checkCallRatesToCountry("48", 1, second, false);
    ASSERT_EQ(second->countries.size(), 1u);
    EXPECT_EQ(src->requests.size(), 1u);
}

TEST_F(CallRatesManagerTest, AccuracyAndPriceText)
{
    // Two digits apply while the account has no accuracy setting.
    EXPECT_EQ(manager->getCallRatesAccuracy(), 2);
    accounts.members[1]->setValueForKey(3, "checkRate.accuracy");
    accounts.members[1]->setValueForKey(QStringLiteral("$"), "checkRate.currencySignPrefix");
    accounts.members[1]->setValueForKey(QStringLiteral("/min"), "checkRate.currencySignSufix");
    EXPECT_EQ(manager->getCallRatesAccuracy(), 3);
    // With accuracy 3, 0.05 is padded to 0.050, then the prefix and suffix go around it. Here the
    // accuracy sets a fixed number of digits, while for balances it just cuts.
    EXPECT_EQ(manager->callPriceText(rate(0.05, -1), 1), "$0.050/min");
    // Not allowed is no price, and a text-only record has none.
    EXPECT_FALSE(manager->callPriceText(rate(-1, -1), 1));
    // The prices are 0, not negative, so it is the flag that makes the price text disappear.
    CallRateInfo text = rate(0, 0, "Free text");
    text.useOnlyInfo = true;
    EXPECT_FALSE(manager->callPriceText(text, 1));
}

TEST_F(CallRatesManagerTest, NoSourceAnswersAtOnceAndTheMarkerAnswersTheDefault)
{
    // Added without a rates type, so there is no source to ask. The listener is still answered,
    // with its own uid and no rates, instead of being left to wait.
    accounts.add(2);
    manager->checkCallRatesTo("9", 2, first, false);
    ASSERT_EQ(first->answers.size(), 1u);
    EXPECT_FALSE(first->answers[0].info);
    EXPECT_EQ(first->answers[0].uid, 2);
    manager->checkCallRatesToCountry("1", 2, first, false);
    ASSERT_EQ(first->countries.size(), 1u);
    EXPECT_FALSE(first->countries[0].info);

    manager->checkCallRatesTo("9", -1, second, false);
    // The check used -1 and the answer uses the marker. Both resolve to account 1, so they meet on
    // the same waiting list and the listener is told uid 1.
    manager->setCallRates(rate(2, 2), "9", kDefaultAccountMarker);
    ASSERT_EQ(second->answers.size(), 1u);
    EXPECT_EQ(second->answers[0].uid, 1);
}

TEST_F(CallRatesManagerTest, AnswersForAccountsWithoutACacheAreLoggedNotFatal)
{
    testing_support::LogCapture log;
    // Account 42 was never checked, so it has no cache to look in. Each failure leaves one log
    // line and nothing else is expected of it.
    manager->callRatesRequestFailed("1", 42);
    manager->countryCallRatesRequestFailed("48", 42);
    CountryCallRateInfo country = CountryCallRateInfo::countryCallRateInfo("48");
    // A successful answer differs from a failure: it creates the cache for account 43 although
    // nobody asked.
    manager->setCountryCallRates(country, "48", 43);
    EXPECT_TRUE(manager->hasCache(43));
    // The text has to match the service's log message letter for letter, spelling included.
    EXPECT_EQ(log.count("Shouldn't happend check checkCallRatesTo:... for dictionary creation (account uid=42)"), 1);
    EXPECT_EQ(log.count("Shouldn't happend check checkCallRatesToCountry:... for dictionary creation (account uid=42)"),
              1);
}

TEST_F(CallRatesManagerTest, ARequestNobodyAnswersTimesOut)
{
    manager->setRequestTimeoutMs(50);
    manager->checkCallRatesTo("8", 1, first, false);
    // Number and country requests time out separately, so the wait below needs both answers and
    // the source is told twice.
    manager->checkCallRatesToCountry("48", 1, second, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->answers.empty() && !second->countries.empty(); }, 10000));
    EXPECT_FALSE(first->answers[0].info);
    EXPECT_FALSE(second->countries[0].info);
    EXPECT_EQ(src->timedOut.size(), 2u);
    // The timeout also clears the waiting list, so a late answer would find no listener.
    EXPECT_EQ(manager->waitingListeners(1, "8"), 0);
}

} // namespace

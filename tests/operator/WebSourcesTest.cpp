// The operator web API sources against the test HTTP server.
#include "OperatorTestSupport.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcQuendelWebApi.h"
#include "operator/CallRatesManager.h"
#include "operator/CallRatesSrcQuendelWebApi.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"
#include "webapi/WebAPI.h"

#include <gtest/gtest.h>

namespace {

using namespace operator_test;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

// The 10 s time-out is shorter than the 15 s the tests wait, so a request that times out can still
// report before the waiting test gives up.
std::shared_ptr<webapi::WebAPI> webClient(bool allowPlainHttp)
{
    webapi::WebAPIConfig config;
    config.allowPlainHttp = allowPlainHttp;
    config.timeoutMs = 10000;
    return std::make_shared<webapi::WebAPI>(config);
}

// Joins one account, both managers and both web sources to a local server. The number 2 is the
// link: a source is registered under it and account 1 is then given that type, which leads its
// checks to that source.
class WebSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        alice = accounts.add(
            1, {{"balance.requestUrl", server.url("/balance")}, {"checkRate.requestUrl", server.url("/rate")}});
        // The plus, ampersand and equals signs have a meaning of their own in a form body, so a
        // value sent without encoding would show up in the tests.
        alice->setValueForKey(QStringLiteral("alice+1"), "username");
        alice->setValueForKey(QStringLiteral("p&w=1"), "password");
        balances->setAccountAccess(accounts.access());
        balances->setSource(2, balanceSrc);
        balances->setAccountBalanceType(1, 2);
        rates->setAccountAccess(accounts.access());
        rates->setSource(2, rateSrc);
        rates->setAccountCallRatesType(1, 2);
    }
    // Sets the reply, asks, and runs the event loop until the listener hears something. The
    // listener is new for each call, so its first answer belongs to this request. Silence returns
    // a text of its own, which differs from both an empty optional and the "-.--" of a failed
    // request.
    std::optional<QString> balanceAfter(const CannedAnswer& answer)
    {
        server.setAnswer("/balance", answer);
        auto listener = std::make_shared<BalanceRecorder>();
        balances->checkBalance(1, listener, true);
        if (!QTest::qWaitFor([&] { return !listener->answers.empty(); }, 15000))
            return QStringLiteral("(no answer)");
        return listener->answers[0].balance;
    }
    std::optional<CallRateInfo> rateAfter(const QString& number, const QByteArray& reply)
    {
        server.setAnswer("/rate", CannedAnswer::text(reply));
        auto listener = std::make_shared<RatesRecorder>();
        rates->checkCallRatesTo(number, 1, listener, true);
        if (!QTest::qWaitFor([&] { return !listener->answers.empty(); }, 15000)) {
            // An empty optional is also what a bad reply gives, so silence has to be recorded as a
            // failure here or the tests that expect no rate would pass on it.
            ADD_FAILURE() << "no answer";
            return std::nullopt;
        }
        return listener->answers[0].info;
    }

    // Members are built in the order of declaration. The sources below take web and accounts in
    // their initializers, so those two must stay above them. The table is still empty then, which
    // does no harm because access() looks accounts up only when called.
    OperatorHttpServer server;
    Accounts accounts;
    std::shared_ptr<accounts::Member> alice;
    std::shared_ptr<webapi::WebAPI> web = webClient(true);
    std::shared_ptr<BalanceManager> balances = std::make_shared<BalanceManager>();
    std::shared_ptr<BalanceSrcQuendelWebApi> balanceSrc
        = std::make_shared<BalanceSrcQuendelWebApi>(web, accounts.access());
    std::shared_ptr<CallRatesManager> rates = std::make_shared<CallRatesManager>();
    std::shared_ptr<CallRatesSrcQuendelWebApi> rateSrc
        = std::make_shared<CallRatesSrcQuendelWebApi>(web, accounts.access());
};

TEST_F(WebSourcesTest, TheBalanceFormCarriesEncodedLoginAndPassword)
{
    testing_support::LogCapture log;
    EXPECT_EQ(balanceAfter(CannedAnswer::text(R"({"bt":"7.5"})")), "7.5");
    ASSERT_EQ(server.requests("/balance").size(), 1);
    EXPECT_EQ(server.requests("/balance")[0].body, "l=alice%2B1&p=p%26w%3D1");
    EXPECT_EQ(server.requests("/balance")[0].method, "POST");
    // Checks the password in both spellings, raw and percent-encoded, since a logged form body
    // would hold only the second.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("p&w=1") || line.contains("p%26w%3D1")) << line.toStdString();

    // Once an authname is set, it is sent as the login in place of the username.
    alice->setValueForKey(QStringLiteral("bob"), "authname");
    balanceAfter(CannedAnswer::text(R"({"bt":"1"})"));
    EXPECT_EQ(server.requests("/balance").last().form().queryItemValue("l"), "bob");
}

// A balance is accepted as a JSON string or number. Bare numbers such as 404 or 200, text that is
// not JSON, an object without "bt" and an HTTP 500 with a well-formed body all end as "-.--".
TEST_F(WebSourcesTest, BalanceRepliesAndFailures)
{
    const std::vector<std::pair<CannedAnswer, std::optional<QString>>> table{
        {CannedAnswer::text(R"({"bt":"7.5"})"), "7.5"},
        {CannedAnswer::text(R"({"bt":7.5})"), "7.5"},
        {CannedAnswer::text("404"), "-.--"},
        {CannedAnswer::text("200"), "-.--"},
        {CannedAnswer::text("not json"), "-.--"},
        {CannedAnswer::text(R"({"other":1})"), "-.--"},
        {CannedAnswer::text(R"({"bt":"1"})", 500), "-.--"},
    };
    for (const auto& [answer, expected] : table)
        EXPECT_EQ(balanceAfter(answer), expected) << answer.body.toStdString();
}

TEST_F(WebSourcesTest, ThePasswordStaysOffPlainHttpUnlessTheBuildAllowsIt)
{
    // Takes the place of the fixture's source under type 2. The refusal comes before anything is
    // sent, so the server sees no request, yet the listener is still answered with "-.--".
    auto strict = std::make_shared<BalanceSrcQuendelWebApi>(webClient(false), accounts.access());
    balances->setSource(2, strict);
    balances->setAccountBalanceType(1, 2);
    testing_support::LogCapture log;
    EXPECT_EQ(balanceAfter(CannedAnswer::text(R"({"bt":"7.5"})")), "-.--");
    EXPECT_TRUE(server.requests("/balance").isEmpty());
    EXPECT_TRUE(log.contains("Balance request for account uid=1 refused: the password would travel over plain HTTP"));
}

TEST_F(WebSourcesTest, RepliesInReversedOrderReachTheirOwnAccounts)
{
    accounts.add(2, {{"balance.requestUrl", server.url("/fast")}});
    balances->setAccountBalanceType(2, 2);
    CannedAnswer slow = CannedAnswer::text(R"({"bt":"1.11"})");
    // Holds back the reply to account 1, which is asked first, so that account 2 is answered
    // first. Matching replies to accounts by order of request would swap the two balances.
    slow.delayMs = 400;
    server.setAnswer("/balance", slow);
    server.setAnswer("/fast", CannedAnswer::text(R"({"bt":"2.22"})"));
    auto listener = std::make_shared<BalanceRecorder>();
    balances->checkBalance(1, listener, true);
    balances->checkBalance(2, listener, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->answers.size() == 2; }, 15000));
    EXPECT_EQ(listener->answers, (std::vector<BalanceAnswer>{{"2.22", 2}, {"1.11", 1}}));
}

// A rate may come as a JSON number (0.1) or as a string ("0.05"), and both end as doubles.
TEST_F(WebSourcesTest, ANumberReplyGivesBothRates)
{
    const auto info = rateAfter("+48123", R"({"cr":{"r":0.1,"d":"Mobile"},"sr":{"r":"0.05"}})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->callRate, 0.1);
    EXPECT_EQ(info->smsRate, 0.05);
    EXPECT_EQ(info->info, "Mobile");
    EXPECT_EQ(server.requests("/rate").last().body, "n=%2B48123");
    // FullyDecoded turns %2B back into a plus; the default decoding of a query item may leave it
    // encoded.
    EXPECT_EQ(server.requests("/rate").last().form().queryItemValue("n", QUrl::FullyDecoded), "+48123");
}

// A missing call rate must give an empty optional, because a rate of 0 would read as a free call.
// An SMS rate alone is not enough either.
TEST_F(WebSourcesTest, RateRepliesWithoutACallRateAreFailuresNotFreeCalls)
{
    for (const QByteArray& reply : {QByteArray(R"({"cr":{"d":"Mobile"}})"), QByteArray(R"({"sr":{"r":1}})"),
                                    QByteArray("garbage"), QByteArray("200"), QByteArray("500")}) {
        EXPECT_FALSE(rateAfter("5", reply)) << reply.toStdString();
    }
    // Every round asks for the same number, so a listener left behind by any failed reply would
    // still be counted here.
    EXPECT_EQ(rates->waitingListeners(1, "5"), 0);
}

// Entries are joined by their "d" text: A has only a call rate, B has both and C only an SMS rate.
// The missing side is -1, and C, known only from the SMS list, comes after the call entries.
TEST_F(WebSourcesTest, ACountryReplyMergesCallAndSmsRatesByDescription)
{
    server.setAnswer("/rate",
                     CannedAnswer::text(R"({"cr":[{"r":0.1,"d":"A"},{"r":"0.2","d":"B"}],)"
                                        R"("sr":[{"r":0.02,"d":"B"},{"r":0.03,"d":"C"}]})"));
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesToCountry("+48", 1, listener, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->countries.empty(); }, 15000));
    EXPECT_EQ(server.requests("/rate").last().body, "cc=%2B48");
    const auto country = listener->countries[0].info;
    ASSERT_TRUE(country);
    EXPECT_EQ(country->countryCode, "+48");
    ASSERT_EQ(country->operatorRates.size(), 3);
    const auto& list = country->operatorRates;
    EXPECT_EQ(std::make_tuple(list[0].info, list[0].callRate, list[0].smsRate), std::make_tuple("A", 0.1, -1.0));
    EXPECT_EQ(std::make_tuple(list[1].info, list[1].callRate, list[1].smsRate), std::make_tuple("B", 0.2, 0.02));
    // No call rate for C: calls there are not offered, never free.
    EXPECT_EQ(std::make_tuple(list[2].info, list[2].callRate, list[2].smsRate), std::make_tuple("C", -1.0, 0.03));
}

} // namespace

// The template language and the foreign sources against the test HTTP server.
#include "operator/ForeignTemplate.h"
#include "OperatorTestSupport.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcForeignWebApi.h"
#include "operator/CallRatesManager.h"
#include "operator/CallRatesSrcForeignWebApi.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"

#include <gtest/gtest.h>

namespace {

using namespace operator_test;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

QVariantMap answerTemplate(const QString& display, const QVariantMap& more = {})
{
    QVariantMap answer = more;
    answer.insert("displayTemplate", display);
    return answer;
}

TEST(ForeignTemplateTest, CutsFindTheirSidesWithoutRegardToCase)
{
    const std::vector<std::tuple<QString, QString, std::optional<QString>>> table{
        {"x balance=12.50;y", "balance=@;", "12.50"},
        {"x BALANCE=12.50;y", "balance=@;", "12.50"},
        {"x 12.50;y", "absent=@;", "x 12.50"},
        {"x balance=12.50", "balance=@;", "12.50"},
        {"abc", "@", "abc"},
        {"abc", "no separator", std::nullopt},
    };
    for (const auto& [reply, pattern, cut] : table)
        EXPECT_EQ(cutReply(reply, pattern), cut) << pattern.toStdString();
}

TEST(ForeignTemplateTest, AnswersFillTheDisplayAndTestForErrors)
{
    const QVariantMap amount{{"item 0", QVariantMap{{"name", "amount"}, {"value", "balance=@;"}}}};
    const QVariantMap error{
        {"errorParameter",
         QVariantMap{{"value", "status=@;"}, {"isNotEqual", "OK"}, {"errorString", "Service unavailable"}}}};
    QVariantMap both = amount;
    both.insert(error);
    struct Case {
        QVariantMap answer;
        QString reply;
        std::optional<QString> text;
    };
    const std::vector<Case> table{
        {answerTemplate("Credit: @amount@", amount), "x balance=12.50;y", "Credit: 12.50"},
        {answerTemplate("Credit:\\n@amount@", amount), "balance=3;", "Credit:\n3"},
        {answerTemplate("Credit: @amount@", both), "status=FAIL; balance=1;", "Service unavailable"},
        {answerTemplate("Credit: @amount@", both), "status=OK; balance=1;", "Credit: 1"},
        // An empty cut is never an error.
        {answerTemplate("Credit: @amount@", both), "status=; balance=1;", "Credit: 1"},
        // A cut value is not read again as a template.
        {answerTemplate("Credit: @amount@ @other@", amount), "balance=@other@;", "Credit: @other@ @other@"},
        {QVariantMap(), "anything", std::nullopt},
    };
    for (const Case& c : table)
        EXPECT_EQ(foreignAnswerText({{"answerTemplate", c.answer}}, c.reply, nullptr), c.text) << c.reply.toStdString();

    QVariantMap equal{
        {"errorParameter", QVariantMap{{"value", "status=@;"}, {"isEqual", "FAIL"}, {"errorString", "E"}}}};
    EXPECT_EQ(foreignAnswerText({{"answerTemplate", answerTemplate("ok", equal)}}, "status=FAIL;", nullptr), "E");
}

TEST(ForeignTemplateTest, PlaceholdersAreFilledInOnePassAndEscaped)
{
    const PlaceholderValue values = [](const QString& name) -> std::optional<QString> {
        if (name == "user")
            return QStringLiteral("a&b <c>");
        if (name == "loop")
            return QStringLiteral("@loop@");
        return std::nullopt;
    };
    EXPECT_EQ(fillPlaceholders("u=@user@&x=@none@", values, TemplateEscape::Url, true).text,
              "u=a%26b%20%3Cc%3E&x=none");
    EXPECT_EQ(fillPlaceholders("<u>@user@</u>", values, TemplateEscape::Xml, false).text, "<u>a&amp;b &lt;c&gt;</u>");
    EXPECT_EQ(fillPlaceholders("@loop@@loop@", values, TemplateEscape::None, false).text, "@loop@@loop@");
    EXPECT_EQ(fillPlaceholders("mail a@b and @user@", values, TemplateEscape::None, false).text,
              "mail a@b and a&b <c>");
    EXPECT_FALSE(fillPlaceholders("@user@", values, TemplateEscape::None, false).carriesSecret);
    EXPECT_TRUE(fillPlaceholders(
                    "@password@", [](const QString&) { return QStringLiteral("x"); }, TemplateEscape::None, false)
                    .carriesSecret);
}

class ForeignSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        alice = accounts.add(1);
        alice->setValueForKey(QStringLiteral("alice"), "username");
        balances->setAccountAccess(accounts.access());
        balances->setSource(3, balanceSrc);
        balances->setAccountBalanceType(1, 3);
        balanceSrc->client().setAllowPlainHttp(true);
        rates->setAccountAccess(accounts.access());
        rates->setSource(3, rateSrc);
        rates->setAccountCallRatesType(1, 3);
        rateSrc->client().setAllowPlainHttp(true);
        server.setAnswer("/b", CannedAnswer::text("x balance=12.50;y"));
    }
    void TearDown() override
    {
        removeDefault("username");
        removeDefault("number");
    }
    QVariantMap getTemplate(const QString& query) const
    {
        return {{"httpMethodType", "GET"},
                {"requestUrl", server.url("/b") + query},
                {"answerTemplate",
                 answerTemplate("Credit: @amount@",
                                {{"item 0", QVariantMap{{"name", "amount"}, {"value", "balance=@;"}}}})}};
    }
    std::optional<QString> balanceWith(const QVariantMap& tmpl)
    {
        alice->setValueForKey(tmpl, "balance");
        auto listener = std::make_shared<BalanceRecorder>();
        balances->checkBalance(1, listener, true);
        if (!QTest::qWaitFor([&] { return !listener->answers.empty(); }, 15000))
            return QStringLiteral("(no answer)");
        return listener->answers[0].balance;
    }
    std::optional<CallRateInfo> rateWith(const QVariantMap& tmpl, const QString& number)
    {
        alice->setValueForKey(tmpl, "checkRate");
        auto listener = std::make_shared<RatesRecorder>();
        rates->checkCallRatesTo(number, 1, listener, true);
        if (!QTest::qWaitFor([&] { return !listener->answers.empty(); }, 15000)) {
            ADD_FAILURE() << "no answer";
            return std::nullopt;
        }
        return listener->answers[0].info;
    }

    OperatorHttpServer server;
    Accounts accounts;
    std::shared_ptr<accounts::Member> alice;
    std::shared_ptr<BalanceManager> balances = std::make_shared<BalanceManager>();
    std::shared_ptr<BalanceSrcForeignWebApi> balanceSrc = std::make_shared<BalanceSrcForeignWebApi>(accounts.access());
    std::shared_ptr<CallRatesManager> rates = std::make_shared<CallRatesManager>();
    std::shared_ptr<CallRatesSrcForeignWebApi> rateSrc = std::make_shared<CallRatesSrcForeignWebApi>(accounts.access());
};

TEST_F(ForeignSourcesTest, AGetCarriesTheAccountsValuesAndUserDefaultsWin)
{
    EXPECT_EQ(balanceWith(getTemplate("?u=@username@&n=@nothing@")), "Credit: 12.50");
    EXPECT_EQ(server.requests("/b").last().query, "u=alice&n=nothing");
    setDefault("username", "carol&x=1");
    balanceWith(getTemplate("?u=@username@"));
    EXPECT_EQ(server.requests("/b").last().query, "u=carol%26x%3D1");
    EXPECT_EQ(balanceSrc->pendingRequests(), 0);
}

TEST_F(ForeignSourcesTest, APostFillsItsParametersIntoAnXmlBody)
{
    alice->setValueForKey(QStringLiteral("al<i>ce"), "user");
    alice->setValueForKey(7, "pin");
    const QVariantMap post{{"httpMethodType", "POST"},
                           {"requestURL", server.url("/b")},
                           {"parameters",
                            QVariantMap{{"contentType", "application/xml; charset=utf-8"},
                                        {"parameter 1", QVariantMap{{"name", "user"}}},
                                        {"parameter 2", QVariantMap{{"name", "pin"}}}}},
                           {"requestTemplate", "<r><u>@user@</u><p>@pin@</p><k>@unknown@</k></r>"},
                           {"answerTemplate", answerTemplate("done")}};
    EXPECT_EQ(balanceWith(post), "done");
    const auto request = server.requests("/b").last();
    const QByteArray body
        = R"(<?xml version="1.0" encoding="utf-8"?><r><u>al&lt;i&gt;ce</u><p>7</p><k>@unknown@</k></r>)";
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");
}

TEST_F(ForeignSourcesTest, FailuresGiveTheFailureText)
{
    QVariantMap lower = getTemplate("");
    lower.insert("httpMethodType", "get");
    EXPECT_EQ(balanceWith(lower), "-.--");
    server.setAnswer("/b", CannedAnswer::text("x balance=12.50;y", 500));
    EXPECT_EQ(balanceWith(getTemplate("")), "-.--");
    EXPECT_EQ(balanceWith(QVariantMap()), "-.--");
    server.setAnswer("/b", CannedAnswer::text("\xff\xfe not text"));
    EXPECT_EQ(balanceWith(getTemplate("")), "-.--");
}

TEST_F(ForeignSourcesTest, APasswordStaysOffPlainHttp)
{
    balanceSrc->client().setAllowPlainHttp(false);
    testing_support::LogCapture log;
    EXPECT_EQ(balanceWith(getTemplate("?p=@password@")), "-.--");
    EXPECT_TRUE(server.requests("/b").isEmpty());
    EXPECT_TRUE(log.contains("Foreign request to 127.0.0.1 refused: a password would travel over plain HTTP"));
    EXPECT_EQ(balanceWith(getTemplate("?u=@username@")), "Credit: 12.50");
}

TEST_F(ForeignSourcesTest, ARateIsOneReadyTextForTheNumberAsked)
{
    setDefault("number", "999");
    const auto info = rateWith(getTemplate("?n=@number@"), "+4812");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->useOnlyInfo);
    EXPECT_EQ(info->info, "Credit: 12.50");
    EXPECT_EQ(info->callRate, 0);
    EXPECT_EQ(info->smsRate, 0);
    EXPECT_EQ(server.requests("/b").last().query, "n=%2B4812");
    EXPECT_EQ(rateSrc->pendingRequests(), 0);
}

TEST_F(ForeignSourcesTest, RatePostsReadRequestUrlOnly)
{
    const QVariantMap post{{"httpMethodType", "POST"},
                           {"requestURL", server.url("/wrong")},
                           {"requestUrl", server.url("/b")},
                           {"parameters",
                            QVariantMap{{"contentType", "application/x-www-form-urlencoded"},
                                        {"parameter 0", QVariantMap{{"name", "number"}}}}},
                           {"requestTemplate", "n=@number@"},
                           {"answerTemplate", answerTemplate("rate")}};
    EXPECT_EQ(rateWith(post, "+48 1")->info, "rate");
    EXPECT_TRUE(server.requests("/wrong").isEmpty());
    EXPECT_EQ(server.requests("/b").last().body, "n=%2B48%201");
}

TEST_F(ForeignSourcesTest, ACountryRequestHasNoNumberEntry)
{
    alice->setValueForKey(getTemplate("?n=@number@"), "checkRate");
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesToCountry("48", 1, listener, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->countries.empty(); }, 15000));
    EXPECT_EQ(server.requests("/b").last().query, "n=number");
    ASSERT_TRUE(listener->countries[0].info);
    EXPECT_EQ(listener->countries[0].info->operatorRates.value(0).info, "Credit: 12.50");
}

} // namespace

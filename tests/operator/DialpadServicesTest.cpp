// The dial pad over the operator services: a balance and a call rate served by the test HTTP
// server reach the page, whichever thread the answers come on.
#include "OperatorTestSupport.h"
#include "accounts/Keys.h"
#include "calling/Keys.h"
#include "calling/ui/DialpadViewController.h"
#include "core/Askable.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcQuendelWebApi.h"
#include "operator/CallRatesManager.h"
#include "operator/CallRatesSrcQuendelWebApi.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "support/TestPaths.h"
#include "webapi/WebAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace operator_test;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

class DialpadServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        ASSERT_TRUE(server.start());
        webapi::WebAPIConfig config;
        config.allowPlainHttp = true;
        config.timeoutMs = 10000;
        const auto web = std::make_shared<webapi::WebAPI>(config);
        alice = accounts.add(1,
                             {{"balance.requestUrl", server.url("/balance")},
                              {"checkRate.requestUrl", server.url("/rate")},
                              {"balance.type", 2},
                              {"checkRate.type", 2},
                              {"checkRate", QVariantMap{{"currencySignPrefix", "$"}, {"currencySignSufix", "/min"}}}});
        core::Askable::registerConstValue(alice, accounts::kAccountsAccountsDef.text());
        balances->setAccountAccess(accounts.access());
        balances->setSource(2, std::make_shared<BalanceSrcQuendelWebApi>(web, accounts.access()));
        balances->setAccountBalanceType(1, 2);
        rates->setAccountAccess(accounts.access());
        rates->setSource(2, std::make_shared<CallRatesSrcQuendelWebApi>(web, accounts.access()));
        rates->setAccountCallRatesType(1, 2);
        core::Askable::registerConstValue(balances, calling::kBalanceMgrInstance.text());
        core::Askable::registerConstValue(rates, calling::kCallRatesMgrInstance.text());
        page = std::make_unique<calling_ui::DialpadViewController>();
    }
    void TearDown() override
    {
        page.reset();
        core::Askable::destroy();
    }
    QString rateShownFor(const QString& number, const QByteArray& reply)
    {
        server.setAnswer("/rate", CannedAnswer::text(reply));
        page->setNumber(number);
        const QString waiting = QStringLiteral("(waiting)");
        page->checkRateLabel()->setText(waiting);
        page->checkRateForNumber();
        if (!QTest::qWaitFor([&] { return page->checkRateLabel()->text() != waiting; }, 15000))
            ADD_FAILURE() << "no rate answer for " << number.toStdString();
        return page->checkRateLabel()->text();
    }

    OperatorHttpServer server;
    Accounts accounts;
    std::shared_ptr<accounts::Member> alice;
    std::shared_ptr<BalanceManager> balances = std::make_shared<BalanceManager>();
    std::shared_ptr<CallRatesManager> rates = std::make_shared<CallRatesManager>();
    std::unique_ptr<calling_ui::DialpadViewController> page;
};

TEST_F(DialpadServicesTest, ThePadShowsTheServedBalanceAndRate)
{
    server.setAnswer("/balance", CannedAnswer::text(R"({"bt":"12.50"})"));
    page->viewWillAppear();
    EXPECT_FALSE(page->balanceButton()->isHidden()) << "the account has a balance source";
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->balanceButton()->text() == "12.50"; }, 15000))
        << page->balanceButton()->text().toStdString();

    server.setAnswer("/rate", CannedAnswer::text(R"({"cr":{"r":0.1,"d":"Mobile"}})"));
    page->setNumber("+48123");
    page->checkRateForNumber();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->checkRateLabel()->text() == "$0.10/min (Mobile)"; }, 15000))
        << page->checkRateLabel()->text().toStdString();
    EXPECT_EQ(server.requests("/rate").last().body, "n=%2B48123");

    page->show();
    EXPECT_TRUE(testing_support::drainEvents());
    const QString dir = testing_support::screenshotDir();
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/operator_dialpad_balance_rate.png");
    ASSERT_TRUE(page->grab().save(file));
    const QImage picture(file);
    ASSERT_FALSE(picture.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height() && colours.size() < 16; y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 16) << "a blank picture";
}

TEST_F(DialpadServicesTest, RatesShownPerReply)
{
    alice->setValueForKey(3, "checkRate.accuracy");
    const struct {
        const char* number;
        QByteArray reply;
        const char* shown;
    } cases[] = {
        {"+48123", R"({"cr":{"r":0.125,"d":"Poland"}})", "$0.125/min (Poland)"},
        // A negative rate is a destination that is not allowed, never a price.
        {"+48124", R"({"cr":{"r":-1,"d":"Premium"}})", ""},
        {"+48125", "500", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rateShownFor(c.number, c.reply), c.shown) << c.number;
}

TEST_F(DialpadServicesTest, AnAccountThatStripsThePlusStillGetsItsRateShown)
{
    alice->setValueForKey(true, "checkRate.stripPlusSign");
    EXPECT_EQ(rateShownFor("+48123", R"({"cr":{"r":0.2,"d":"Mobile"}})"), "$0.20/min (Mobile)");
    EXPECT_EQ(server.requests("/rate").last().body, "n=48123");
}

TEST_F(DialpadServicesTest, AnswersFromAnotherThreadReachThePage)
{
    auto source = std::make_shared<FakeBalanceSrc>();
    balances->setSource(3, source);
    balances->setAccountBalanceType(1, 3);
    page->viewWillAppear();
    ASSERT_EQ(source->requests, (std::vector<qint64>{1}));
    std::thread sipThread([this] { balances->setBalance(QStringLiteral("4.20 EUR"), 1); });
    sipThread.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->balanceButton()->text() == "4.20 EUR"; }, 15000));
}

} // namespace

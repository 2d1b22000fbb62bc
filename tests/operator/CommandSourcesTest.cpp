// The SIP server-command and billing-header sources on a message layer of their own.
#include "OperatorTestSupport.h"
#include "core/IOLayerImpl.h"
#include "core/NotificationCenter.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcPortaSip.h"
#include "operator/BalanceSrcQuendelSip.h"
#include "operator/CallRatesManager.h"
#include "operator/CallRatesSrcQuendelSip.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipInMessageParser.h"
#include "support/CommaDecimalLocale.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace operator_test;

struct RecordingSender : core::IOSender {
    std::vector<std::pair<QString, QVariantMap>> sent;
    void ioSend(const QVariant& message, const QVariantMap& context) override
    {
        QVariantMap seen = context;
        seen.remove(core::kSharedContextKey);
        sent.push_back({message.toString(), seen});
    }
};

// What no reader took.
struct Leftovers : core::IOInModule {
    QStringList items;
    bool processIn(const QString& item, QVariantMap&, core::IOLayer&) override
    {
        items << item;
        return true;
    }
    qint64 priority() const override { return 9000; }
};

const QString kServer = QStringLiteral("sip:cmd@127.0.0.1:5099");

QString answer(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += QStringLiteral("RIZIDEZ_COMMAND : ") + line + QStringLiteral("\r\n");
    return text;
}

class CommandSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer->setSender(sender);
        layer->setInputParser(std::make_shared<sip::SipInMessageParser>());
        layer->addOutChain({std::make_shared<sip::QNSipServerSourceDetector>()}, sip::kServerCommandChain);
        layer->addInModule(leftovers);
        accounts.add(1, {{"balance.type", 1}, {"checkRate.type", 1}});
        accounts.add(3);
        balances->setAccountAccess(accounts.access());
        balances->setSource(1, balanceSrc);
        balances->setAccountBalanceType(1, 1);
        balanceSrc->attach();
        rates->setAccountAccess(accounts.access());
        rates->setSource(1, rateSrc);
        rates->setAccountCallRatesType(1, 1);
        rates->setAccountCallRatesType(3, 1);
        rateSrc->attach();
    }
    // Delivers the text as a MESSAGE of the stack account from the sender.
    void deliver(const QString& text, int stackIndex, const QString& from = kServer)
    {
        QVariantMap context{{"pj_accId", stackIndex}, {"from", from}, {"CallID", "server-call"}};
        layer->processInMessage(text, context);
    }

    StackIndexes indexes;
    Accounts accounts;
    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    std::shared_ptr<Leftovers> leftovers = std::make_shared<Leftovers>();
    CommandSenderCheck serverOnly
        = [](const QVariantMap& context) { return context.value("from").toString().contains("@127.0.0.1:5099"); };
    int unique = 0;
    std::shared_ptr<BalanceManager> balances = std::make_shared<BalanceManager>();
    std::shared_ptr<BalanceSrcQuendelSip> balanceSrc = std::make_shared<BalanceSrcQuendelSip>(layer, serverOnly);
    std::shared_ptr<CallRatesManager> rates = std::make_shared<CallRatesManager>();
    std::shared_ptr<CallRatesSrcQuendelSip> rateSrc = std::make_shared<CallRatesSrcQuendelSip>(
        layer, serverOnly, [this] { return QStringLiteral("U%1").arg(++unique); });
};

TEST_F(CommandSourcesTest, TheBalanceCommandGoesOnTheServerCommandChain)
{
    auto listener = std::make_shared<BalanceRecorder>();
    balances->checkBalance(1, listener, false);
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0].first.toUtf8(), QByteArray("RIZIDEZ_COMMAND : Get account"));
    EXPECT_EQ(sender->sent[0].second, (QVariantMap{{"pj_accId_Str", 11}, {"chID", "QNServerCmd"}}));
    deliver(answer({"Message : Command", "Account state : 4.20 EUR"}), 11);
    EXPECT_EQ(listener->answers, (std::vector<BalanceAnswer>{{"4.20 EUR", 1}}));
    EXPECT_TRUE(leftovers->items.isEmpty());
}

TEST_F(CommandSourcesTest, BalanceAnswersAreTakenOnlyAsTheyShouldBe)
{
    testing_support::LogCapture log;
    struct Case {
        QString text;
        QString from;
        bool taken;
    };
    const std::vector<Case> table{
        {answer({"Message : Command", "Account state : 1.00"}), kServer, true},
        {answer({"Account state : 2.00"}), kServer, true},
        {answer({"Message : Notify", "Account state : 3.00"}), kServer, false},
        {answer({"Message : Command", "account state : 4.00"}), kServer, false},
        {answer({"Message : Command", "Account state : 5.00"}), "sip:mallory@10.0.0.9", false},
    };
    for (const Case& c : table) {
        leftovers->items.clear();
        balances->invalidate(1);
        deliver(c.text, 11, c.from);
        EXPECT_EQ(leftovers->items.isEmpty(), c.taken) << c.text.toStdString();
        EXPECT_EQ(balances->cachedBalance(1).has_value(), c.taken) << c.text.toStdString();
    }
    EXPECT_TRUE(log.contains("Balance answer from sip:mallory@10.0.0.9 ignored: not the command server of account 11"));
}

TEST_F(CommandSourcesTest, TheRateCommandCarriesItsRequestKey)
{
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesTo("12345", 3, listener, false);
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0].first.toUtf8(), QByteArray("RIZIDEZ_COMMAND : Check rate : 12345; Call-ID : U1~3"));
    EXPECT_EQ(sender->sent[0].second, (QVariantMap{{"pj_accId_Str", 13}, {"chID", "QNServerCmd"}}));
    EXPECT_EQ(rateSrc->pendingRequests(), 1);

    deliver(answer({"Message : Command", "Rate : Alpha;0.05;Call-ID : U1~3"}), 13);
    ASSERT_EQ(listener->answers.size(), 1u);
    const auto& got = listener->answers[0];
    EXPECT_EQ(std::make_tuple(got.number, got.uid, got.info->info, got.info->callRate, got.info->smsRate),
              std::make_tuple(QStringLiteral("12345"), qint64(3), QStringLiteral("Alpha"), 0.05, -1.0));
    EXPECT_EQ(rateSrc->pendingRequests(), 0);
}

TEST_F(CommandSourcesTest, NotAllowedIsMinusOneAndTheMaximumLengthIsSkipped)
{
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesTo("900", 1, listener, false);
    deliver(answer({"Message : Command", "Rate : X;not allowed;120;Call-ID : U1~1"}), 11);
    ASSERT_EQ(listener->answers.size(), 1u);
    EXPECT_EQ(listener->answers[0].info->callRate, -1);
    EXPECT_FALSE(listener->answers[0].info->callAllowed());
    EXPECT_EQ(CallRatesSrcQuendelSip::convertToDict("X;not allowed;120;Call-ID : K"),
              (QMap<QString, QString>{{"Name", "X"}, {"Cost", "not allowed"}, {"MaxLength", "120"}, {"CallId", "K"}}));
}

TEST_F(CommandSourcesTest, ACountryIsSentWithoutPlusAndAnsweredAsAsked)
{
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesToCountry("+48", 1, listener, false);
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0].first, "RIZIDEZ_COMMAND : Check rate : 48; Call-ID : U1~1");
    deliver(answer({"Rate : Poland;0.10;Call-ID : U1~1"}), 11);
    ASSERT_EQ(listener->countries.size(), 1u);
    EXPECT_EQ(listener->countries[0].info->countryCode, "+48");
    EXPECT_EQ(listener->countries[0].info->operatorRates.value(0).callRate, 0.10);
    EXPECT_EQ(rates->waitingListeners(1, "cc:+48"), 0);
}

TEST_F(CommandSourcesTest, BadRateAnswersAreLoggedAndDropped)
{
    testing_support::LogCapture log;
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesTo("1", 1, listener, false);
    const std::vector<std::pair<QString, QString>> table{
        {"Rate : OnlyOne", "Rate 'OnlyOne' has under two pieces, dropped"},
        {"Rate : A;0.1;120;Wrong", "Unknown param :( 'Wrong' in rate 'A;0.1;120;Wrong', dropped"},
        {"Rate : A;0.1;Call-ID : Z", "Uppssi, no AccAndNumber for Z"},
        // The request of account 1 is not answered by another account's server.
        {"Rate : A;0.1;Call-ID : U1~1", "Uppssi, no AccAndNumber for U1~1"},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        deliver(answer({table[i].first}), i == 3 ? 13 : 11);
        EXPECT_TRUE(log.contains(table[i].second)) << table[i].second.toStdString();
    }
    EXPECT_TRUE(leftovers->items.isEmpty());
    EXPECT_TRUE(listener->answers.empty());
    EXPECT_EQ(rateSrc->pendingRequests(), 1);
    // A cost that is no number is no free call.
    deliver(answer({"Rate : A;free;Call-ID : U1~1"}), 11);
    ASSERT_EQ(listener->answers.size(), 1u);
    EXPECT_FALSE(listener->answers[0].info);
}

// The user's locale may write decimals with a comma; the server writes them with a point.
TEST_F(CommandSourcesTest, RateCostsReadAlikeUnderACommaDecimalLocale)
{
    testing_support::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active()) << comma.error.toStdString();
    ASSERT_EQ(std::strtod("0.05", nullptr), 0.0);
    const std::vector<std::pair<QString, double>> table{
        {"0.05", 0.05}, {"+0.25", 0.25}, {"1.5 EUR/min", 1.5}, {"2e-2", 0.02}, {"7", 7.0}};
    auto listener = std::make_shared<RatesRecorder>();
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].first.toStdString());
        rates->checkCallRatesTo(QString::number(100 + i), 1, listener, false);
        deliver(answer({QStringLiteral("Rate : Alpha;%1;Call-ID : U%2~1").arg(table[i].first).arg(i + 1)}), 11);
        ASSERT_EQ(listener->answers.size(), i + 1);
        ASSERT_TRUE(listener->answers[i].info);
        EXPECT_EQ(listener->answers[i].info->callRate, table[i].second);
    }
}

TEST_F(CommandSourcesTest, ACommandOverTheBufferFailsAndTimedOutRequestsAreForgotten)
{
    auto listener = std::make_shared<RatesRecorder>();
    rates->checkCallRatesTo(QString(240, QLatin1Char('5')), 1, listener, false);
    EXPECT_TRUE(sender->sent.empty());
    ASSERT_EQ(listener->answers.size(), 1u);
    EXPECT_FALSE(listener->answers[0].info);
    EXPECT_EQ(CallRatesSrcQuendelSip::commandText(QString(200, QLatin1Char('5')), "k")->toUtf8().size(), 244);

    rates->setRequestTimeoutMs(50);
    auto waiting = std::make_shared<RatesRecorder>();
    rates->checkCallRatesTo("77", 1, waiting, false);
    EXPECT_EQ(rateSrc->pendingRequests(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting->answers.empty(); }, 10000));
    EXPECT_EQ(rateSrc->pendingRequests(), 0);
}

TEST_F(CommandSourcesTest, TheBillingHeaderGivesTheBalanceOfItsAccount)
{
    const std::vector<std::pair<QString, std::optional<QString>>> table{
        {"a:1.50 b:EUR", "1.50 EUR"}, {"a: 1.50", std::nullopt}, {"", std::nullopt}, {"x:7 y:PLN z", "7 PLN"}};
    for (const auto& [header, balance] : table)
        EXPECT_EQ(BalanceSrcPortaSip::balanceOf(header), balance) << header.toStdString();

    auto porta = std::make_shared<BalanceSrcPortaSip>();
    balances->setSource(4, porta);
    balances->setAccountBalanceType(1, 4);
    auto listener = std::make_shared<BalanceRecorder>();
    balances->checkBalance(1, listener, false);
    testing_support::LogCapture log;
    core::NotificationCenter::defaultCenter().postNotificationName("kPortaBilling", {},
                                                                   {{"PortaBilling", "a: 1.50"}, {"PJIndex", 11}});
    EXPECT_TRUE(listener->answers.empty());
    EXPECT_TRUE(log.contains("PortaBilling header 'a: 1.50' has under four pieces, ignored"));
    core::NotificationCenter::defaultCenter().postNotificationName("kPortaBilling", {},
                                                                   {{"PortaBilling", "a:1.50 b:EUR"}, {"PJIndex", 11}});
    EXPECT_EQ(listener->answers, (std::vector<BalanceAnswer>{{"1.50 EUR", 1}}));

    stack::IncomingRequest message;
    message.method = "MESSAGE";
    message.headers = {{"PortaBilling", "a:2 b:EUR"}};
    EXPECT_FALSE(porta->takeRequest(message));
    EXPECT_TRUE(log.contains("Porta Balance: a:2 b:EUR"));
    stack::IncomingRequest options;
    options.method = "OPTIONS";
    EXPECT_FALSE(porta->takeRequest(options));
}

} // namespace

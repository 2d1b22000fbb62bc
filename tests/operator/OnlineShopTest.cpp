// The operator's credit shop against the test HTTP server speaking the payment service's SOAP:
// the amounts become store products, a bought credit's receipt is posted and the balance
// forgotten, and undelivered receipts are kept and re-sent as the service answers.
#include "AddOnsTestSupport.h"
#include "OperatorTestSupport.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "operator/AddOnsModule.h"
#include "operator/BalanceManager.h"
#include "operator/FailedTransactions.h"
#include "operator/HTTPRequest.h"
#include "operator/Keys.h"
#include "operator/OnlineShopAddonsSource.h"
#include "operator/OnlineShopFinalizer.h"
#include "platform/Bundle.h"
#include "platform/NetworkReachability.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using namespace addons_test;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using testing_support::RecordedRequest;

const QString kNamespace = QStringLiteral("http://ns.test/");
const QByteArray kEnvelopeOpen = R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)";
const QByteArray kEnvelopeClose = "</soap:Body></soap:Envelope>";

QByteArray amountsReply(const QList<int>& amounts)
{
    QByteArray charges;
    for (int amount : amounts)
        charges += "<ChargeTypes Amount=\"" + QByteArray::number(amount) + "\" Currency=\"USD\"/>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kEnvelopeOpen
        + "<GetAutoChargeAmountsResponse xmlns=\"http://ns.test/\"><GetAutoChargeAmountsResult>" + charges
        + "</GetAutoChargeAmountsResult></GetAutoChargeAmountsResponse>" + kEnvelopeClose;
}

QByteArray statusReply(const QByteArray& status, const QByteArray& message = "done")
{
    return kEnvelopeOpen
        + "<PerformIPhoneTransactionResponse xmlns=\"http://ns.test/\"><PerformIPhoneTransactionResult><Status>"
        + status + "</Status><Message>" + message
        + "</Message></PerformIPhoneTransactionResult></PerformIPhoneTransactionResponse>" + kEnvelopeClose;
}

QString creditId(int amount) { return platform::Bundle::identifier() + QStringLiteral(".recharge.%1").arg(amount); }

QList<QStringList> storedEntries()
{
    QList<QStringList> list;
    for (const FailedTransaction& entry : FailedTransactions::read())
        list.append({entry.identifier, entry.receipt, entry.username});
    return list;
}

void clearStore()
{
    QFile::remove(FailedTransactions::identifiersPath());
    QFile::remove(FailedTransactions::receiptsPath());
    QFile::remove(FailedTransactions::usernamesPath());
}

struct SourceOwner : AddOnsBuyableItemOwner {
    std::optional<QList<BuyableItem>> items;
    std::optional<QString> error;
    void addKnownBuyableItems(const QList<BuyableItem>& list, const std::shared_ptr<AddOnsSource>&) override
    {
        items = list;
    }
    void requestBuyableItemsError(const QString& e, const std::shared_ptr<AddOnsSource>&) override { error = e; }
};

class OnlineShopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        clearStore();
        forgetHandledTransactions();
        ASSERT_TRUE(server.start());
        config.paymentsNamespace = kNamespace;
        config.creditsDomain = QStringLiteral("example.net");
        config.allowPlainHttp = true;
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(QStringLiteral("paymentsURL"), server.url("/payments"));
        defaults.setObject(QStringLiteral("authname"), QStringLiteral("A&B<Zo\u00eb"));
        defaults.setObject(QStringLiteral("username"), QStringLiteral("user1"));
        server.setResponder("/payments", [this](const RecordedRequest& request) {
            if (request.body.contains("GetAutoChargeAmounts"))
                return CannedAnswer::text(amountsReply(amounts));
            return paymentAnswer;
        });
    }
    void TearDown() override
    {
        platform::NetworkReachability::endSimulation();
        core::Askable::destroy();
        clearStore();
    }
    QList<RecordedRequest> payments() const
    {
        QList<RecordedRequest> list;
        for (const RecordedRequest& request : server.requests("/payments"))
            if (request.body.contains("PerformIPhoneTransaction"))
                list.append(request);
        return list;
    }
    // Posts one receipt and waits until its outcome is in the store.
    bool post(const QString& identifier, const QString& receipt, qint64 index, const QString& login,
              const QString& url = {})
    {
        bool done = false;
        auto* request = new HTTPRequest(config);
        QObject::connect(request, &HTTPRequest::finished, [&done] { done = true; });
        request->Post(OnlineShopFinalizer::transactionBody(kNamespace, login, receipt),
                      url.isEmpty() ? server.url("/payments") : url, identifier, receipt, index, login);
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    OperatorHttpServer server;
    PaymentsConfig config;
    QList<int> amounts{5, 10, 20};
    CannedAnswer paymentAnswer = CannedAnswer::text(statusReply("0"));
    testing_support::LogCapture log;
};

TEST_F(OnlineShopTest, AsksForTheAmountsWithTheExactBody)
{
    auto source = std::make_shared<OnlineShopAddonsSource>(config);
    auto owner = std::make_shared<SourceOwner>();
    source->requestProducts(owner);
    EXPECT_EQ(source->state(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->items.has_value(); }, 10000));
    EXPECT_EQ(source->state(), 0);
    ASSERT_EQ(server.requests("/payments").size(), 1);
    const RecordedRequest request = server.requests("/payments")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.headerCount("SOAPAction"), 0);
    EXPECT_EQ(
        request.body,
        R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:voip="http://ns.test/">)"
        "<soapenv:Header/><soapenv:Body><voip:GetAutoChargeAmounts><voip:idClient>-1</voip:idClient>"
        "<voip:clientType>128</voip:clientType></voip:GetAutoChargeAmounts></soapenv:Body></soapenv:Envelope>");
    ASSERT_EQ(owner->items->size(), 3);
    EXPECT_EQ(owner->items->at(0).appleIdentifier, creditId(5));
    EXPECT_EQ(owner->items->at(1).appleIdentifier, creditId(10));
    EXPECT_EQ(owner->items->at(2).appleIdentifier, creditId(20));
    for (const BuyableItem& item : *owner->items) {
        EXPECT_EQ(item.source, "addOnsSrc:qnsOnlineShop");
        EXPECT_EQ(item.extraInfo, (QVariantMap{{"cons", true}}));
    }
}

TEST_F(OnlineShopTest, RepliesWithoutTheResponseElementGiveNoItems)
{
    const OnlineShopAddonsSource source(config);
    const QString prefixed
        = QString::fromUtf8(amountsReply({5}))
              .replace("<GetAutoChargeAmountsResponse xmlns=", "<m:GetAutoChargeAmountsResponse xmlns:m=")
              .replace("</GetAutoChargeAmountsResponse>", "</m:GetAutoChargeAmountsResponse>");
    EXPECT_TRUE(source.parseOSProductsList(prefixed).isEmpty());
    EXPECT_TRUE(source.parseOSProductsList("<html><body>502</body></html>").isEmpty());
    EXPECT_TRUE(
        source.parseOSProductsList("<GetAutoChargeAmountsResponse><x</GetAutoChargeAmountsResponse>").isEmpty());
    const QString withEntity = "<GetAutoChargeAmountsResponse><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                               "<GetAutoChargeAmountsResult><ChargeTypes Amount=\"&e;\"/></GetAutoChargeAmountsResult>"
                               "</GetAutoChargeAmountsResponse>";
    EXPECT_TRUE(source.parseOSProductsList(withEntity).isEmpty());
    EXPECT_EQ(source.parseOSProductsList(QString::fromUtf8(amountsReply({})).append("")).size(), 0);
}

TEST_F(OnlineShopTest, AFailedAmountRequestIsTheSourcesError)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    platform::UserDefaults::standard().setObject("paymentsURL", QStringLiteral("http://127.0.0.1:%1/p").arg(port));
    auto source = std::make_shared<OnlineShopAddonsSource>(config);
    auto owner = std::make_shared<SourceOwner>();
    source->requestProducts(owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->error.has_value(); }, 10000));
    EXPECT_FALSE(owner->items);
}

// The settings can lose the payment address after the start (an import): a fetch fails and a
// bought credit waits for a later attempt, the program goes on.
TEST_F(OnlineShopTest, APaymentAddressGoneSinceTheStartFailsTheFetchAndKeepsTheReceipt)
{
    platform::UserDefaults::standard().setObject("paymentsURL", QString());
    auto source = std::make_shared<OnlineShopAddonsSource>(config);
    auto owner = std::make_shared<SourceOwner>();
    source->requestProducts(owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->error.has_value(); }, 5000));
    EXPECT_EQ(*owner->error, QStringLiteral("No paymentsURL key in settings set!"));
    OnlineShopFinalizer finalizer(config);
    finalizer.recordTransactionIdentifier(creditId(5), "FIVE", -1, "user1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finalizer.postsInFlight(); }, 5000));
    EXPECT_TRUE(server.requests("/payments").isEmpty());
    EXPECT_EQ(storedEntries(), (QList<QStringList>{{creditId(5), "FIVE", "user1"}}));
}

TEST_F(OnlineShopTest, PlainHttpIsRefusedUnlessTheBuildAllowsIt)
{
    config.allowPlainHttp = false;
    auto source = std::make_shared<OnlineShopAddonsSource>(config);
    auto owner = std::make_shared<SourceOwner>();
    source->requestProducts(owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->error.has_value(); }, 5000));
    ASSERT_TRUE(post(creditId(10), "UkVD", -1, "user1"));
    EXPECT_TRUE(server.requests("/payments").isEmpty());
    EXPECT_EQ(storedEntries(), (QList<QStringList>{{creditId(10), "UkVD", "user1"}})) << "kept for later";

    AddOnsModule module(config);
    module.bootFinalize("normal");
    module.manager()->fetchAvailableProducts();
    EXPECT_TRUE(log.contains("Requested fetch but no sources added, check config!"));
}

TEST_F(OnlineShopTest, TheModuleInstallsTheShopForAnHttpsService)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    platform::UserDefaults::standard().setObject("paymentsURL",
                                                 QStringLiteral("https://shop:secret@127.0.0.1:%1/p").arg(port));
    // The data root's own store, which the module's manager uses.
    const auto standard = platform::LocalStore::standard();
    ASSERT_TRUE(standard->writeCatalog({product(creditId(5), 4.99)}));
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{standard->catalogPath()};
    AddOnsModule module(config);
    module.bootFinalize("normal");
    EXPECT_EQ(core::Askable::askFor(operator_services::kAddonsManager), module.manager());
    EXPECT_FALSE(module.manager()->autoRestore());
    module.manager()->fetchAvailableProducts();
    EXPECT_TRUE(module.manager()->fetchInProgress()) << "the credit source was asked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !module.manager()->fetchInProgress(); }, 10000))
        << "a source that cannot connect ends its part of the fetch";

    config.allowPlainHttp = false;
    ASSERT_TRUE(post(creditId(5), "UkVD", -1, "user1", QStringLiteral("http://shop:secret@127.0.0.1:%1/p").arg(port)));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Payment service address http://127.0.0.1:%1/p refused: https required").arg(port)));
    EXPECT_FALSE(log.messages().join("\n").contains("secret"));
}

TEST_F(OnlineShopTest, ABoughtCreditPostsTheReceiptAndForgetsTheBalance)
{
    QTemporaryDir dir;
    auto store = std::make_shared<platform::LocalStore>(dir.path());
    ASSERT_TRUE(store->writeCatalog({product(creditId(5), 4.99), product(creditId(10), 9.99)}));
    auto queue = std::make_shared<platform::PaymentQueue>(store);
    operator_test::Accounts accounts;
    accounts.add(1);
    auto balances = std::make_shared<BalanceManager>();
    balances->setAccountAccess(accounts.access());
    core::Askable::registerConstValue(balances, calling::kBalanceMgrInstance.text());
    balances->setBalance(QStringLiteral("1.00"), 1);
    ASSERT_TRUE(balances->cachedBalance(1));

    auto manager = AddOnsManager::create(queue);
    auto finalizer = std::make_shared<OnlineShopFinalizer>(config);
    manager->addBuyableSource(std::make_shared<OnlineShopAddonsSource>(config));
    manager->addTransactinsFinalizer(finalizer);
    manager->fetchAvailableProducts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 10000));
    ASSERT_EQ(manager->verifiedProducts().size(), 2) << "the store does not sell the amount of 20";
    EXPECT_EQ(finalizer->knownProducts(), (QStringList{creditId(5), creditId(10)}));

    std::shared_ptr<AddOnsProduct> ten;
    for (const auto& p : manager->verifiedProducts())
        if (p->skProduct.productIdentifier == creditId(10))
            ten = p;
    ASSERT_TRUE(ten && ten->available);
    manager->buy(ten);
    ASSERT_EQ(queue->transactions().size(), 1);
    settle();
    ASSERT_TRUE(queue->approve(queue->transactions()[0]->transactionIdentifier));
    const QByteArray receipt = queue->transactions()[0]->transactionReceipt;
    ASSERT_GT(receipt.size(), 48) << "long enough for two lines of Base64";
    ASSERT_TRUE(QTest::qWaitFor([&] { return payments().size() == 1; }, 10000));
    EXPECT_FALSE(balances->cachedBalance(1)) << "the next balance check goes to the server";

    QByteArray base64;
    const QByteArray plain = receipt.toBase64();
    for (qsizetype i = 0; i < plain.size(); i += 64)
        base64 += (i ? "\r\n" : "") + plain.mid(i, 64);
    const QByteArray blanks(41, ' ');
    const QByteArray expected
        = R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:voip="http://ns.test/">)"
        + blanks + "<soapenv:Header/>" + blanks + "<soapenv:Body>" + blanks
        + R"(<PerformIPhoneTransaction xmlns="http://ns.test/">)" + blanks + "<login>A&amp;B&lt;Zo\xc3\xab</login>"
        + blanks + "<password></password>" + blanks + "<email></email>" + blanks + "<receipt>" + base64 + "</receipt>"
        + blanks + "<signupTransaction>false</signupTransaction>" + blanks + "<planPackId>0</planPackId>" + blanks
        + "</PerformIPhoneTransaction>" + blanks + "</soapenv:Body>" + blanks + "</soapenv:Envelope>";
    const RecordedRequest request = payments()[0];
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_EQ(request.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.headerCount("SOAPAction"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->transactions().isEmpty() && !finalizer->postsInFlight(); }, 5000));
    EXPECT_TRUE(storedEntries().isEmpty()) << "delivered";
    EXPECT_FALSE(log.messages().join("\n").contains(QString::fromLatin1(plain.left(20)))) << "receipts are not logged";
    EXPECT_FALSE(log.messages().join("\n").contains("Zo\u00eb")) << "logins are not logged";
    const std::weak_ptr<AddOnsManager> gone = manager;
    manager.reset();
    core::Askable::destroy();
    EXPECT_TRUE(gone.expired());
}

TEST_F(OnlineShopTest, AnEmptyAuthNameSendsTheUserName)
{
    platform::UserDefaults::standard().setObject("authname", QString());
    OnlineShopFinalizer finalizer(config);
    auto product = std::make_shared<AddOnsProduct>(addons_test::product(creditId(5), 4.99));
    ASSERT_TRUE(finalizer.productVerified(product, BuyableItem(kOnlineShopSourceUid, creditId(5))));
    EXPECT_FALSE(finalizer.productVerified(product, BuyableItem("addOnsSrc:other", creditId(5))));
    EXPECT_FALSE(finalizer.productVerified(product, std::nullopt));
    EXPECT_EQ(finalizer.knownProducts(), QStringList{creditId(5)});
    platform::StoreTransaction transaction;
    transaction.transactionIdentifier = "t1";
    transaction.transactionState = platform::StoreTransaction::Purchased;
    transaction.payment.productIdentifier = creditId(5);
    transaction.transactionReceipt = "receipt";
    QVariant shortCode;
    ASSERT_TRUE(finalizer.productBought(product, nullptr, &shortCode, transaction));
    EXPECT_EQ(shortCode.toString(), creditId(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return payments().size() == 1; }, 10000));
    EXPECT_TRUE(payments()[0].body.contains("<login>user1</login>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finalizer.postsInFlight(); }, 10000));
    EXPECT_FALSE(finalizer.productBought(nullptr, nullptr, &shortCode, transaction));
    auto other = std::make_shared<AddOnsProduct>(addons_test::product("net.other.x", 1));
    EXPECT_FALSE(finalizer.productBought(other, nullptr, &shortCode, transaction));
    EXPECT_FALSE(finalizer.failedProductBought(other, nullptr, &shortCode));
    EXPECT_TRUE(finalizer.failedProductBought(product, nullptr, &shortCode));
    EXPECT_TRUE(finalizer.productRestored(nullptr, nullptr, &shortCode));
}

TEST_F(OnlineShopTest, AReceiptIsKeptWhileItTravelsAndOnceWhenItFails)
{
    OnlineShopFinalizer finalizer(config);
    paymentAnswer = CannedAnswer::text(statusReply("0"));
    paymentAnswer.delayMs = 1500;
    finalizer.recordTransactionIdentifier(creditId(5), "FIVE", -1, "user1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return payments().size() == 1; }, 10000));
    EXPECT_EQ(storedEntries(), (QList<QStringList>{{creditId(5), "FIVE", "user1"}}))
        << "a quit before the answer loses no receipt";
    finalizer.unrecordedTransaction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finalizer.postsInFlight(); }, 10000));
    EXPECT_EQ(payments().size(), 1) << "a re-send leaves a receipt under way alone";
    EXPECT_TRUE(storedEntries().isEmpty());

    paymentAnswer = CannedAnswer::text("<html>down</html>", 503);
    finalizer.recordTransactionIdentifier(creditId(10), "TEN", -1, "user1");
    finalizer.recordTransactionIdentifier(creditId(10), "TEN-2", -1, "user1");
    finalizer.recordTransactionIdentifier("net.other.product", "X", -1, "user1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finalizer.postsInFlight(); }, 10000));
    EXPECT_EQ(storedEntries(), (QList<QStringList>{{creditId(10), "TEN", "user1"}, {creditId(10), "TEN-2", "user1"}}));
    EXPECT_EQ(payments().size(), 3) << "only credit is posted";

    // Two purchases of one product by one login stay two entries: delivering one keeps the other.
    paymentAnswer = CannedAnswer::text(statusReply("0"));
    bool done = false;
    auto* second = new HTTPRequest(config);
    QObject::connect(second, &HTTPRequest::finished, [&done] { done = true; });
    second->Post(OnlineShopFinalizer::transactionBody(kNamespace, "user1", "TEN"), server.url("/payments"),
                 creditId(10), "TEN", 1, "user1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(storedEntries(), (QList<QStringList>{{creditId(10), "TEN-2", "user1"}}));
}

// How each answer leaves the undelivered store, for a new purchase (-1) and a re-sent entry.
struct Outcome {
    const char* name;
    QByteArray reply; // empty: the connection is refused
    int httpStatus;
    qint64 index;
    int expectedEntries;
    bool keepsOldEntry;
};

class PaymentOutcomes : public OnlineShopTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(PaymentOutcomes, StoreAfterTheAnswer)
{
    const Outcome& c = GetParam();
    // One older entry of the same purchase and login, as a failed earlier post left it.
    FailedTransactions::append({creditId(10), "OLD", "user1"});
    QString url = server.url("/payments");
    QTcpServer closed;
    if (c.reply.isEmpty()) {
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/payments").arg(closed.serverPort());
        closed.close();
    }
    paymentAnswer = CannedAnswer::text(c.reply, c.httpStatus);
    ASSERT_TRUE(post(creditId(10), c.index < 0 ? "NEW" : "OLD", c.index, "user1", url));
    const auto entries = storedEntries();
    EXPECT_EQ(entries.size(), c.expectedEntries);
    if (c.keepsOldEntry) {
        EXPECT_TRUE(!entries.isEmpty() && entries[0][1] == "OLD");
    }
    if (c.expectedEntries == 2) {
        EXPECT_EQ(entries[1], (QStringList{creditId(10), "NEW", "user1"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PaymentOutcomes,
    ::testing::Values(Outcome{"NewStatus0", statusReply("0"), 200, -1, 1, true},
                      Outcome{"NewStatusMinus12KeepsOlder", statusReply("-12"), 200, -1, 1, true},
                      Outcome{"NewStatusPaddedZero", statusReply("  +0 "), 200, -1, 1, true},
                      Outcome{"NewOtherStatus", statusReply("3", "bad receipt"), 200, -1, 2, true},
                      Outcome{"NewHtmlPage", "<!DOCTYPE html><html><body>Error</body></html>", 500, -1, 2, true},
                      Outcome{"NewStatusNotANumber", statusReply("abc"), 200, -1, 2, true},
                      Outcome{"NewPrefixedStatusIsNoStatus", "<r xmlns:p=\"urn:x\"><p:Status>0</p:Status></r>", 200, -1,
                              2, true},
                      Outcome{"NewRefused", {}, 0, -1, 2, true},
                      Outcome{"ResentFirstDelivered", statusReply("0"), 200, 0, 0, false},
                      Outcome{"ResentFirstMinus12", statusReply("-12"), 200, 0, 0, false},
                      Outcome{"ResentPastTheEndSearchesFromTheLast", statusReply("0"), 200, 3, 0, false},
                      Outcome{"ResentFailsKeepsOneCopy", statusReply("7"), 200, 0, 1, true},
                      Outcome{"ResentRefusedKeepsOneCopy", {}, 0, 0, 1, true},
                      Outcome{"ResentHtmlKeepsOneCopy", "<html>oops</html>", 502, 0, 1, true}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

TEST_F(OnlineShopTest, ReplyStatusAndMessageAreReadByTheirExactNames)
{
    qint64 status = 0;
    QString message;
    HTTPRequest::parseReply(statusReply("-12", "dup"), &status, &message);
    EXPECT_EQ(status, -12);
    EXPECT_EQ(message, "dup");
    HTTPRequest::parseReply("<a><Status>0</Status><Message>half", &status, &message);
    EXPECT_EQ(status, 0) << "what was read before the error counts";
    HTTPRequest::parseReply("<a><Status>12x</Status></a>", &status, &message);
    EXPECT_EQ(status, 12);
    HTTPRequest::parseReply("<!DOCTYPE a [<!ENTITY z \"0\">]><a><Status>&z;</Status></a>", &status, &message);
    EXPECT_EQ(status, HTTPRequest::kNoStatus) << "no DTD or entity is taken";
}

TEST_F(OnlineShopTest, StoredEntriesAreResentLastToFirstOnceEach)
{
    FailedTransactions::append({creditId(5), "FIRST\r\nLINE", "user1"});
    FailedTransactions::append({creditId(10), "SECOND", "user2"});
    OnlineShopFinalizer finalizer(config);
    platform::NetworkReachability::simulateLinkState({false, false, false});
    settle();
    EXPECT_TRUE(payments().isEmpty()) << "nothing is sent without a network";

    platform::NetworkReachability::simulateLinkState({true, false, false});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return payments().size() == 2 && !finalizer.resending() && !finalizer.postsInFlight(); }, 10000));
    const auto sent = payments();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].body.contains("<receipt>SECOND</receipt>"));
    EXPECT_TRUE(sent[0].body.contains("<login>user2</login>"));
    EXPECT_TRUE(sent[1].body.contains("<receipt>FIRST\r\nLINE</receipt>")) << "line breaks as sent first";
    EXPECT_TRUE(storedEntries().isEmpty()) << "both delivered, the first one too";
}

TEST_F(OnlineShopTest, ResendsDoNotOverlap)
{
    paymentAnswer = CannedAnswer::text("<html>busy</html>", 503);
    FailedTransactions::append({creditId(5), "FIRST", "user1"});
    FailedTransactions::append({creditId(10), "SECOND", "user1"});
    OnlineShopFinalizer finalizer(config);
    int runs = 0;
    QObject::connect(&finalizer, &OnlineShopFinalizer::resendDone, [&runs] { ++runs; });
    finalizer.unrecordedTransaction();
    finalizer.unrecordedTransaction();
    finalizer.unrecordedTransaction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2 && !finalizer.postsInFlight(); }, 15000));
    settle();
    EXPECT_EQ(runs, 2) << "the calls during a run make one more run";
    EXPECT_EQ(payments().size(), 4);
    EXPECT_EQ(storedEntries().size(), 2) << "failed re-sends keep exactly one copy each";
}

TEST_F(OnlineShopTest, ListsOfUnequalLengthAreReadUpToTheShortest)
{
    FailedTransactions::append({creditId(5), "FIRST", "user1"});
    FailedTransactions::append({creditId(10), "SECOND", "user1"});
    // A crash after the first file of a third entry was written.
    QVariantList identifiers{creditId(5), creditId(10), creditId(20)};
    ASSERT_TRUE(platform::PropertyList::write(FailedTransactions::identifiersPath(), identifiers));
    EXPECT_EQ(storedEntries().size(), 2);
    EXPECT_TRUE(log.contains("Undelivered purchases lists differ in length (3, 2, 2), read up to 2"));
}

} // namespace

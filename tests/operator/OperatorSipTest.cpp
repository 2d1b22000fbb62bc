// The SIP sources on the running engine, with SIPp as the operator's command server and registrar.
#include "OperatorTestSupport.h"
#include "core/Askable.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcPortaSip.h"
#include "operator/BalanceSrcQuendelSip.h"
#include "operator/CallRatesManager.h"
#include "operator/CallRatesSrcQuendelSip.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"

#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace {

using namespace operator_test;
using testing_support::Sipp;

// Answers arrive on the stack's threads.
struct SafeBalances : BalanceListenerProtocol {
    // Mutable, because the const reader below must lock it too.
    mutable std::mutex lock;
    std::vector<BalanceAnswer> answers;
    void onBalanceUpdate(const std::optional<QString>& balance, qint64 uid) override
    {
        std::lock_guard guard(lock);
        answers.push_back({balance, uid});
    }
    // Hands back a copy made under the lock, so a test can poll and compare it while another
    // answer is being pushed.
    std::vector<BalanceAnswer> all() const
    {
        std::lock_guard guard(lock);
        return answers;
    }
};

// Same locking as SafeBalances. The number is kept with each answer so a test can check which call
// the rate was given for.
struct SafeRates : CallRatesListenerProtocol {
    mutable std::mutex lock;
    std::vector<RateAnswer> answers;
    void onCallRatesUpdate(const std::optional<CallRateInfo>& info, const QString& number, qint64 uid) override
    {
        std::lock_guard guard(lock);
        answers.push_back({info, number, uid});
    }
    std::vector<RateAnswer> all() const
    {
        std::lock_guard guard(lock);
        return answers;
    }
};

// Runs one engine per test on loopback and wires both managers to the same account list. The id 1
// ties everything together: it is added to accounts, given to the SipAccount, passed to the check
// calls and expected back as the uid.
class OperatorSipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDefault("boundAddr", "127.0.0.1");
        setDefault("useSystemDNS", true);
        port = testing_support::freeSipPort();
        ASSERT_GT(port, 0);
        setDefault("sipPort", port);
        sip::SipAccountIdTransformer::registerAsTransformer();
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup({});
        boot->bootBind({});
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        ASSERT_TRUE(engine().start());
        accounts.add(1);
        balances->setAccountAccess(accounts.access());
        rates->setAccountAccess(accounts.access());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the key is withdrawn while the manager it refers to still
        // exists, and only then is the boot object destroyed.
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
        sip::SipAccountIdTransformer::unregisterAsTransformer();
    }
    // Dereferences boot, so it may be called only after SetUp has created it and before TearDown
    // resets it.
    sip::SIP& engine() { return *boot->sipManager(); }
    // commandPort: where the operator's command server sends from (0: none is trusted).
    int addAccount(const stack::AccountConfig& config, int commandPort = 0)
    {
        int index = -1;
        stack::Status status = stack::Status::Unknown;
        // The lambda's assignment both returns the status to withEndpoint and keeps it outside, so
        // the next check can report the actual status.
        EXPECT_TRUE(engine().withEndpoint(
            [&](stack::Endpoint& endpoint) { return status = endpoint.addAccount(config, true, &index); }));
        EXPECT_EQ(status, stack::Status::Success);
        QVariantMap settings{{"username", "alice"}, {"server", "127.0.0.1"}};
        if (commandPort > 0)
            settings.insert("commandServer", QStringLiteral("sip:cmd@127.0.0.1:%1").arg(commandPort));
        engine().accountTable()->add(std::make_shared<sip::SipAccount>(1, index, settings));
        return index;
    }
    static stack::AccountConfig aliceConfig(const QString& registrar = {})
    {
        stack::AccountConfig config;
        config.id = QStringLiteral("sip:alice@127.0.0.1");
        config.registrarUri = registrar;
        config.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), "alice", "secret"}};
        return config;
    }
    // ASSERT_TRUE needs a void function, and when it fails it leaves only this helper, not the
    // calling test.
    static void startPeer(Sipp& peer)
    {
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    }

    int port = 0;
    // Declared before boot, so it is constructed earlier and destroyed later than the engine whose
    // messages it collects.
    testing_support::LogCapture log;
    std::unique_ptr<sip::SipBoot> boot;
    Accounts accounts;
    std::shared_ptr<BalanceManager> balances = std::make_shared<BalanceManager>();
    std::shared_ptr<CallRatesManager> rates = std::make_shared<CallRatesManager>();
};

TEST_F(OperatorSipTest, BalanceAndRateCommandsAreAnsweredOnTheServersRoute)
{
    Sipp server(QStringLiteral("operator_commands_server.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The port is chosen before the server starts, because the account's commandServer setting has
    // to name it first.
    addAccount(aliceConfig(), server.choosePort());
    auto balanceSrc = std::make_shared<BalanceSrcQuendelSip>(engine().sipMessagesIOLayer());
    balanceSrc->attach();
    balances->setSource(1, balanceSrc);
    // The first argument is the account and the second the key given to setSource; the billing
    // test pairs 4 with 4 in the same way.
    balances->setAccountBalanceType(1, 1);
    auto rateSrc = std::make_shared<CallRatesSrcQuendelSip>(engine().sipMessagesIOLayer());
    rateSrc->attach();
    rates->setSource(1, rateSrc);
    rates->setAccountCallRatesType(1, 1);

    startPeer(server);
    // No command is sent until the log shows a route for the server. qWaitFor keeps the event loop
    // running and returns as soon as the condition holds, so 15 seconds is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.messages().filter("route for server").isEmpty(); }, 15000))
        << server.output().toStdString();

    auto balance = std::make_shared<SafeBalances>();
    balances->checkBalance(1, balance, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !balance->all().empty(); }, 15000)) << server.output().toStdString();
    // Comparing the whole vector also fails if a second answer has already arrived.
    EXPECT_EQ(balance->all(), (std::vector<BalanceAnswer>{{"4.20 EUR", 1}}));

    auto rate = std::make_shared<SafeRates>();
    rates->checkCallRatesTo("48123", 1, rate, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rate->all().empty(); }, 15000)) << server.output().toStdString();
    const RateAnswer got = rate->all()[0];
    ASSERT_TRUE(got.info);
    // An exact comparison of doubles: it passes only if the source yields the same nearest double
    // as the literal 0.05.
    EXPECT_EQ(got.info->callRate, 0.05);
    EXPECT_EQ(got.info->info, "Alpha");
    EXPECT_EQ(got.number, "48123");
    // The answered request must no longer be counted as pending by the source.
    EXPECT_EQ(rateSrc->pendingRequests(), 0);
    EXPECT_EQ(server.waitFinished(15000), 0) << server.output().toStdString();
}

TEST_F(OperatorSipTest, TheBillingHeaderOfARegisterAnswerIsTheBalance)
{
    Sipp registrar(QStringLiteral("register_porta_billing.xml"));
    startPeer(registrar);
    auto porta = std::make_shared<BalanceSrcPortaSip>();
    balances->setSource(4, porta);
    balances->setAccountBalanceType(1, 4);
    auto balance = std::make_shared<SafeBalances>();
    // The listener is waiting before the account is added or any REGISTER is requested, so the
    // balance can only come from the registration below.
    balances->checkBalance(1, balance, false);

    stack::AccountConfig config = aliceConfig(QStringLiteral("sip:127.0.0.1:%1").arg(registrar.port()));
    config.regTimeoutSec = 60;
    const int index = addAccount(config);
    ASSERT_TRUE(engine().withEndpoint(
        [&](stack::Endpoint& endpoint) { return endpoint.setRegistration(index, stack::RegistrationAction::Renew); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !balance->all().empty(); }, 15000)) << registrar.output().toStdString();
    EXPECT_EQ(balance->all(), (std::vector<BalanceAnswer>{{"1.50 EUR", 1}}));
    EXPECT_EQ(registrar.waitFinished(15000), 0) << registrar.output().toStdString();
}

// A second endpoint on loopback asks the engine's stack for its capabilities.
struct OptionsAsker {
    // The account only sends requests, so registering on add is switched off. The index stored in
    // account is what ask() later sends from.
    OptionsAsker()
    {
        EXPECT_EQ(endpoint.start(), stack::Status::Success);
        stack::TransportConfig udp;
        udp.boundAddress = QStringLiteral("127.0.0.1");
        EXPECT_EQ(endpoint.createTransport(stack::TransportType::Udp, udp), stack::Status::Success);
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:bob@127.0.0.1");
        cfg.registerOnAdd = false;
        EXPECT_EQ(endpoint.addAccount(cfg, true, &account), stack::Status::Success);
    }
    ~OptionsAsker() { endpoint.destroy(stack::DestroyMode::Offline); }
    // Blocks until the outcome arrives or 15 seconds pass; on a timeout the result is empty, which
    // callers must check before reading it.
    std::optional<stack::PagerOutcome> ask(int port)
    {
        stack::PagerRequest request;
        request.account = account;
        request.method = QStringLiteral("OPTIONS");
        request.to = QStringLiteral("sip:alice@127.0.0.1:%1").arg(port);
        std::mutex lock;
        std::optional<stack::PagerOutcome> outcome;
        EXPECT_EQ(endpoint.sendRequest(request,
                                       [&](const stack::PagerOutcome& o) {
                                           std::lock_guard guard(lock);
                                           outcome = o;
                                       }),
                  stack::Status::Success);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The predicate runs on the test's thread while the callback may be writing from
                // another, so both take the lock.
                std::lock_guard guard(lock);
                return outcome.has_value();
            },
            15000));
        std::lock_guard guard(lock);
        return outcome;
    }
    stack::Endpoint endpoint;
    int account = -1;
};

TEST_F(OperatorSipTest, TheBalanceModuleLeavesOptionsToTheCapabilityAnswerWhichRefusesThemWhileShuttingDown)
{
    auto porta = std::make_shared<BalanceSrcPortaSip>();
    // %3A is an escaped colon. The string must not go through QString::arg, which would read %3 as
    // a place marker.
    const QString tag = QStringLiteral("+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\"");
    ASSERT_TRUE(engine().withEndpoint([&](stack::Endpoint& endpoint) {
        porta->doRegister(endpoint);
        // The tag is captured by value because the endpoint keeps this function after the
        // enclosing lambda has returned.
        endpoint.setOptionsFeatureTags([tag](const stack::IncomingRequest&) { return QStringList{tag}; });
        return stack::Status::Success;
    }));
    OptionsAsker asker;

    const std::optional<stack::PagerOutcome> open = asker.ask(port);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->statusCode, 200);
    EXPECT_TRUE(stack::headerValue(open->headers, QStringLiteral("Contact")).contains(QStringLiteral("icsi-ref")))
        << stack::headerValue(open->headers, QStringLiteral("Contact")).toStdString();
    EXPECT_FALSE(stack::headerValue(open->headers, QStringLiteral("Allow")).isEmpty());

    // Only this flag changes between the two identical requests, so the move from 200 to 480 is
    // due to it.
    engine().setIsShutingdown(true);
    const std::optional<stack::PagerOutcome> closing = asker.ask(port);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->statusCode, 480);
    EXPECT_FALSE(log.messages().filter(QStringLiteral("while shutting down: 480")).isEmpty());
    // The capture spans both requests, so this shows that neither was claimed by a hook, including
    // the one porta registered.
    EXPECT_TRUE(log.messages().filter(QStringLiteral("taken by a request hook")).isEmpty());

    (void)engine().withEndpoint([&](stack::Endpoint& endpoint) {
        // Both registrations are undone while porta is still alive; it is a local and goes away
        // before TearDown stops the engine.
        endpoint.setOptionsFeatureTags(nullptr);
        porta->doUnregister(endpoint);
        return stack::Status::Success;
    });
}

} // namespace

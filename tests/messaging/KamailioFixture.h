/*
 * Brings up a SIP engine and a Kamailio server on loopback and registers two accounts there, so
 * that tests can send real messages from one account to the other. The order matters: settings are
 * written before the engine boots, the server must run before its port can be put into addresses
 * and accounts, and the store's module is booted last on the finished message layer. A small input
 * module repairs the sender's address on incoming messages, using the server's port. Teardown goes
 * the other way, with the module dropped before the engine it is wired to.
 */
#pragma once
// Two accounts of one running engine, alice and bob, registered at Kamailio on loopback, with
// the message store's module wired into the engine's message layer.
#include "MessagingFixture.h"

#include "core/Log.h"
#include "messaging/FromToTransformer.h"
#include "messaging/InBandIds.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "support/SipServers.h"

namespace messaging_test {

using testing_support::Kamailio;

// The stack writes From without port, while Kamailio takes only "127.0.0.1:PORT" as itself: this
// puts its port back into the sender's address before the receipt module answers there, as a
// real domain would need no port at all.
struct SenderPort : core::IOInModule {
    // Stays 0 until SetUp copies the server's port here, which is known only once Kamailio has
    // been started.
    int port = 0;
    bool processIn(const QString&, QVariantMap& context, core::IOLayer&) override
    {
        const QString from = context.value("from").toString();
        if (!from.isEmpty() && from.count(':') == 1)
            context.insert("from", from + ":" + QString::number(port));
        // The message itself is not used up here; the modules that follow still have to handle it
        // with the corrected sender.
        return false;
    }
    qint64 priority() const override { return 100; }
};

class KamailioMessagingFixture : public MessagingFixture {
protected:
    void SetUp() override
    {
        MessagingFixture::SetUp();
        auto& defaults = platform::UserDefaults::standard();
        // These settings, and the port below, have to be in place before the boot calls, which set
        // the engine up.
        defaults.setObject("boundAddr", "127.0.0.1");
        defaults.setObject("useSystemDNS", true);
        const int port = testing_support::freeSipPort();
        ASSERT_GT(port, 0);
        defaults.setObject("sipPort", port);
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup({});
        boot->bootBind({});
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        ASSERT_TRUE(engine().start());

        // The names and passwords must match those given to addRegistered below, or the
        // registrations are refused.
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        bob = accounts::Member::create(2, "bob", "bobpass", "127.0.0.1");
        useAccounts({alice, bob});
        aliceIndex = addRegistered(1, "alice", "secret");
        bobIndex = addRegistered(2, "bob", "bobpass");

        auto senderPort = std::make_shared<SenderPort>();
        senderPort->port = kamailio->port();
        engine().sipMessagesIOLayer()->addInModule(senderPort);
        module = std::make_unique<messaging::MessagesCenterModule>();
        module->bootSetup({});
        module->bootBind({});
        module->bootFinalize({});
    }
    // The module goes first because it is wired into the engine's layer, then the key that still
    // leads to the engine, and only then the engine itself.
    void TearDown() override
    {
        module.reset();
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
        MessagingFixture::TearDown();
    }

    sip::SIP& engine() { return *boot->sipManager(); }
    messaging::SipSimpleMsgManager& store() { return *module->store(); }

    // Adds one account and returns its index in the stack, after waiting for its registration. It
    // needs a running Kamailio for the address and the port. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value, so an index comes back even when a check
    // has failed.
    int addRegistered(int uid, const QString& user, const QString& password)
    {
        stack::AccountConfig config;
        config.id = address(user);
        config.registrarUri = kamailio->uri();
        // The lr parameter asks for loose routing, where the request keeps its target and the
        // proxy is named in a Route header.
        config.proxies = {kamailio->uri() + QStringLiteral(";lr")};
        config.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), user, password}};
        config.registerOnAdd = true;
        int index = -1;
        stack::Status status = stack::Status::Unknown;
        EXPECT_TRUE(
            engine().withEndpoint([&](stack::Endpoint& e) { return status = e.addAccount(config, uid == 1, &index); }));
        EXPECT_EQ(status, stack::Status::Success);
        // Ties the uid to the index the stack has just given, so the engine can get from one to
        // the other.
        engine().accountTable()->add(std::make_shared<sip::SipAccount>(
            uid, index, QVariantMap{{"username", user}, {"server", "127.0.0.1"}, {"port", kamailio->port()}}));
        EXPECT_TRUE(testing_support::waitUntil(
            [&] {
                // Asks the stack again on each round; 200 is SIP's OK, the sign that the registrar
                // has accepted the account.
                int code = 0;
                (void)engine().withEndpoint([&](stack::Endpoint& e) {
                    code = e.accountInfo(index).statusCode;
                    return stack::Status::Success;
                });
                return code == 200;
            },
            10000))
            << kamailio->output().toStdString();
        return index;
    }

    QString address(const QString& user) const
    {
        return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(kamailio->port());
    }

    // Loads the row afresh, so a test sees the stored state and not that of the object it sent.
    messaging::SmsRef stored(qint64 key)
    {
        return core::AutoSerializer::loadSingleData<messaging::SipSimpleSms>({{"primKey", key}});
    }

    std::unique_ptr<sip::SipBoot> boot;
    std::unique_ptr<Kamailio> kamailio;
    std::unique_ptr<messaging::MessagesCenterModule> module;
    std::shared_ptr<accounts::Member> bob;
    int aliceIndex = -1, bobIndex = -1;
};

} // namespace messaging_test

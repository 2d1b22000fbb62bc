#pragma once
// The voicemail service on a started engine on 127.0.0.1: one stack account (index 0, uid 7,
// server 127.0.0.1) that the test's accounts know, the engine in the registry, its account
// transformers, and a registration check that passes, so calls go out to the SIPp peers.
#include "VoicemailTestSupport.h"
#include "calling/SipGate.h"
#include "core/Askable.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "stack/MediaTypes.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"
#include "voicemail/VoicemailManager.h"

#include <QTest>
#include <gtest/gtest.h>

namespace voicemail_test {

struct RegisteredGate : calling::SipGate {
    int defaultAccId() override { return 0; }
    bool isRegistered(int) override { return true; }
    std::optional<int> reachability(int) override { return 1; }
    bool placeCall(const QString&, bool, QObject*) override { return false; }
};

class VoicemailEngineFixture : public ::testing::Test {
protected:
    static constexpr int kUid = 7;

    void SetUp() override
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(QStringLiteral("boundAddr"), QStringLiteral("127.0.0.1"));
        defaults.setObject(QStringLiteral("useSystemDNS"), true);
        port = testing_support::freeSipPort();
        ASSERT_GT(port, 0);
        defaults.setObject(QStringLiteral("sipPort"), port);
        sip::SipAccountIdTransformer::registerAsTransformer();
        // Set up and bound as at boot, so received MESSAGEs reach the message layer.
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup({});
        boot->bootBind({});
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        ASSERT_TRUE(engine().start());
        calling::SipGate::setCurrent(std::make_shared<RegisteredGate>());
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:alice@127.0.0.1");
        cfg.registerOnAdd = false;
        // The engine's entry first, so that a request arriving at once finds it.
        engine().accountTable()->add(std::make_shared<sip::SipAccount>(
            kUid, 0, QVariantMap{{QStringLiteral("server"), QStringLiteral("127.0.0.1")}}));
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(index, 0);
        // The codec settings of a real start are not in the test's defaults.
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
        engine().endpoint()->setAudioCodecs({pcmu});
        account = fake.accounts.add(kUid);
        manager = std::make_shared<voicemail::VoicemailManager>(environment());
        manager->bootSetup(QStringLiteral("normal"));
        manager->bootFinalize(QStringLiteral("normal"));
    }
    void TearDown() override
    {
        manager.reset();
        calling::SipGate::setCurrent(nullptr);
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
        sip::SipAccountIdTransformer::unregisterAsTransformer();
    }
    // The operator's command server sends straight from 127.0.0.1:commandPort.
    void trustCommandServer(int commandPort)
    {
        engine().accountTable()->findPjAccountFor(0)->setSettings(
            {{QStringLiteral("server"), QStringLiteral("127.0.0.1")},
             {QStringLiteral("commandServer"), QStringLiteral("sip:cmd@127.0.0.1:%1").arg(commandPort)}});
    }
    // The account's requests go through an outbound proxy on 127.0.0.1 at the port returned; what
    // arrives from there counts as from the account's server.
    int routeThroughProxy()
    {
        const int proxyPort = proxy.port();
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:alice@127.0.0.1");
        cfg.registerOnAdd = false;
        cfg.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxyPort)};
        EXPECT_EQ(engine().endpoint()->modifyAccount(0, cfg), stack::Status::Success);
        return proxyPort;
    }
    voicemail::VoicemailEnvironment environment()
    {
        voicemail::VoicemailEnvironment env = voicemail::VoicemailEnvironment::fromRegistry();
        const voicemail::VoicemailEnvironment own = fake.make();
        env.defaultAccount = own.defaultAccount;
        env.accountByUid = own.accountByUid;
        env.showAlert = own.showAlert;
        env.folder = own.folder;
        return env;
    }
    static void startPeer(testing_support::Sipp& peer)
    {
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    }

    sip::SIP& engine() { return *boot->sipManager(); }

    testing_support::LogCapture log;
    int port = 0;
    // The outbound proxy's port of routeThroughProxy(), which the SIPp peers send from.
    testing_support::HeldPort proxy;
    std::unique_ptr<sip::SipBoot> boot;
    Environment fake;
    std::shared_ptr<accounts::Member> account;
    std::shared_ptr<voicemail::VoicemailManager> manager;
};

} // namespace voicemail_test

#pragma once
// The engine in network namespace a of a NetnsLab, with the built-in settings, registered as alice
// through Kamailio (which challenges every request) on the host's side of the bridge, its
// reachability watcher running, and bob, a stack phone of our own, in namespace b.
#include "DefaultMember.h"
#include "core/Askable.h"
#include "core/WaitFor.h"
#include "media/CallEvents.h"
#include "platform/Bundle.h"
#include "platform/NetworkReachability.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "sip/Keys.h"
#include "sip/ReachabilityService.h"
#include "sip/SIP.h"
#include "sip/SipBoot.h"
#include "stack/MediaEngine.h"
#include "support/LogCapture.h"
#include "support/Netns.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sip_test {

class EngineInNamespace : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 15000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString why;
        const testing_support::NetnsLab::Outcome outcome = lab.setUp(&why);
        if (outcome == testing_support::NetnsLab::Outcome::Unavailable)
            GTEST_SKIP() << "no network namespaces here: " << why.toStdString();
        ASSERT_EQ(outcome, testing_support::NetnsLab::Outcome::Ready) << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(prepareLab());
        kamailio.setListenAddress(lab.address(1));
        ASSERT_TRUE(kamailio.start(&why)) << why.toStdString();

        settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                   platform::Bundle::resourcesPath())
            .importIfNeeded();
        auto& defaults = platform::UserDefaults::standard();
        // Bound to no address of its own choosing: a bound one would go with a move.
        defaults.removeObject("boundAddr");
        defaults.setObject("useSystemDNS", true);
        defaults.setObject("sipPort", testing_support::freeSipPort());
        tuneDefaults(defaults);
        {
            // The engine's threads, and so its sockets, are made in here.
            testing_support::InNamespace inside(lab.ns('a'));
            ASSERT_TRUE(inside.entered);
            boot = std::make_unique<sip::SipBoot>();
            boot->bootSetup(QStringLiteral("normal"));
            engine = boot->sipManager();
            core::Askable::registerConstValue(engine, sip::kSipManagerInstance.text());
            ASSERT_TRUE(engine->start());
        }
        ASSERT_NO_FATAL_FAILURE(prepareEngine());

        manager = std::make_shared<accounts::MembersManager>();
        manager->addDelegate(engine);
        manager->registerToInfoCenter();
        addDefaultMember(*manager, "alice", "secret", lab.address(1), kamailio.port());
        ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, kWaitMs))
            << kamailio.output().toStdString();
        // Its watcher starts 5 s after the account is added.
        ASSERT_TRUE(core_tests::waitFor(
            [&] {
                const auto service = engine->reachabilityService();
                return service && service->notifying("0");
            },
            9000));

        stack::AccountConfig cfg = stack_test::account("bob", "bobpass", kamailio.uri());
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
        bob = std::make_unique<stack_test::Phone>(media, dir.path(), 1000, stack_test::endpointIn(lab.ns('b')), cfg);
    }
    void TearDown() override
    {
        platform::NetworkReachability::endSimulation();
        bob.reset();
        if (manager && engine) {
            engine->waitForReloads();
            manager->removeDelegate(engine);
        }
        manager.reset();
        engine.reset();
        boot.reset();
        core::Askable::destroy();
    }

    // Before Kamailio starts: more links or routes of the lab.
    virtual void prepareLab() {}
    // The settings the engine starts with, beside the fixture's own.
    virtual void tuneDefaults(platform::UserDefaults& defaults) { (void)defaults; }
    // The running engine, before alice's account is added.
    virtual void prepareEngine() {}

    QTemporaryDir dir;
    testing_support::NetnsLab lab;
    testing_support::Kamailio kamailio{QList<testing_support::Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}}};
    testing_support::LogCapture log;
    stack::MediaEngine media;
    std::unique_ptr<sip::SipBoot> boot;
    std::shared_ptr<sip::SIP> engine;
    std::shared_ptr<accounts::MembersManager> manager;
    std::unique_ptr<stack_test::Phone> bob;
};

} // namespace sip_test

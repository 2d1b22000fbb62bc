#include "PresencePhone.h"
#include "XCapServer.h"

#include "accounts/MembersManager.h"
#include "presence/PresenceModule.h"
#include "sip/SipUrlTransformer.h"

#include <gtest/gtest.h>

using namespace presence_test;
using testing_support::Kamailio;

namespace {

// Mode 2 as the module builds it: the own URI's list subscription brings the listed contacts'
// presence from Kamailio's list server, and its watcher-information subscription the watchers.
TEST(PresenceKamailioXCap, ModeTwoWatchesItsListAndItsWatchersThroughItsOwnUri)
{
    const QString own = QStringLiteral("+4401");
    Kamailio kamailio({{own, own + QStringLiteral("-pw")},
                       {QStringLiteral("bob"), QStringLiteral("bob-pw")},
                       {QStringLiteral("carol"), QStringLiteral("carol-pw")}});
    kamailio.enablePresence();
    kamailio.addResourceList(own, QStringLiteral("sip:+4401@127.0.0.1"),
                             {QStringLiteral("sip:bob@127.0.0.1"), QStringLiteral("sip:carol@127.0.0.1")});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    presence_tests::XCapServer xcap;
    ASSERT_TRUE(xcap.start());
    presence::XCapImpl::setXCapRoot(xcap.http.url(QStringLiteral("/services/")));
    sip::SipUrlTransformer::registerAsTransformer();
    // Answers "accounts.mgr.instance" while it lives.
    const auto members = std::make_shared<accounts::MembersManager>();

    Phone bob(kamailio, QStringLiteral("bob"), 2);
    Phone carol(kamailio, QStringLiteral("carol"), 3);
    ASSERT_TRUE(bob.registered() && carol.registered());
    bob.presence().publishStatus(5, QStringLiteral("meeting"), bob.account());
    carol.presence().publishStatus(2, {}, carol.account());
    {
        Phone me(kamailio, own, 1, [&](const auto& member, const auto& manager) {
            member->setValueForKey(2, QStringLiteral("presenceMode"));
            member->setValueForKey(own, QStringLiteral("authname"));
            member->setValueForKey(QStringLiteral("udp"), QStringLiteral("transportType"));
            members->addAccount(member);
            presence::PresenceModule::registerHandlers(manager);
            // As the module reports watchers.
            auto* port = dynamic_cast<presence::EndpointPresencePort*>(manager->stackPort());
            ASSERT_TRUE(port);
            std::weak_ptr<presence::PresenceManager> weak = manager;
            port->setWatcherSink([weak](int account, const QString& watcher, stack::WatcherStatus) {
                if (const auto alive = weak.lock())
                    alive->subscriptionFor(watcher, -1, account);
            });
        });
        ASSERT_TRUE(me.registered());
        EXPECT_TRUE(spinUntil(
            [&] {
                return me.seen().lastStatusOf(QStringLiteral("bob@127.0.0.1")) == 5
                    && me.seen().lastStatusOf(QStringLiteral("carol@127.0.0.1")) == 2;
            },
            30000))
            << kamailio.output().right(4000).toStdString();
        bob.presence().publishStatus(4, QStringLiteral("away"), bob.account());
        EXPECT_TRUE(spinUntil([&] { return me.seen().lastStatusOf(QStringLiteral("bob@127.0.0.1")) == 4; }, 30000));

        carol.presence().requestSubscription(QStringLiteral("sip:+4401@127.0.0.1"), carol.account());
        const auto carolAsks = [&] {
            return me.seen().read([](const Seen& s) {
                for (const QString& watcher : s.requests)
                    if (watcher.contains(QLatin1String("carol@127.0.0.1")))
                        return true;
                return false;
            });
        };
        EXPECT_TRUE(spinUntil(carolAsks, 30000)) << kamailio.output().right(4000).toStdString();
        // Our own list and watchers went through the XCAP server first.
        EXPECT_EQ(xcap.lists.value(QStringLiteral("rcs")), QStringList{QStringLiteral("sip:+4401@127.0.0.1")});
        EXPECT_TRUE(presence_tests::drainQueue());
    }
    presence::XCapImpl::setXCapRoot(QString());
    sip::SipUrlTransformer::unregisterAsTransformer();
}

} // namespace

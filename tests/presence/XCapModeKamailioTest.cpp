/*
 * Runs the mode 2 presence path end to end: three phones register with a real Kamailio, while a
 * separate XCAP server takes the list writes. Two contacts publish their status, then the phone
 * under test must learn both through its own URI's list subscription. One contact then subscribes
 * to it, and that request must surface through the watcher-information path. The XCAP root and the
 * URI transformer are process-wide, so they are set before that phone is built and reset after it
 * is gone.
 */
#include "PresencePhone.h"
#include "XCapServer.h"

#include "accounts/MembersManager.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceModule.h"
#include "sip/SipUrlTransformer.h"

#include <gtest/gtest.h>

using namespace presence_test;
using testing_support::Kamailio;

namespace {

// A phone's manager restores and republishes the status its record kept from an earlier test.
void forgetRecords(const QStringList& users)
{
    for (const QString& user : users)
        presence::PresenceAccount::initWithSipUri(user + QStringLiteral("@127.0.0.1"))->removeFromStorage();
}

// Mode 2 as the module builds it: the own URI's list subscription brings the listed contacts'
// presence from Kamailio's list server, and its watcher-information subscription the watchers.
TEST(PresenceKamailioXCap, ModeTwoWatchesItsListAndItsWatchersThroughItsOwnUri)
{
    // The plus belongs to the user name on the server too, because the handler's own URI carries
    // one.
    const QString own = QStringLiteral("+4401");
    const QStringList users{own, QStringLiteral("dora"), QStringLiteral("erin")};
    forgetRecords(users);
    Kamailio kamailio({{own, own + QStringLiteral("-pw")},
                       {QStringLiteral("dora"), QStringLiteral("dora-pw")},
                       {QStringLiteral("erin"), QStringLiteral("erin-pw")}});
    kamailio.enablePresence();
    // Kamailio is given the list's contacts directly. The XCAP server keeps lists of its own, so
    // the handler's writes there don't alter what Kamailio reports.
    kamailio.addResourceList(own, QStringLiteral("sip:+4401@127.0.0.1"),
                             {QStringLiteral("sip:dora@127.0.0.1"), QStringLiteral("sip:erin@127.0.0.1")});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    presence_tests::XCapServer xcap;
    ASSERT_TRUE(xcap.start());
    presence::XCapImpl::setXCapRoot(xcap.http.url(QStringLiteral("/services/")));
    sip::SipUrlTransformer::registerAsTransformer();
    // Answers "accounts.mgr.instance" while it lives.
    const auto members = std::make_shared<accounts::MembersManager>();

    Phone dora(kamailio, QStringLiteral("dora"), 2);
    Phone erin(kamailio, QStringLiteral("erin"), 3);
    ASSERT_TRUE(dora.registered() && erin.registered());
    // Both statuses are published before the watching phone exists, so it has to pick up existing
    // state and not just later changes.
    dora.presence().publishStatus(5, QStringLiteral("meeting"), dora.account());
    erin.presence().publishStatus(2, {}, erin.account());
    {
        Phone me(kamailio, own, 1, [&](const auto& member, const auto& manager) {
            member->setValueForKey(2, QStringLiteral("presenceMode"));
            member->setValueForKey(own, QStringLiteral("authname"));
            member->setValueForKey(QStringLiteral("udp"), QStringLiteral("transportType"));
            members->addAccount(member);
            presence::PresenceModule::registerHandlers(manager);
            // As the module reports watchers.
            auto* port = dynamic_cast<presence::EndpointPresencePort*>(manager->stackPort());
            // A failed ASSERT leaves only this lambda; the test body would carry on.
            ASSERT_TRUE(port);
            // The sink is stored in the manager's own port. Holding the manager weakly keeps the
            // sink from prolonging its life.
            std::weak_ptr<presence::PresenceManager> weak = manager;
            port->setWatcherSink([weak](int account, const QString& watcher, stack::WatcherStatus) {
                if (const auto alive = weak.lock())
                    alive->subscriptionFor(watcher, -1, account);
            });
        });
        ASSERT_TRUE(me.registered());
        // The distinct values 5 and 2 also show that each status was matched to the right contact.
        EXPECT_TRUE(spinUntil(
            [&] {
                return me.seen().lastStatusOf(QStringLiteral("dora@127.0.0.1")) == 5
                    && me.seen().lastStatusOf(QStringLiteral("erin@127.0.0.1")) == 2;
            },
            30000))
            << kamailio.output().right(4000).toStdString();

        erin.presence().requestSubscription(QStringLiteral("sip:+4401@127.0.0.1"), erin.account());
        // Looks for the address anywhere in the reported text, since a watcher may arrive with a
        // sip: prefix.
        const auto erinAsks = [&] {
            return me.seen().read([](const Seen& s) {
                for (const QString& watcher : s.requests)
                    if (watcher.contains(QLatin1String("erin@127.0.0.1")))
                        return true;
                return false;
            });
        };
        EXPECT_TRUE(spinUntil(erinAsks, 30000)) << kamailio.output().right(4000).toStdString();
        // Our own list and watchers went through the XCAP server first.
        EXPECT_EQ(xcap.lists.value(QStringLiteral("rcs")), QStringList{QStringLiteral("sip:+4401@127.0.0.1")});
        // Drained while the phone is still in scope, so queued XCAP work is finished before the
        // phone and then the root go away.
        EXPECT_TRUE(presence_tests::drainQueue());
    }
    presence::XCapImpl::setXCapRoot(QString());
    sip::SipUrlTransformer::unregisterAsTransformer();
    forgetRecords(users);
}

} // namespace

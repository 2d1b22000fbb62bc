/*
 * Drives an XCapHandler against an XCAP server the tests own, with recorders in place of the SIP
 * stack and the presence hub. The fixture configures the handler for account 7. A test then calls
 * the handler, lets drainQueue finish the queued work, and compares the requests received, the
 * server's lists, the sets in the account record and the notices the hub heard. Checks on list
 * changes depend on that drain, because a change counts once the server has accepted it. The last
 * two tests need no server: one checks how URIs are built, the other how subscriptions reach the
 * stack port.
 */
#include "presence/XCapHandler.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHub.h"
#include "presence/PresenceStackPort.h"
#include "sip/SipUrlTransformer.h"

#include "XCapServer.h"

#include <gtest/gtest.h>

using presence::XCapHandler;
using presence_tests::drainQueue;

namespace {

// Turns each overridden call into one line of text, so a test can compare the order and arguments
// of stack calls with a plain string list. The subscribe and unsubscribe lines leave the account
// number out.
class RecordingPort : public presence::PresenceStackPort {
public:
    QStringList calls;
    void publish(int account, int status, const QString& note) override
    {
        calls << QStringLiteral("publish %1 %2 %3").arg(account).arg(status).arg(note);
    }
    void subscribe(int, const QString& address) override { calls << QStringLiteral("subscribe ") + address; }
    void unsubscribe(int, const QString& address) override { calls << QStringLiteral("unsubscribe ") + address; }
    void answerSubscription(int subscription, bool allow) override
    {
        calls << QStringLiteral("answer %1 %2").arg(subscription).arg(allow);
    }
    void holdSubscription(int subscription) override { calls << QStringLiteral("hold %1").arg(subscription); }
    void subscribeList(int account, const QString& uri) override
    {
        calls << QStringLiteral("list %1 %2").arg(account).arg(uri);
    }
    void subscribeWatcherInfo(int account, const QString& uri) override
    {
        calls << QStringLiteral("winfo %1 %2").arg(account).arg(uri);
    }
};

class RecordingHub : public presence::PresenceHub {
public:
    RecordingPort port;
    QStringList heard;
    // The index 3 differs from the uid 7, so a recorded line shows which one a call carried: stack
    // calls and buddy subscriptions show 3, hub notices show 7.
    int stackIndexOf(int) const override { return 3; }
    // The method is const but has to hand out a port whose non-const methods can be called, hence
    // the cast. The hub keeps ownership of the port.
    presence::PresenceStackPort* stackPort() const override { return const_cast<RecordingPort*>(&port); }
    void onPresenceChange(const QString& address, int status, const QString& note, int uid) override
    {
        heard << QStringLiteral("change %1 %2 %3 %4").arg(address).arg(status).arg(note).arg(uid);
    }
    void onPresenceSubscriptionRequest(const QString& watcher, int uid) override
    {
        heard << QStringLiteral("request %1 %2").arg(watcher).arg(uid);
    }
    void onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int uid) override
    {
        heard << QStringLiteral("decided %1 %2 %3").arg(watcher).arg(willTrackUs).arg(uid);
    }
};

// A mode-2 handler of account 7 over the XCAP server, registered once it is started.
struct XCapMode : ::testing::Test {
    presence_tests::XCapServer server;
    std::shared_ptr<accounts::MembersManager> members = std::make_shared<accounts::MembersManager>();
    std::shared_ptr<accounts::Member> me = accounts::Member::create(
        7, QStringLiteral("4471234"), QStringLiteral("s3cret"), QStringLiteral("example.org"));
    RecordingHub hub;
    // Each entry joins stack index, URI and user data with spaces, so empty user data leaves a
    // trailing space.
    QStringList subscribed;
    // Covers the appends made by the handler's callback. The tests read the list without it, so
    // they must do so after drainQueue.
    std::mutex subscribedLock;
    // Declared after the hub, the list and the lock that its callbacks use, so the fixture drops
    // its reference before those are destroyed.
    std::shared_ptr<XCapHandler> handler;
    std::shared_ptr<presence::PresenceAccount> record;

    void SetUp() override
    {
        // The transformer and the XCAP root are process-wide settings. TearDown has to undo both,
        // or they would carry over into the next test.
        sip::SipUrlTransformer::registerAsTransformer();
        ASSERT_TRUE(server.start());
        presence::XCapImpl::setXCapRoot(server.http.url(QStringLiteral("/services/")));
        me->setValueForKey(QStringLiteral("4471234"), QStringLiteral("authname"));
        me->setValueForKey(QStringLiteral("example.org"), QStringLiteral("server"));
        me->setValueForKey(QStringLiteral("udp"), QStringLiteral("transportType"));
        members->addAccount(me);
        handler = std::make_shared<XCapHandler>([this](int index, const QString& uri, const QString& data) {
            std::lock_guard guard(subscribedLock);
            subscribed << QStringLiteral("%1 %2 %3").arg(index).arg(uri, data);
        });
        handler->setListenerHub(&hub);
        record = presence::PresenceAccount::initWithSipUri(QStringLiteral("4471234@example.org"));
        handler->configureWith(me.get(), record);
    }
    void TearDown() override
    {
        // Queued work still uses the root and the record, so it has to finish before either is
        // taken away.
        drainQueue();
        presence::XCapImpl::setXCapRoot(QString());
        // Each test opens the record for the same address, so decisions left in storage could show
        // up in the next one.
        record->removeFromStorage();
        sip::SipUrlTransformer::unregisterAsTransformer();
    }

    // Brings the handler to the active and registered state, waits for its opening requests and
    // forgets them, so that writes() shows what the test itself causes. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void start()
    {
        handler->setRegisteredState(true);
        handler->activate();
        ASSERT_TRUE(drainQueue());
        server.http.clearRequests();
    }

    // Method and list of each element request, in order.
    QStringList writes()
    {
        QStringList out;
        static const QRegularExpression list(QStringLiteral("list\\[@name=\"([^\"]+)\"\\]/entry\\[@uri=\"([^\"]+)\""));
        for (const auto& r : server.http.requests()) {
            const auto m = list.match(r.path);
            out << QString::fromLatin1(r.method) + QLatin1Char(' ')
                    + (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) : r.path);
        }
        return out;
    }

    // Takes the accessor as a member pointer and returns a copy made under the record's lock, so
    // the caller can compare it after the lock is released.
    QSet<QString> set(QSet<QString>& (presence::PresenceAccount::*which)())
    {
        QMutexLocker locker(&record->lock());
        return ((*record).*which)();
    }
};

} // namespace

// Registration alone must stay silent; the opening requests need activation as well. A later
// registration repeats the requests but not the subscriptions.
TEST_F(XCapMode, StartsOnlyWhenActiveAndRegisteredAndSubscribesItsOwnUriOnce)
{
    handler->setRegisteredState(true);
    ASSERT_TRUE(drainQueue());
    EXPECT_TRUE(server.http.requests().isEmpty());
    EXPECT_TRUE(subscribed.isEmpty());

    handler->activate();
    ASSERT_TRUE(drainQueue());
    const QString own = QStringLiteral("sip:+4471234@example.org");
    const QStringList start{
        "GET /services/org.openmobilealliance.xcap-directory/users/sip:+4471234@example.org/directory.xml",
        "PUT rcs " + own, "DELETE rcs_revokedcontacts " + own, "DELETE rcs_blockedcontacts " + own};
    EXPECT_EQ(writes(), start);
    // The first entry asks for watcher information on the own URI, the second for the list's
    // presence. The configured udp transport appears in neither.
    const QStringList buddies{"3 <sip:+4471234@example.org> winfo=true", "3 <sip:+4471234@example.org;pres-list=rcs> "};
    EXPECT_EQ(subscribed, buddies);

    server.http.clearRequests();
    handler->setRegisteredState(false);
    handler->setRegisteredState(true);
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(writes(), start);
    EXPECT_EQ(subscribed, buddies);
    // The own URI has been PUT twice by now, yet the list holds it once.
    EXPECT_EQ(server.lists.value(QStringLiteral("rcs")), QStringList{own});
}

// While the handler is started, the local watch list changes only after the server has accepted
// the write, so a failed request leaves it as it was.
TEST_F(XCapMode, TheWatchListFollowsWhatTheServerTook)
{
    start();
    handler->requestSubscriptionFor(QStringLiteral("bob@example.org"));
    ASSERT_TRUE(drainQueue());
    // The blocked list is cleared twice: once ahead of the PUT, then again in the run of one PUT
    // and two DELETEs that allowMyStatusFor also produces.
    EXPECT_EQ(
        writes(),
        (QStringList{"DELETE rcs_blockedcontacts bob@example.org", "PUT rcs bob@example.org",
                     "DELETE rcs_revokedcontacts bob@example.org", "DELETE rcs_blockedcontacts bob@example.org"}));
    EXPECT_TRUE(set(&presence::PresenceAccount::watchList).contains(QStringLiteral("bob@example.org")));

    // Each failure is set before the call it must hit, so the outcome doesn't depend on when the
    // queue runs: carol's PUT and bob's DELETE both get 503.
    server.failures.insert(QStringLiteral("PUT"), 503);
    handler->requestSubscriptionFor(QStringLiteral("carol@example.org"));
    server.failures.insert(QStringLiteral("DELETE"), 503);
    handler->resignSubscriptionFor(QStringLiteral("bob@example.org"));
    ASSERT_TRUE(drainQueue());
    // Carol was not added and bob was not removed.
    EXPECT_EQ(set(&presence::PresenceAccount::watchList), QSet<QString>{"bob@example.org"});

    server.failures.clear();
    handler->resignSubscriptionFor(QStringLiteral("bob@example.org"));
    ASSERT_TRUE(drainQueue());
    EXPECT_TRUE(set(&presence::PresenceAccount::watchList).isEmpty());
    EXPECT_FALSE(server.lists.value(QStringLiteral("rcs")).contains(QStringLiteral("bob@example.org")));

    // Once deactivated, the handler sends nothing, but still records the wish locally, so dan
    // joins the watch list without a server reply.
    handler->deactivate();
    server.http.clearRequests();
    handler->requestSubscriptionFor(QStringLiteral("dan@example.org"));
    ASSERT_TRUE(drainQueue());
    EXPECT_TRUE(server.http.requests().isEmpty());
    EXPECT_TRUE(set(&presence::PresenceAccount::watchList).contains(QStringLiteral("dan@example.org")));
}

// An accepted or denied watcher enters the record's set, and the hub is told, once the PUT into
// the matching list succeeds.
TEST_F(XCapMode, WatcherDecisionsHoldOnceTheirListHasTheWatcher)
{
    start();
    handler->allowMyStatusFor(QStringLiteral("carol@example.org"));
    handler->denyMyStatusFor(QStringLiteral("dan@example.org"));
    ASSERT_TRUE(drainQueue());
    // Allowing takes three requests and denying two: a denied watcher is put on the blocked list
    // and then removed from rcs.
    EXPECT_EQ(writes(),
              (QStringList{"PUT rcs carol@example.org", "DELETE rcs_revokedcontacts carol@example.org",
                           "DELETE rcs_blockedcontacts carol@example.org", "PUT rcs_blockedcontacts dan@example.org",
                           "DELETE rcs dan@example.org"}));
    EXPECT_EQ(set(&presence::PresenceAccount::acceptedSubscriptions), QSet<QString>{"carol@example.org"});
    EXPECT_EQ(set(&presence::PresenceAccount::deniedSubscriptions), QSet<QString>{"dan@example.org"});
    EXPECT_EQ(hub.heard, (QStringList{"decided carol@example.org 1 7", "decided dan@example.org 0 7"}));

    // With the PUT refused, dan stays denied and the hub hears no third notice.
    server.failures.insert(QStringLiteral("PUT"), 500);
    handler->allowMyStatusFor(QStringLiteral("dan@example.org"));
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(set(&presence::PresenceAccount::deniedSubscriptions), QSet<QString>{"dan@example.org"});
    EXPECT_EQ(hub.heard.size(), 2);
}

// A watcher with a remembered decision has it written again without troubling the user; an unknown
// one is passed to the hub as a request.
TEST_F(XCapMode, ReportedWatchersRenewRememberedDecisionsOrAskTheUser)
{
    start();
    handler->allowMyStatusFor(QStringLiteral("carol@example.org"));
    ASSERT_TRUE(drainQueue());
    server.http.clearRequests();
    hub.heard.clear();

    // The report carries a sip: prefix that the stored decision lacks, and the two must still
    // match.
    handler->handleSubscriptionFrom(QStringLiteral("sip:carol@example.org"), -1);
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(writes(),
              (QStringList{"PUT rcs carol@example.org", "DELETE rcs_revokedcontacts carol@example.org",
                           "DELETE rcs_blockedcontacts carol@example.org"}));
    EXPECT_TRUE(hub.heard.isEmpty());

    server.http.clearRequests();
    // Erin's report has stack subscription 12, which is put on hold until the user decides. Fred's
    // has -1, so there is nothing to hold.
    handler->handleSubscriptionFrom(QStringLiteral("sip:erin@example.org"), 12);
    handler->handleSubscriptionFrom(QStringLiteral("sip:fred@example.org"), -1);
    EXPECT_EQ(hub.port.calls, QStringList{"hold 12"});
    EXPECT_EQ(hub.heard, (QStringList{"request sip:erin@example.org 7", "request sip:fred@example.org 7"}));
    // With a subscription on hold the decision goes back through the stack port, and no list is
    // written.
    handler->allowMyStatusFor(QStringLiteral("erin@example.org"));
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(hub.port.calls, (QStringList{"hold 12", "answer 12 1"}));
    EXPECT_TRUE(server.http.requests().isEmpty());
    EXPECT_TRUE(set(&presence::PresenceAccount::acceptedSubscriptions).contains(QStringLiteral("erin@example.org")));

    // Fred had no subscription to answer, so the decision goes into the server's lists instead.
    handler->denyMyStatusFor(QStringLiteral("fred@example.org"));
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(writes(), (QStringList{"PUT rcs_blockedcontacts fred@example.org", "DELETE rcs fred@example.org"}));
}

// A report that arrives before the handler is started is not passed to the hub. Afterwards the hub
// gets the address exactly as delivered, while the status lookup uses a reduced form.
TEST_F(XCapMode, EveryReportedContactIsKeptAndPassedOnAsDelivered)
{
    handler->buddyChange(QStringLiteral("sip:zed@example.org"), 2, QStringLiteral("early"));
    EXPECT_TRUE(hub.heard.isEmpty());
    start();
    handler->buddyChange(QStringLiteral("sip:Zed@Example.org;transport=tcp"), 5, QStringLiteral("in a call"));
    EXPECT_EQ(hub.heard, QStringList{"change sip:Zed@Example.org;transport=tcp 5 in a call 7"});
    int status = 0;
    QString note;
    // This finds the entry although the report had a sip: prefix, a capital in the host and a
    // transport parameter.
    ASSERT_TRUE(handler->obtainStatus(&status, &note, QStringLiteral("Zed@example.org")));
    EXPECT_EQ(status, 5);
    EXPECT_EQ(note, QStringLiteral("in a call"));

    // The first 3 in the recorded line is the stack index, the second is the status.
    handler->publishStatus(3, QStringLiteral("gone"));
    EXPECT_EQ(hub.port.calls, QStringList{"publish 3 3 gone"});
}

// Both spellings of the auth name must give exactly one plus. ownUri keeps the udp transport, and
// buddyUri is what removes it.
TEST(XCapModeUris, OwnUriHasOnePlusAndTheBuddiesLoseTheirUdpTransport)
{
    sip::SipUrlTransformer::registerAsTransformer();
    for (const char* auth : {"4471234", "+4471234"}) {
        auto account = accounts::Member::create(1, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("x.org"));
        account->setValueForKey(QString::fromLatin1(auth), QStringLiteral("authname"));
        account->setValueForKey(QStringLiteral("x.org"), QStringLiteral("server"));
        account->setValueForKey(QStringLiteral("udp"), QStringLiteral("transportType"));
        EXPECT_EQ(XCapHandler::ownUri(*account), QStringLiteral("<sip:+4471234@x.org;transport=udp>")) << auth;
    }
    sip::SipUrlTransformer::unregisterAsTransformer();
    // The flag adds the pres-list parameter. Only udp is dropped: the tcp URI below keeps its
    // transport and gains the angle brackets it lacked.
    EXPECT_EQ(XCapHandler::buddyUri(QStringLiteral("<sip:+1@x.org;transport=udp>"), true),
              QStringLiteral("<sip:+1@x.org;pres-list=rcs>"));
    EXPECT_EQ(XCapHandler::buddyUri(QStringLiteral("sip:+1@x.org;transport=tcp"), false),
              QStringLiteral("<sip:+1@x.org;transport=tcp>"));
}

// The user data selects the stack call: winfoUserData leads to the watcher-information call, empty
// data to the list call.
TEST(XCapOwnSubscriber, WatcherInfoAndTheListGoToTheirOwnStackCallsWhileThereIsAPort)
{
    RecordingPort port;
    bool present = true;
    // The subscriber reaches the port through this function, which may decline to run the work.
    // With present false the request for index 4 disappears without a trace.
    const auto subscriber
        = XCapHandler::portSubscriber([&](const std::function<void(presence::PresenceStackPort&)>& work) {
              if (present)
                  work(port);
          });
    subscriber(3, QStringLiteral("<sip:+4471234@example.org>"), XCapHandler::winfoUserData);
    subscriber(3, QStringLiteral("<sip:+4471234@example.org;pres-list=rcs>"), QString());
    present = false;
    subscriber(4, QStringLiteral("<sip:+4471234@example.org;pres-list=rcs>"), QString());
    EXPECT_EQ(port.calls,
              (QStringList{"winfo 3 <sip:+4471234@example.org>", "list 3 <sip:+4471234@example.org;pres-list=rcs>"}));
}

/*
 * Checks that a subscription survives authentication challenges: the first SUBSCRIBE, the
 * refreshes in its dialog and the unsubscription have to be accepted with credentials, or end
 * cleanly when the password is wrong. The notifying side is either a second endpoint behind
 * Kamailio or a SIPp scenario. The subscriber's callbacks are recorded in order, and the tests
 * wait on that record before they read Kamailio's trace or SIPp's exit code. Expiry times are a
 * few seconds, so refreshes happen within a test.
 */
#include "common/StackFixture.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>

using namespace stack_test;
using testing_support::Kamailio;
using testing_support::Sipp;

namespace {

// What one subscription reported, in order of arrival. States and codes are added together, so
// entries with the same index belong to one event.
struct Seen {
    std::vector<stack::SubscriptionState> states;
    std::vector<int> codes;
    std::vector<stack::NotifyInfo> notifies;
    std::vector<int> refreshes;
};

// Its callbacks leave out the subscription's id, so one watcher serves one subscription. They
// write through record(), and the tests read through waitFor() and snapshot().
class Watcher : public stack::SubscriptionListener, public testing_support::EventRecorder<Seen> {
public:
    void onSubscriptionState(int, stack::SubscriptionState state, int code, const QString&) override
    {
        record([&](Seen& s) {
            s.states.push_back(state);
            s.codes.push_back(code);
        });
    }
    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        record([&](Seen& s) { s.notifies.push_back(notify); });
    }
    void onRefreshScheduled(int, int delaySec) override
    {
        record([&](Seen& s) { s.refreshes.push_back(delaySec); });
    }
    [[nodiscard]] bool waitTerminated(int timeoutMs) const
    {
        // Looks at the last state only, and the check for an empty list has to come first because
        // back() needs an element.
        return waitFor(
            [](const Seen& s) { return !s.states.empty() && s.states.back() == stack::SubscriptionState::Terminated; },
            timeoutMs);
    }
    // The first NOTIFY and the answer to the first refresh.
    [[nodiscard]] bool waitNotifiedAndRefreshed(int timeoutMs) const
    {
        // The first delay is recorded with the answer to the SUBSCRIBE itself, so only a second
        // one shows that a refresh was accepted too.
        return waitFor([](const Seen& s) { return !s.notifies.empty() && s.refreshes.size() >= 2; }, timeoutMs);
    }
};

// Presence for 6 s, refreshed after 2.
stack::SubscriptionConfig presenceOf(const QString& to, int account)
{
    stack::SubscriptionConfig cfg;
    cfg.account = account;
    cfg.to = to;
    cfg.event = QStringLiteral("presence");
    cfg.expiresSec = 6;
    // With 6 s granted this gives 6 - 4 = 2, which leaves 4 s to get a refresh through, a
    // challenge included, before the subscription runs out.
    cfg.refreshDelay = [](int expires) { return expires - 4; };
    return cfg;
}

// Accepts every presence SUBSCRIBE and notifies at once.
class Notifier : public Recorder {
public:
    // Not owned; it has to be set before the first SUBSCRIBE can arrive, because the posted task
    // uses it.
    stack::Endpoint* endpoint = nullptr;
    // Atomic because it is raised in the endpoint's callback and read by the test.
    std::atomic<int> accepted{0};
    int onIncomingSubscribe(int id, const stack::IncomingRequest&) override
    {
        ++accepted;
        // Posted: the NOTIFY belongs to the dialog the 202 makes.
        EXPECT_TRUE(endpoint->loop().post([this, id] {
            EXPECT_EQ(endpoint->notify(id, QStringLiteral("active"), QStringLiteral("application/pidf+xml"),
                                       "<presence><tuple id=\"b\"><status><basic>open</basic></status></tuple>"
                                       "</presence>"),
                      stack::Status::Success);
        }));
        return 202;
    }
};

// Tells from the auth field whether a traced request had credentials: "auth=/" stands for none,
// and anything else in the field counts as some. It is meant for lines that have the field.
bool hasAuth(const QString& traceLine)
{
    static const QRegularExpression auth(QStringLiteral("\\bauth=(\\S*)"));
    return auth.match(traceLine).captured(1) != QLatin1String("/");
}

// Alice watching bob through Kamailio, which challenges her requests; bob registered, accepting
// and notifying. Destroys both endpoints before the listeners go.
struct WatchThroughKamailio {
    Kamailio kamailio{{{"alice", "secret"}, {"bob", "bobpass"}}};
    Recorder aliceEvents;
    Notifier bobEvents;
    Watcher watcher;
    std::unique_ptr<stack::Endpoint> alice;
    std::unique_ptr<stack::Endpoint> bob;
    // Alice's account, through the proxy.
    stack::AccountConfig aliceAccount() const
    {
        // Alice names Kamailio as her proxy as well as her registrar, so her SUBSCRIBE passes
        // through it.
        auto cfg = account("alice", "secret", kamailio.uri());
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
        return cfg;
    }
    // A method and not a constructor, because fatal assertions need a function that returns void.
    // They end only this method, so the tests check HasFailure() before going on.
    void start()
    {
        QString error;
        // Bob's first NOTIFY overtakes his 202, as it may on a busy path: alice's refreshes still
        // go in the dialog the 202 confirms.
        kamailio.slowSubscribeAnswers();
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        alice = makeEndpoint();
        bob = makeEndpoint();
        // Set before bob registers, since from then on Kamailio can send him a SUBSCRIBE.
        bobEvents.endpoint = bob.get();
        alice->setListener(&aliceEvents);
        bob->setListener(&bobEvents);
        registeredAccount(*bob, bobEvents, account("bob", "bobpass", kamailio.uri()));
    }
    ~WatchThroughKamailio()
    {
        // The pointers are still null when start() gave up before making the endpoints.
        for (auto* endpoint : {alice.get(), bob.get()})
            if (endpoint)
                endpoint->destroy();
    }
};

// Alice is added but not registered, so her first SUBSCRIBE has no earlier challenge to draw on
// and goes out without credentials.
TEST(StackChallengedSubscribe, ThroughKamailioItIsSentAgainWithCredentialsAndNotified)
{
    WatchThroughKamailio w;
    w.start();
    ASSERT_FALSE(testing::Test::HasFailure());
    int a = -1;
    ASSERT_EQ(w.alice->addAccount(w.aliceAccount(), true, &a), stack::Status::Success);

    int id = 0;
    ASSERT_EQ(w.alice->subscribe(presenceOf(w.kamailio.uri(QStringLiteral("bob")), a), &w.watcher, &id),
              stack::Status::Success);
    ASSERT_TRUE(w.watcher.waitNotifiedAndRefreshed(20000)) << w.kamailio.output().toStdString();
    const Seen seen = w.watcher.snapshot();
    EXPECT_EQ(seen.notifies.front().subscriptionState, QStringLiteral("active"));
    EXPECT_TRUE(seen.notifies.front().body.contains("<basic>open</basic>"));
    // Still one after the retry and a refresh: the request without credentials stopped at
    // Kamailio, and a refresh inside the dialog is not offered to bob as a new subscription.
    EXPECT_EQ(w.bobEvents.accepted.load(), 1);

    ASSERT_EQ(w.alice->unsubscribe(id), stack::Status::Success);
    ASSERT_TRUE(w.watcher.waitTerminated(20000)) << w.kamailio.output().toStdString();
    // The end is reported when the unsubscription is sent, which may be before Kamailio logs it.
    // The challenged first request, its retry with credentials, a refresh and the unsubscription.
    QStringList lines;
    // The result is not checked here, because the assertion that follows fails with the traced
    // lines in its message.
    testing_support::waitUntil(
        [&] {
            lines = w.kamailio.traceOf(QStringLiteral("SUBSCRIBE"));
            return lines.size() >= 4;
        },
        10000);
    ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_FALSE(hasAuth(lines.at(0)));
    EXPECT_TRUE(hasAuth(lines.at(1)));
}

// Refreshes in the dialog carry the credentials its SUBSCRIBE was challenged for while the
// account's registration refreshes too; the subscription keeps one Call-ID's challenges.
TEST(StackChallengedSubscribe, RefreshesInTheDialogCarryCredentialsBesideRegistrationRefreshes)
{
    WatchThroughKamailio w;
    w.start();
    auto cfg = w.aliceAccount();
    cfg.regTimeoutSec = 6; // refreshed every second
    // Unlike in the test above alice registers here, so two kinds of refresh run side by side,
    // each with its own challenges.
    const int a = registeredAccount(*w.alice, w.aliceEvents, cfg);
    ASSERT_FALSE(testing::Test::HasFailure());

    int id = 0;
    ASSERT_EQ(w.alice->subscribe(presenceOf(w.kamailio.uri(QStringLiteral("bob")), a), &w.watcher, &id),
              stack::Status::Success);
    // The answer to the challenged SUBSCRIBE, then those to two refreshes in its dialog.
    ASSERT_TRUE(w.watcher.waitFor([](const Seen& s) { return s.refreshes.size() >= 3; }, 20000))
        << w.kamailio.output().toStdString();
    EXPECT_EQ(w.alice->keptState().challengedCallIds, 1u);
    // The first registration and two refreshes of it, all during the life of the subscription.
    ASSERT_TRUE(w.aliceEvents.waitRegistrations(200, 3, 20000)) << w.kamailio.output().toStdString();
    ASSERT_EQ(w.alice->unsubscribe(id), stack::Status::Success);
    ASSERT_TRUE(w.watcher.waitTerminated(20000));

    const QStringList subscribes = w.kamailio.traceOf(QStringLiteral("SUBSCRIBE"));
    ASSERT_GE(subscribes.size(), 4) << subscribes.join('\n').toStdString();
    EXPECT_FALSE(hasAuth(subscribes.at(0)));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(hasAuth(subscribes.at(i))) << subscribes.at(i).toStdString();
    const QStringList registers = w.kamailio.traceOf(QStringLiteral("REGISTER"));
    EXPECT_GE(std::count_if(registers.begin(), registers.end(), hasAuth), 3) << registers.join('\n').toStdString();
}

// SIPp plays the notifier, so the challenges come from the far end of the dialog and not from a
// proxy on the way.
TEST(StackChallengedSubscribe, RefreshAndUnsubscriptionPassTheirOwnChallenges)
{
    Sipp notifier(QStringLiteral("subscribe_auth_uas.xml"));
    QString error;
    ASSERT_TRUE(notifier.start(&error)) << error.toStdString();
    Watcher watcher;
    auto endpoint = makeEndpoint();
    int a = -1;
    // No registrar is given: the SUBSCRIBE goes straight to the notifier's address.
    ASSERT_EQ(endpoint->addAccount(account("alice", "secret", {}), true, &a), stack::Status::Success);
    int id = 0;
    ASSERT_EQ(endpoint->subscribe(presenceOf(notifier.uri(QStringLiteral("bob")), a), &watcher, &id),
              stack::Status::Success);
    // Accepted after the first challenge, then refreshed after the second.
    ASSERT_TRUE(watcher.waitNotifiedAndRefreshed(20000)) << notifier.output().toStdString();
    ASSERT_EQ(endpoint->unsubscribe(id), stack::Status::Success);
    ASSERT_TRUE(watcher.waitTerminated(20000));
    EXPECT_EQ(notifier.waitFinished(20000), 0) << notifier.output().toStdString();
    const Seen seen = watcher.snapshot();
    // The challenge passed on the way is not reported: the first thing the watcher hears is the
    // acceptance with 202.
    EXPECT_EQ(seen.states.front(), stack::SubscriptionState::Accepted);
    EXPECT_EQ(seen.codes.front(), 202);
    // The end must be reported once, though both the unsubscription and a last NOTIFY could
    // announce it.
    EXPECT_EQ(std::count(seen.states.begin(), seen.states.end(), stack::SubscriptionState::Terminated), 1);
    endpoint->destroy();
}

// A 491 means another request is pending, which passes, so the refresh has to be repeated and the
// subscription kept.
TEST(StackSubscriptionRefresh, RefreshAnswered491GoesAgainAndKeepsTheSubscription)
{
    Sipp notifier(QStringLiteral("subscribe_491_uas.xml"));
    QString error;
    ASSERT_TRUE(notifier.start(&error)) << error.toStdString();
    Watcher watcher;
    auto endpoint = makeEndpoint();
    const int a = addPlainAccount(*endpoint);
    int id = 0;
    ASSERT_EQ(endpoint->subscribe(presenceOf(notifier.uri(QStringLiteral("bob")), a), &watcher, &id),
              stack::Status::Success);
    ASSERT_TRUE(watcher.waitNotifiedAndRefreshed(20000)) << notifier.output().toStdString();
    // Success shows that the subscription was still known after the 491; one that had ended would
    // give NotFound, as in the test below.
    ASSERT_EQ(endpoint->unsubscribe(id), stack::Status::Success);
    EXPECT_EQ(notifier.waitFinished(20000), 0) << notifier.output().toStdString();
    const Seen seen = watcher.snapshot();
    EXPECT_EQ(std::count(seen.states.begin(), seen.states.end(), stack::SubscriptionState::Terminated), 1);
    endpoint->destroy();
}

// A second challenge after credentials were sent means they were refused. The subscription has to
// end there, without trying the same password again.
TEST(StackChallengedSubscribe, WrongPasswordEndsItOnTheSecondChallenge)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "secret"}});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    Watcher watcher;
    auto endpoint = makeEndpoint();
    auto cfgAccount = account("alice", "wrong", kamailio.uri());
    cfgAccount.proxies = {kamailio.uri() + QStringLiteral(";lr")};
    int a = -1;
    ASSERT_EQ(endpoint->addAccount(cfgAccount, true, &a), stack::Status::Success);
    stack::SubscriptionConfig cfg;
    cfg.to = kamailio.uri(QStringLiteral("bob"));
    cfg.event = QStringLiteral("message-summary");
    int id = 0;
    ASSERT_EQ(endpoint->subscribe(cfg, &watcher, &id), stack::Status::Success);
    ASSERT_TRUE(watcher.waitTerminated(20000)) << kamailio.output().toStdString();
    // One event in all: the first 407 is answered silently, and only the second is reported, as
    // the code of the termination.
    EXPECT_EQ(watcher.snapshot().codes, (std::vector<int>{407}));
    // The request without credentials and a single retry; a third would mean that the refused
    // password was sent again.
    EXPECT_EQ(kamailio.traceOf(QStringLiteral("SUBSCRIBE")).size(), 2);
    // The id is forgotten when the subscription ends, so there is nothing left to unsubscribe.
    EXPECT_EQ(endpoint->unsubscribe(id), stack::Status::NotFound);
    endpoint->destroy();
}

} // namespace

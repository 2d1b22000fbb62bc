// The question about a new watcher: asked once per watcher, one at a time, and the answer both
// remembered and given to the watcher's waiting subscription.
#include "accounts/Member.h"
#include "presence/PresenceManager.h"
#include "presence/PresenceStackPort.h"
#include "presence/PresenceSubscribeAlert.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using presence::PresenceManager;
using presence::PresenceSubscribeAlert;
using presence::WatcherQuestion;

// Writes answers and holds into one list in the order they are made, so a test can compare the
// sequence as text: allowing subscription 8 gives "active 8". The other calls are ignored and
// cannot disturb that sequence.
class AnswersPort : public presence::PresenceStackPort {
public:
    QStringList calls;
    void publish(int, int, const QString&) override {}
    void subscribe(int, const QString&) override {}
    void unsubscribe(int, const QString&) override {}
    void answerSubscription(int subscription, bool allow) override
    {
        calls << QStringLiteral("%1 %2").arg(allow ? "active" : "terminated").arg(subscription);
    }
    void holdSubscription(int subscription) override { calls << QStringLiteral("pending %1").arg(subscription); }
};

// Hands the same account back, so World can use it in a member initializer and the setting is in
// place before the manager is given the account.
std::shared_ptr<accounts::Member> withPresence(std::shared_ptr<accounts::Member> account)
{
    account->setValueForKey(1, QStringLiteral("enablePresence"));
    return account;
}

// Wires a manager, a recording port and the alert around one registered account. The member
// initializers run before the constructor body, which is why the body can already use account,
// manager and port. The presenter is static, so two of these must not exist at the same time.
struct World {
    World()
    {
        PresenceManager::Environment env;
        // Stack index 0 is the number the tests pass as acc_id and as the last argument of
        // subscriptionFor; the three have to agree for the account to be found.
        env.stackIndexOf = [](int) { return 0; };
        env.accountEnabled = [](int) { return true; };
        env.accountByUid = [this](int uid) -> std::shared_ptr<accounts::MemberProtocol> {
            return uid == account->uid() ? account : nullptr;
        };
        manager->setEnvironment(env);
        manager->setStackPort(port);
        manager->addMember(account);
        // Brings the account up. While it is offline a subscription is neither held nor asked
        // about, as the last test shows.
        manager->updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, {{QStringLiteral("acc_id"), 0}});
        alert = std::make_shared<PresenceSubscribeAlert>(manager, env.accountByUid);
        manager->addListener(alert);
        // The question is stored rather than answered, so that a test can call answer or closed at
        // the moment it chooses.
        PresenceSubscribeAlert::setPresenter([this](const WatcherQuestion& question) {
            shown.append(question);
            return true;
        });
    }
    ~World()
    {
        // The presenter captured this object and would outlive it.
        PresenceSubscribeAlert::setPresenter({});
        manager->removeAccountWithUID(account->uid());
    }
    QStringList lists(const char* which) const
    {
        return manager->subscriptionsFor(account.get()).value(QString::fromLatin1(which)).toStringList();
    }
    // The stack's answers so far, taken.
    QStringList answers()
    {
        // Events run first, so that an answer still on its way is included.
        EXPECT_TRUE(testing_support::drainEvents());
        // Empties the list, so each call returns just what came since the one before.
        return std::exchange(port->calls, {});
    }

    std::shared_ptr<accounts::Member> account = withPresence(
        accounts::Member::create(21, QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("example.org")));
    std::shared_ptr<PresenceManager> manager = std::make_shared<PresenceManager>();
    std::shared_ptr<AnswersPort> port = std::make_shared<AnswersPort>();
    std::shared_ptr<PresenceSubscribeAlert> alert;
    QList<WatcherQuestion> shown;
};

TEST(WatcherQuestion, AskedOnceAtATimeAndTheAnswerIsRememberedAndSent)
{
    World world;

    // The display name, the brackets and the tag are stripped, so subscriptions 7 and 8 belong to
    // the same watcher and share one question.
    world.manager->subscriptionFor(QStringLiteral("\"Carol\" <sip:carol@example.org>;tag=1"), 7, 0);
    world.manager->subscriptionFor(QStringLiteral("sip:carol@example.org"), 8, 0);
    world.manager->subscriptionFor(QStringLiteral("sip:dave@example.org"), 9, 0);
    EXPECT_TRUE(testing_support::drainEvents());
    // Held for the user; carol once, dave after her.
    EXPECT_EQ(world.answers(), (QStringList{"pending 7", "pending 8", "pending 9"}));
    ASSERT_EQ(world.shown.size(), 1);
    EXPECT_EQ(world.shown.at(0).watcher, QStringLiteral("carol@example.org"));
    EXPECT_EQ(world.alert->waiting(), (QStringList{"carol@example.org", "dave@example.org"}));

    world.shown.at(0).answer(true);
    EXPECT_EQ(world.lists("allowed"), QStringList{"carol@example.org"});
    // Of carol's two subscriptions the later one, 8, gets the answer. Dave's question follows only
    // now that hers is settled.
    EXPECT_EQ(world.answers(), QStringList{"active 8"});
    ASSERT_EQ(world.shown.size(), 2);
    EXPECT_EQ(world.shown.at(1).watcher, QStringLiteral("dave@example.org"));

    // Closed without a choice: nothing decided, the subscription still waits.
    world.shown.at(1).closed();
    EXPECT_TRUE(world.lists("allowed").size() == 1 && world.lists("denied").isEmpty());
    EXPECT_TRUE(world.answers().isEmpty());
    EXPECT_TRUE(world.alert->waiting().isEmpty());

    // Asked again when dave subscribes anew; blocked, and refused from then on without a question.
    world.manager->subscriptionFor(QStringLiteral("sip:dave@example.org"), 10, 0);
    EXPECT_TRUE(testing_support::drainEvents());
    ASSERT_EQ(world.shown.size(), 3);
    world.shown.at(2).answer(false);
    EXPECT_EQ(world.lists("denied"), QStringList{"dave@example.org"});
    // Subscription 10 is first held and then refused: the closed question left no decision behind
    // that could have answered it at once.
    EXPECT_EQ(world.answers(), (QStringList{"pending 10", "terminated 10"}));
    world.manager->subscriptionFor(QStringLiteral("sip:dave@example.org"), 11, 0);
    world.manager->subscriptionFor(QStringLiteral("sip:carol@example.org"), 12, 0);
    EXPECT_TRUE(testing_support::drainEvents());
    // Both are answered from the remembered lists, without being held first and without a fourth
    // question.
    EXPECT_EQ(world.answers(), (QStringList{"terminated 11", "active 12"}));
    EXPECT_EQ(world.shown.size(), 3);
}

TEST(WatcherQuestion, ADecisionOnTheWatchersScreenTakesTheWaitingQuestionAway)
{
    World world;
    world.manager->subscriptionFor(QStringLiteral("sip:erin@example.org"), 3, 0);
    world.manager->subscriptionFor(QStringLiteral("sip:frank@example.org"), 4, 0);
    EXPECT_TRUE(testing_support::drainEvents());
    // At this point erin's question is showing and frank's is still queued behind it. Denying him
    // elsewhere has to drop the queued question and refuse his subscription 4, and leave erin's
    // alone.
    world.manager->denyWatcher(QStringLiteral("sip:frank@example.org"), core::ref(world.account));
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(world.alert->waiting(), QStringList{"erin@example.org"});
    EXPECT_EQ(world.answers(), (QStringList{"pending 3", "pending 4", "terminated 4"}));
    world.shown.at(0).answer(true);
    // Still one: after erin's answer no question about frank follows.
    EXPECT_EQ(world.shown.size(), 1);
    EXPECT_EQ(world.answers(), QStringList{"active 3"});
}

TEST(WatcherQuestion, ASubscriptionBeforeTheRegistrationIsAskedAboutOnceTheAccountIsUp)
{
    World world;
    const QVariantMap index0{{QStringLiteral("acc_id"), 0}};
    // World starts registered, so the account is taken down first to have the subscription arrive
    // too early.
    world.manager->updateState(QStringLiteral("AccountStateOffline"), {}, index0);
    world.manager->subscriptionFor(QStringLiteral("sip:grace@example.org"), 5, 0);
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(world.shown.isEmpty());
    EXPECT_TRUE(world.answers().isEmpty());

    world.manager->updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    EXPECT_TRUE(testing_support::drainEvents());
    // The subscription was kept while the account was offline; coming up puts it on hold and asks
    // the question.
    EXPECT_EQ(world.answers(), QStringList{"pending 5"});
    ASSERT_EQ(world.shown.size(), 1);
    EXPECT_EQ(world.shown.at(0).watcher, QStringLiteral("grace@example.org"));
    // Once only: a later registration change does not ask again.
    world.manager->updateState(QStringLiteral("AccountStateOffline"), {}, index0);
    world.manager->updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    EXPECT_TRUE(testing_support::drainEvents());
    // The subscription is not put on hold a second time either.
    EXPECT_TRUE(world.answers().isEmpty());
    EXPECT_EQ(world.shown.size(), 1);
}

} // namespace

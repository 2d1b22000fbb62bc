// The accounts manager follows the engine's registration states into each account's values.
#include "AccountsFixture.h"
#include "accounts/AccountStatesSource.h"
#include "accounts/Keys.h"
#include "core/AccountStateEvents.h"
#include "core/BlockTransformer.h"
#include "core/Transform.h"
#include "core/WaitFor.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <thread>

namespace {

// Stands in for the engine as a source of states. It is a QObject as well because it is registered
// under the engine's key as one.
class FakeStates : public QObject, public accounts::AccountStatesSource {
public:
    void addAccountStatesListener(const std::shared_ptr<accounts::AccountStatesListener>& l) override { listener = l; }
    // As the engine delivers: off the main thread.
    void post(const QString& state, const QVariantMap& data)
    {
        // The thread is joined before post() returns, so the references it captures stay valid and
        // posts reach the listener in the order they were made. The listener has been called by
        // then, but the account's values may still be waiting for the main loop.
        std::thread([&] {
            if (auto l = listener.lock())
                l->accountStateChanged(state, QStringLiteral("InfoCenterCategoryAccountStates"), data);
        }).join();
    }
    // Held weakly, so the fake does not keep the listener alive; once the listener is gone, post()
    // does nothing.
    std::weak_ptr<accounts::AccountStatesListener> listener;
};

class MembersStatusTest : public AccountsFixture {
protected:
    void TearDown() override
    {
        // The index transformer is registered globally by followAlice(), so it has to be taken out
        // here or it would answer in later tests too.
        core::Transform::unregisterTransformerForPurpouse(accounts::kSipCorePjindexUid);
        AccountsFixture::TearDown();
    }
    // A manager following a fake engine, with alice as uid 7 at stack index 4.
    std::shared_ptr<accounts::Member> followAlice()
    {
        engine = std::make_shared<FakeStates>();
        core::Askable::registerConstValue(std::static_pointer_cast<QObject>(engine),
                                          accounts::kSipManagerInstance.text());
        // Turns the engine's stack index into an account uid: 4 becomes 7, which is alice, and
        // anything else becomes -1, which is no account. A state for index 5 therefore reaches
        // nobody.
        core::Transform::registerTransformer(
            std::make_shared<core::BlockTransformer>(
                [](const QVariant& v, const QVariant&) { return v.toInt() == 4 ? QVariant(7) : QVariant(-1); }),
            accounts::kSipCorePjindexUid);
        auto account = accounts::Member::create(7, "alice", "pw", "example.org");
        launch()->addAccount(account);
        // Makes the manager listen to the engine. The engine has to be registered by now, since
        // this is where the manager looks for it; the tests can check the link through
        // engine->listener.
        manager->registerToInfoCenter();
        return account;
    }
    std::shared_ptr<FakeStates> engine;
};

TEST_F(MembersStatusTest, EachStateWritesTheStatusTextCodeAndDescription)
{
    const auto account = followAlice();
    // With an expired listener the posts would do nothing and the cases below would fail only
    // after their timeouts, without showing why.
    ASSERT_FALSE(engine->listener.expired());

    struct Case {
        const char* state;
        QVariantMap data;
        const char* status;
    };
    const QList<Case> cases{
        {"AccountStateConnecting", {{"acc_id", 4}}, "registering..."},
        {"AccountStateRegistered", {{"acc_id", 4}, {"statusCode", 200}, {"statusDescription", "OK"}}, "registered"},
        {"AccountStateRegisteredOnlyOneTime", {{"acc_id", 4}, {"statusCode", 200}}, "registered"},
        {"AccountStateOffline",
         {{"acc_id", 4}, {"statusCode", 403}, {"statusDescription", "Forbidden"}},
         "not registered"},
    };
    for (const Case& c : cases) {
        engine->post(c.state, c.data);
        // The value is written on the main thread after post() has returned, so it is awaited with
        // a running event loop for up to two seconds.
        EXPECT_TRUE(core_tests::waitFor(
            [&] { return account->valueForKey("account_sip_status").toString() == c.status; }, 2000))
            << c.state;
    }
    // Code and description come from the last case, 403 and "Forbidden", which replaced the 200
    // and "OK" of the registration.
    EXPECT_EQ(account->valueForKey("account_sip_status_code").toInt(), 403);
    EXPECT_EQ(account->valueForKey("account_sip_status_description").toString(), "Forbidden");
    // Another stack index, or none: nothing changes.
    engine->post("AccountStateRegistered", {{"acc_id", 5}, {"statusCode", 200}});
    engine->post("AccountStateOffline", {});
    // Nothing can be awaited when nothing should happen, so the loop runs for 100 ms to let a
    // wrong write show itself.
    core_tests::spin(100);
    EXPECT_EQ(account->valueForKey("account_sip_status").toString(), "not registered");
}

// A listener that lives on a worker thread hears each stored state there, told from the engine's
// thread; the main loop runs (the manager stores on it) until the listener has heard them all.
class WorkerListener : public core::AccountStateListener {
public:
    void accountStateChanged(const core::AccountStateEvent& event) override
    {
        heard.append({event, QThread::currentThread()});
        // The loop belongs to the main thread while this runs on the worker, so the quit is queued
        // to the loop's thread and not called directly.
        if (heard.size() == expected)
            QMetaObject::invokeMethod(
                done, [d = done] { d->quit(); }, Qt::QueuedConnection);
    }
    struct Heard {
        core::AccountStateEvent event;
        QThread* thread;
    };
    // Filled on the worker thread without a lock. The test reads it only after worker.wait(), when
    // nothing can append any more.
    QList<Heard> heard;
    qsizetype expected = 0;
    QPointer<QEventLoop> done;
};

TEST_F(MembersStatusTest, EachStoredStateReachesAListenerOnItsOwnThread)
{
    followAlice();
    const auto mgr = manager;
    ASSERT_EQ(core::accountStateEvents().get(), mgr.get()) << "the registry's manager is the source";

    QThread worker;
    worker.setObjectName(QStringLiteral("listener"));
    worker.start();
    QObject receiver;
    // The listener runs on the thread its receiver lives in, so the receiver has to be moved
    // before it is handed to the manager.
    receiver.moveToThread(&worker);
    QEventLoop loop;
    auto listener = std::make_shared<WorkerListener>();
    // Both fields are set before the listener is added, because the worker reads them as soon as
    // the first state arrives.
    listener->expected = 3;
    listener->done = &loop;
    mgr->addAccountStateListener(listener, &receiver);

    engine->post("AccountStateConnecting", {{"acc_id", 4}});
    engine->post("AccountStateOffline", {{"acc_id", 4}, {"statusCode", 403}, {"statusDescription", "Forbidden"}});
    engine->post("AccountStateRegistered", {{"acc_id", 4}, {"statusCode", 200}, {"statusDescription", "OK"}});
    // A way out if a state is lost: after five seconds the loop ends anyway, and the size check
    // below fails where the test would otherwise hang.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    mgr->removeAccountStateListener(listener.get());
    // The worker has to be finished before the QThread object is destroyed at the end of the test,
    // and before its results are read.
    worker.quit();
    worker.wait();

    struct Expected {
        core::RegistrationState state;
        int code;
        const char* reason;
        const char* text;
    };
    // The connecting state came without a code or a description, which the event shows as 0 and an
    // empty text.
    const QList<Expected> expected{
        {core::RegistrationState::Registering, 0, "", "registering..."},
        {core::RegistrationState::NotRegistered, 403, "Forbidden", "not registered"},
        {core::RegistrationState::Registered, 200, "OK", "registered"},
    };
    ASSERT_EQ(listener->heard.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& [event, thread] = listener->heard.at(i);
        EXPECT_EQ(thread, &worker) << i;
        EXPECT_EQ(event.uid, 7) << i;
        EXPECT_EQ(event.state, expected[i].state) << i;
        EXPECT_EQ(event.code, expected[i].code) << i;
        EXPECT_EQ(event.reason, QString::fromLatin1(expected[i].reason)) << i;
        EXPECT_EQ(event.statusText(), QString::fromLatin1(expected[i].text)) << i;
    }
}

// A screen that goes hears nothing more.
TEST_F(MembersStatusTest, AListenerGoesWithItsReceiver)
{
    followAlice();
    int heard = 0;
    auto receiver = std::make_unique<QObject>();
    ASSERT_TRUE(core::listenToAccountStates(receiver.get(), [&](const core::AccountStateEvent&) { ++heard; }));
    manager->updateState("AccountStateRegistered", {}, {{"acc_id", 4}, {"statusCode", 200}});
    // The state has been stored but its delivery is still queued, as the main loop has not run
    // since. Destroying the receiver now must cancel that delivery.
    receiver.reset();
    // A marker queued after the delivery: once it ran, the delivery had its turn.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    EXPECT_EQ(heard, 0) << "the receiver went before the state was delivered";
    // The first round covered a delivery already under way; this one covers a state that comes
    // after the receiver has gone.
    manager->updateState("AccountStateOffline", {}, {{"acc_id", 4}, {"statusCode", 403}});
    QEventLoop again;
    QMetaObject::invokeMethod(&again, &QEventLoop::quit, Qt::QueuedConnection);
    again.exec();
    EXPECT_EQ(heard, 0);
}

// A screen made before the accounts manager exists waits for it: once the manager is announced
// the follower hears each state, and nothing of it is left waiting after its receiver went.
TEST_F(MembersStatusTest, AFollowerMadeBeforeTheManagerHearsItOnceAnnounced)
{
    // Takes away the fixture's manager, both from the registry and from the fixture, so that the
    // followers below find no source and have to wait.
    core::Askable::unregisterKey(accounts::kAccountsMgrInstance);
    manager.reset();
    std::vector<core::RegistrationState> heard;
    QEventLoop allHeard;
    auto early = std::make_unique<QObject>();
    core::followAccountStates(early.get(), [&](const core::AccountStateEvent& e) {
        heard.push_back(e.state);
        if (heard.size() == 3)
            allHeard.quit();
    });
    auto gone = std::make_unique<QObject>();
    core::followAccountStates(gone.get(), [](const core::AccountStateEvent&) { ADD_FAILURE() << "receiver gone"; });
    // The count goes from 2 to 1 when one receiver is destroyed, and from 1 to 0 when the manager
    // is announced and the other follower is attached to it.
    EXPECT_EQ(core::accountStateFollowersWaiting(), 2u);
    gone.reset();
    EXPECT_EQ(core::accountStateFollowersWaiting(), 1u);

    followAlice();
    // followAlice() has made a new manager; announcing it is what hands it to the follower that is
    // still waiting.
    core::announceAccountStateSource(manager);
    EXPECT_EQ(core::accountStateFollowersWaiting(), 0u);
    manager->updateState("AccountStateConnecting", {}, {{"acc_id", 4}});
    manager->updateState("AccountStateRegistered", {}, {{"acc_id", 4}, {"statusCode", 200}});
    manager->updateState("AccountStateOffline", {}, {{"acc_id", 4}, {"statusCode", 403}});
    QTimer::singleShot(5000, &allHeard, &QEventLoop::quit);
    allHeard.exec();
    // The order counts as well as the number: the states must arrive as they were stored.
    EXPECT_EQ(heard,
              (std::vector{core::RegistrationState::Registering, core::RegistrationState::Registered,
                           core::RegistrationState::NotRegistered}));
}

} // namespace

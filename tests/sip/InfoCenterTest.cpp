/*
 * Checks how a hub hands posted states to its subscribers: on which thread they hear them, which
 * subscribers match, and how long they are kept alive. The fixture starts a core thread and builds
 * the hub on its context; each test subscribes recording listeners under a category, posts, and
 * compares what they recorded. Deliveries to the main thread are queued, so they arrive only while
 * waitFor or spin turns the event loop. Class deliveries are made inside the call, unless the
 * listener was bound to a screen object.
 */
#include "sip/InfoCenter.h"

#include "core/RunLoopingThread.h"
#include "core/WaitFor.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace sip;

// Records what it hears. One lock covers all three writes, because a delivery may run on the core
// thread while the test polls; once seen() shows a state, its thread and data are recorded too.
class Listener : public InfoCenterProtocol {
public:
    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override
    {
        std::lock_guard lock(mutex);
        states << state + QLatin1Char('/') + category;
        threads << QThread::currentThread();
        data = userData;
    }
    QStringList seen() const
    {
        std::lock_guard lock(mutex);
        return states;
    }
    QList<QThread*> seenOn() const
    {
        std::lock_guard lock(mutex);
        return threads;
    }
    mutable std::mutex mutex;
    QStringList states;
    QList<QThread*> threads;
    QVariantMap data;
};

// The two classes add nothing but a type of their own: typeid tells Listener, Companion and
// CompanionSubclass apart, although each is derived from the one before.
class Companion : public Listener {};
class CompanionSubclass : public Companion {};

class InfoCenterTest : public ::testing::Test {
protected:
    void SetUp() override { core.start(); }
    // The thread must have ended before the fixture's members are destroyed, since Qt aborts the
    // program when a running QThread is destroyed; wait() ensures that.
    void TearDown() override
    {
        core.setQuit(true);
        core.stopLoop();
        core.wait();
    }
    // Must stay declared before hub: members are built in this order, and hub takes its context
    // from core. The hub is also destroyed first.
    core::RunLoopingThread core{QStringLiteral("SipCoreThread")};
    InfoCenter hub{core.context()};
};

TEST_F(InfoCenterTest, MainDeliveryArrivesLaterOnTheMainThread)
{
    auto listener = std::make_shared<Listener>();
    hub.addDelegate(listener, kInfoCenterCategorySipMwi);
    hub.updateState("SipMwiUpdate", kInfoCenterCategorySipMwi, {{"acc_id", 1}});
    // Still empty although the post was made on the main thread itself: the delivery is queued,
    // not called directly.
    EXPECT_TRUE(listener->seen().isEmpty());
    ASSERT_TRUE(core_tests::waitFor([&] { return !listener->seen().isEmpty(); }, 5000));
    EXPECT_EQ(listener->seen(), QStringList{"SipMwiUpdate/InfoCenterCategorySipMwi"});
    EXPECT_EQ(listener->seenOn().front(), QCoreApplication::instance()->thread());
    EXPECT_EQ(listener->data.value("acc_id").toInt(), 1);
}

TEST_F(InfoCenterTest, CoreDeliveryArrivesOnTheCoreThread)
{
    auto listener = std::make_shared<Listener>();
    hub.addDelegate(listener, kInfoCenterCategoryAccountStates);
    // The false asks for delivery on the core thread; the test above leaves the argument out and
    // gets the main thread.
    hub.updateState("AccountStateConnecting", kInfoCenterCategoryAccountStates, {}, false);
    ASSERT_TRUE(core_tests::waitFor([&] { return !listener->seen().isEmpty(); }, 5000));
    EXPECT_EQ(listener->seenOn().front(), &core);
}

TEST_F(InfoCenterTest, ClassDeliveryReachesExactlyThatClassAtOnce)
{
    auto plain = std::make_shared<Listener>();
    auto companion = std::make_shared<Companion>();
    auto subclass = std::make_shared<CompanionSubclass>();
    for (const auto& l : std::vector<std::shared_ptr<Listener>>{plain, companion, subclass})
        hub.addDelegate(l, kInfoCenterCategorySipEvents);
    hub.updateStateForClass(kSipStart, kInfoCenterCategorySipEvents, {}, typeid(Companion));
    // Synchronous: seen before the call returned, on this thread.
    EXPECT_EQ(companion->seen(), QStringList{"SipStart/InfoCenterCategorySipEvents"});
    EXPECT_EQ(companion->seenOn().front(), QThread::currentThread());
    // Gives a wrongly queued delivery time to arrive before the other two are found empty.
    core_tests::spin(50);
    EXPECT_TRUE(plain->seen().isEmpty());
    EXPECT_TRUE(subclass->seen().isEmpty());
}

TEST_F(InfoCenterTest, CategoriesMatchExactlyAndTwiceSubscribedHearsTwice)
{
    auto listener = std::make_shared<Listener>();
    hub.addDelegate(listener, kInfoCenterCategoryRawSIP);
    hub.addDelegate(listener, kInfoCenterCategoryRawSIP);
    auto other = std::make_shared<Listener>();
    // This text must differ from the constant's value, or the check that other stays empty would
    // fail.
    hub.addDelegate(other, QStringLiteral("InfoCenterCategoryRawSIP"));
    hub.updateState("RawSIP_on_reg_state2", kInfoCenterCategoryRawSIP);
    ASSERT_TRUE(core_tests::waitFor([&] { return listener->seen().size() == 2; }, 5000));
    EXPECT_TRUE(other->seen().isEmpty());

    // One removal takes out both subscriptions. The class post that follows would be heard at once
    // if either were left, and the one entry still counted is the one for other.
    hub.removeDelegate(listener.get());
    hub.updateStateForClass("x", kInfoCenterCategoryRawSIP, {}, typeid(Listener));
    EXPECT_EQ(listener->seen().size(), 2);
    EXPECT_EQ(hub.entryCount(), 1);
}

TEST_F(InfoCenterTest, UnretainedListenerThatWentIsSkippedAndMissingArgumentsAddNothing)
{
    auto listener = std::make_shared<Listener>();
    hub.addNotRetainedDelegate(listener, kInfoCenterCategorySndDev);
    hub.addDelegate(nullptr, kInfoCenterCategorySndDev);
    hub.addDelegate(listener, QString());
    EXPECT_EQ(hub.entryCount(), 1);
    // Drops the last reference, so the entry now points to a listener that is gone. The class post
    // meets it within the call, the plain post when spin runs the queue.
    listener.reset();
    EXPECT_NO_FATAL_FAILURE(hub.updateStateForClass("SndDevClosed", kInfoCenterCategorySndDev, {}, typeid(Listener)));
    hub.updateState("SndDevClosed", kInfoCenterCategorySndDev);
    core_tests::spin(20);
}

TEST_F(InfoCenterTest, AsynchronousDeliveryKeepsARetainedListenerAlive)
{
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<Listener> weak = listener;
    hub.addDelegate(listener, kInfoCenterCategoryCallStates);
    hub.updateState("CallDialing", kInfoCenterCategoryCallStates);
    // Removed after the post but before its delivery, so neither the hub's entry nor the test's
    // pointer keeps the listener alive any longer.
    hub.removeDelegate(listener.get());
    listener.reset();
    // The queued call still holds it.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(core_tests::waitFor([&] { return weak.expired(); }, 5000));
}

// A screen's listener hears every state on the screen's thread, however and from wherever it was
// posted, in posting order; once the screen is gone it hears nothing more.
TEST_F(InfoCenterTest, AListenerBoundToAScreenHearsEverythingOnTheScreensThreadInOrder)
{
    auto screen = std::make_unique<QObject>();
    auto listener = std::make_shared<Listener>();
    hub.addDelegate(listener, kInfoCenterCategoryAccountStates, screen.get());
    hub.addDelegate(listener, kInfoCenterCategorySipEvents, screen.get());
    std::thread poster([&] {
        hub.updateState("AccountStateConnecting", kInfoCenterCategoryAccountStates, {}, false);
        hub.updateState("AccountStateRegistered", kInfoCenterCategoryAccountStates, {}, true);
        hub.updateStateForClass(kSipStart, kInfoCenterCategorySipEvents, {}, typeid(Listener));
        hub.updateState("AccountStateOffline", kInfoCenterCategoryAccountStates, {}, false);
    });
    poster.join();
    // The poster has finished all four posts, but the main loop has not turned since, so nothing
    // may have been heard yet.
    EXPECT_TRUE(listener->seen().isEmpty()) << "a class delivery to a screen's listener is not made on the poster";
    ASSERT_TRUE(core_tests::waitFor([&] { return listener->seen().size() == 4; }, 5000));
    EXPECT_EQ(
        listener->seen(),
        (QStringList{"AccountStateConnecting/InfoCenterCategoryAccountStates",
                     "AccountStateRegistered/InfoCenterCategoryAccountStates", "SipStart/InfoCenterCategorySipEvents",
                     "AccountStateOffline/InfoCenterCategoryAccountStates"}));
    for (QThread* thread : listener->seenOn())
        EXPECT_EQ(thread, screen->thread());

    // The loop does not turn between this post and the screen's end, so the delivery is still
    // pending when the screen goes.
    hub.updateState("AccountStateConnecting", kInfoCenterCategoryAccountStates, {}, false);
    screen.reset();
    core_tests::spin(50);
    EXPECT_EQ(listener->seen().size(), 4) << "posted before the screen went, but not heard after";
}

} // namespace

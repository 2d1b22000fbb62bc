/*
 * Follows badge counts from providers through the manager to its listeners. A value enters when a
 * provider registers or a change is signalled; it is stored by key, added to its group and to an
 * overall sum, saved to files, and announced through the main thread's event loop. Tests therefore
 * let events run before they look at a listener. Each test has its own temporary directory, and a
 * second manager on the same path plays a restart. The last test goes on to the number on the
 * application icon.
 */
#include "core/BadgesManager.h"
#include "core/AppBadgeSetter.h"
#include "platform/AppBadge.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using core::BadgesManager;

namespace {

struct Provider : core::BadgeInfoProvider {
    Provider(QString k, qint64 v, QString g = {})
        : key(std::move(k))
        , value(v)
        , group(std::move(g))
    {
    }
    QString badgeKey() const override { return key; }
    qint64 currentBadgeValue() override
    {
        // Counts how often the manager polls, which tells a polled value from a restored one.
        ++asked;
        return value;
    }
    QString badgeGroupKey() const override { return group; }
    QString key;
    std::atomic<qint64> value;
    QString group;
    std::atomic<int> asked{0};
};

struct Listener : core::BadgesManagerListener {
    void badgeUpdated(const QString& key, qint64 v, BadgesManager*) override
    {
        calls << QStringLiteral("%1=%2").arg(key).arg(v);
        // Once false it stays false, so a single call on the wrong thread is still visible at the
        // end.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void badgeGroupUpdated(const QString& key, qint64 v, BadgesManager*) override
    {
        calls << QStringLiteral("group %1=%2").arg(key).arg(v);
    }
    QStringList calls;
    bool onMain = true;
};

// Runs the event loop for a fixed time, for checks that nothing arrives. Where something is
// expected, the tests use qWaitFor, which returns as soon as it is there.
void pump(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Badges : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Managers made within one test share the directory, so a later one reads what an earlier one
    // saved.
    std::shared_ptr<BadgesManager> make() { return std::make_shared<BadgesManager>(dir.path()); }
};

} // namespace

TEST_F(Badges, ChangesAreStoredAnnouncedOnTheMainThreadAndSaved)
{
    auto m = make();
    auto listener = std::make_shared<Listener>();
    // With false, the listener hears only of later changes; with true, it is sent the current
    // state at once.
    m->addListener(listener, false);
    auto p = std::make_shared<Provider>("bk.sipMsg", 3);
    // With false, the provider is polled right away, so its 3 is stored and announced.
    m->registerProvider(p, false);
    EXPECT_EQ(m->badgeValueForKey("bk.sipMsg"), 3);

    // Signalled from another thread, which has ended before the wait begins; the announcement
    // still has to arrive on the main thread.
    std::thread([&] { m->signalChange("bk.sipMsg", 4); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->calls.size() >= 2; }, 5000));
    EXPECT_EQ(listener->calls, (QStringList{"bk.sipMsg=3", "bk.sipMsg=4"}));
    EXPECT_TRUE(listener->onMain);
    EXPECT_TRUE(QFile::exists(m->providersFile()));
    EXPECT_TRUE(QFile::exists(m->groupsFile()));
}

TEST_F(Badges, AnUnchangedOrMissingValueWritesAndAnnouncesNothing)
{
    auto m = make();
    auto listener = std::make_shared<Listener>();
    m->addListener(listener, false);
    auto p = std::make_shared<Provider>("bk.groupMsg", 2);
    m->registerProvider(p, false);
    // The first announcement has to be in before the files are removed, because the checks below
    // compare against this state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->calls.isEmpty(); }, 5000));
    ASSERT_EQ(listener->calls.size(), 1);
    // With the files gone, any further save would show as a file coming back.
    QFile::remove(m->providersFile());
    QFile::remove(m->groupsFile());

    // Three ways to change nothing: the stored value again, noValue handed in, and noValue polled
    // from the provider.
    m->signalChange("bk.groupMsg", 2);
    m->signalChange("bk.groupMsg", core::BadgeInfoProvider::noValue);
    p->value = core::BadgeInfoProvider::noValue;
    m->signalChange("bk.groupMsg");
    pump();
    EXPECT_EQ(listener->calls.size(), 1);
    EXPECT_FALSE(QFile::exists(m->providersFile()));
    EXPECT_EQ(m->badgeValueForKey("bk.groupMsg"), 2);
}

TEST_F(Badges, AKeyWithoutProviderIsStoredButNotAnnounced)
{
    auto m = make();
    auto listener = std::make_shared<Listener>();
    m->addListener(listener, false);
    m->signalChange("bk_vm", 9);
    pump();
    EXPECT_EQ(m->badgeValueForKey("bk_vm"), 9);
    EXPECT_TRUE(listener->calls.isEmpty());
    EXPECT_FALSE(QFile::exists(m->providersFile()));
    // The largest qint64 marks a key without a value, so it cannot be mistaken for a count of
    // zero.
    EXPECT_EQ(m->badgeValueForKey("never seen"), 9223372036854775807LL);
    EXPECT_EQ(m->badgeValueForGroup("no group"), BadgesManager::missingValue);
    // "bk_vm" holds 9 but has no provider, and the sum leaves such keys out.
    EXPECT_EQ(m->cumulativeValue(), 0);
}

TEST_F(Badges, TheFirstProviderOfAKeyWins)
{
    auto m = make();
    auto first = std::make_shared<Provider>("bk.sipCalls", 1);
    auto second = std::make_shared<Provider>("bk.sipCalls", 7);
    m->registerProvider(first, false);
    m->registerProvider(second, false);
    // Polls the provider that holds the key. The second one is never asked, neither here nor when
    // it was registered.
    m->signalChange("bk.sipCalls");
    EXPECT_EQ(second->asked, 0);
    EXPECT_EQ(m->badgeValueForKey("bk.sipCalls"), 1);
}

TEST_F(Badges, ValuesAreRestoredAfterARestart)
{
    {
        // This manager ends with the scope, so the next one has only the saved files to go by.
        auto m = make();
        m->registerProvider(std::make_shared<Provider>("bk.sipMsg", 5), false);
        m->registerProvider(std::make_shared<Provider>("bk.groupMsg", qint64(1) << 40), false);
    }
    auto m = make();
    EXPECT_EQ(m->badgeValueForKey("bk.sipMsg"), 5);
    EXPECT_EQ(m->cumulativeValue(), 0); // nobody registered in this run
    auto p = std::make_shared<Provider>("bk.sipMsg", 8);
    // With true, the restored 5 is kept and the provider is not polled; its 8 comes in only when
    // signalChange asks for it.
    m->registerProvider(p, true);
    EXPECT_EQ(p->asked, 0);
    EXPECT_EQ(m->badgeValueForKey("bk.sipMsg"), 5);
    EXPECT_EQ(m->badgeValueForKey("bk.groupMsg"), qint64(1) << 40);
    // Only "bk.sipMsg" has a provider in this run, so the large value restored for "bk.groupMsg"
    // is not part of the sum.
    EXPECT_EQ(m->cumulativeValue(), 5);
    m->signalChange("bk.sipMsg");
    EXPECT_EQ(m->cumulativeValue(), 8);
}

TEST_F(Badges, TheIconCountsItemsOnceWhenTwoKeysCountTheSame)
{
    struct Case {
        std::vector<std::pair<QString, qint64>> providers;
        qint64 sum;
    };
    // Keys that differ only in dot or underscore count once: the third case gives 3 + 2 + 4 = 9,
    // not 14. An underscore key without its twin counts in full, as in the second and fourth
    // cases.
    const Case cases[] = {
        {{{"bk.sipMsg", 3}, {"bk_sipMsg", 3}}, 3},
        {{{"bk_sipMsg", 3}}, 3},
        {{{"bk.sipMsg", 3}, {"bk_sipMsg", 3}, {"bk.sipCalls", 2}, {"bk_sipCalls", 2}, {"bk.groupMsg", 4}}, 9},
        {{{"bk_sipMsg", 3}, {"bk_sipCalls", 2}}, 5},
    };
    for (const Case& c : cases) {
        // A directory for each case keeps values saved by one case out of the next.
        QTemporaryDir own;
        BadgesManager m(own.path());
        for (const auto& [key, value] : c.providers)
            m.registerProvider(std::make_shared<Provider>(key, value), false);
        EXPECT_EQ(m.cumulativeValue(), c.sum);
        // Both keys stay readable for their own readers.
        for (const auto& [key, value] : c.providers)
            EXPECT_EQ(m.badgeValueForKey(key), value);
    }
}

TEST_F(Badges, GroupsSumTheirProviders)
{
    auto m = make();
    auto listener = std::make_shared<Listener>();
    m->addListener(listener, false);
    auto a = std::make_shared<Provider>("a", 2, "g");
    auto b = std::make_shared<Provider>("b", 3, "g");
    m->registerProvider(a, false);
    m->registerProvider(b, false);
    EXPECT_EQ(m->badgeValueForGroup("g"), 5);
    a->value = 4;
    b->value = 1;
    // Polls both providers again. 4 + 1 is 5 as before, so the two keys are announced but the
    // group is not.
    m->signalGroupChange("g");
    EXPECT_EQ(m->badgeValueForGroup("g"), 5);
    EXPECT_EQ(m->badgeValueForKey("a"), 4);
    // Only b remains in the group, which leaves 1. The value stored under the key of a is kept.
    m->unregisterProvider(a);
    EXPECT_EQ(m->badgeValueForGroup("g"), 1);
    EXPECT_EQ(m->badgeValueForKey("a"), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->calls.size() >= 7; }, 5000));
    EXPECT_EQ(listener->calls, (QStringList{"a=2", "group g=2", "b=3", "group g=5", "a=4", "b=1", "group g=1"}));
}

TEST_F(Badges, ForceUpdateRereadsEveryProvider)
{
    auto m = make();
    auto p = std::make_shared<Provider>("bk.sipMsg", 1);
    auto q = std::make_shared<Provider>("bk.groupMsg", 1);
    m->registerProvider(p, true);
    m->registerProvider(q, true);
    p->value = 6;
    q->value = 7;
    // With false, the providers are read within the call, so 6 + 7 = 13 can be checked at once.
    // With true, the new value may arrive later, and the test waits for it.
    m->forceUpdate(false);
    EXPECT_EQ(m->cumulativeValue(), 13);
    p->value = 2;
    m->forceUpdate(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->badgeValueForKey("bk.sipMsg") == 2; }, 5000));
    EXPECT_EQ(m->badgeValueForKey("bk.sipMsg"), 2);
}

TEST_F(Badges, ListenersAreAddedOnceAndCurrentStateIsSentOnTheCallersThread)
{
    auto m = make();
    // No provider holds this key, so the change is not announced, but the value is stored and
    // belongs to the current state sent below.
    m->signalChange("x", 1);
    auto listener = std::make_shared<Listener>();
    m->addListener(listener, true);
    // Checked without running any events: the state is delivered inside addListener itself.
    EXPECT_EQ(listener->calls, QStringList{"x=1"});
    // The second add is ignored completely: the state is not sent again.
    m->addListener(listener, true);
    EXPECT_EQ(listener->calls.size(), 1);
    m->removeListener(listener);
    m->registerProvider(std::make_shared<Provider>("y", 1), false);
    pump();
    EXPECT_EQ(listener->calls.size(), 1);
}

TEST_F(Badges, TheIconIsSetOnceAQuarterSecondAfterTheLastChange)
{
    auto m = make();
    auto setter = std::make_shared<core::AppBadgeSetter>();
    m->addListener(setter, false);
    auto p = std::make_shared<Provider>("bk.sipMsg", 0);
    m->registerProvider(p, true);
    QSignalSpy sets(&platform::AppBadge::instance(), &platform::AppBadge::numberSet);
    testing_support::LogCapture capture;

    QElapsedTimer sinceLast;
    // The changes come about 60 ms apart, sooner than the delay runs out, so each one postpones
    // the setting and none has happened when the loop ends.
    for (int v = 1; v <= 3; ++v) {
        m->signalChange("bk.sipMsg", v);
        // Restarted at every change, so in the end it measures from the last one.
        sinceLast.start();
        pump(60);
    }
    EXPECT_EQ(sets.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sets.count() > 0; }, 5000));
    ASSERT_EQ(sets.count(), 1);
    // Asks for 200 ms instead of the full quarter second, which leaves room for coarse timers.
    EXPECT_GE(sinceLast.elapsed(), 200);
    EXPECT_EQ(sets.at(0).at(0).toLongLong(), 3);
    EXPECT_EQ(platform::AppBadge::instance().number(), 3);
    // Longer than the delay, so a second setting would have shown by now.
    pump(400);
    EXPECT_EQ(sets.count(), 1);
    EXPECT_TRUE(capture.contains("New badge value is: 3", core::LogInfo));
}

// The balance service against sources the test drives.
#include "operator/BalanceManager.h"
#include "OperatorTestSupport.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace operator_test;

// Account 1 is the default account and has balance type 2, so its requests land in sources[2], the
// one src() returns. The other sources are there to show that nothing reaches them by mistake.
class BalanceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounts.add(1, {{"balance.type", 2}});
        manager->setAccountAccess(accounts.access());
        for (int type = 1; type <= 4; ++type)
            manager->setSource(type, sources[size_t(type)]);
        manager->setAccountBalanceType(1, 2);
    }
    // Runs after a failed ASSERT too, so a cache time stored by one test doesn't reach the next.
    void TearDown() override
    {
        removeDefault("balanceCacheTTL");
        removeDefault("useMultiAccounts");
    }
    FakeBalanceSrc& src() { return *sources[2]; }

    Accounts accounts;
    std::shared_ptr<BalanceManager> manager = std::make_shared<BalanceManager>();
    // Slot 0 stays null so that the index equals the balance type. Type 0 means no source.
    std::array<std::shared_ptr<FakeBalanceSrc>, 5> sources{
        nullptr, std::make_shared<FakeBalanceSrc>(), std::make_shared<FakeBalanceSrc>(),
        std::make_shared<FakeBalanceSrc>(), std::make_shared<FakeBalanceSrc>()};
    std::shared_ptr<BalanceRecorder> first = std::make_shared<BalanceRecorder>();
    std::shared_ptr<BalanceRecorder> second = std::make_shared<BalanceRecorder>();
};

TEST_F(BalanceManagerTest, AValidCacheAnswersAtOnceAndAForceAsksAgain)
{
    // Nobody is waiting yet, so this just fills the cache for the unforced check below.
    manager->setBalance(QStringLiteral("12.50"), 1);
    manager->checkBalance(1, first, false);
    EXPECT_EQ(first->answers, (std::vector<BalanceAnswer>{{"12.50", 1}}));
    EXPECT_TRUE(src().requests.empty());
    EXPECT_EQ(manager->waitingListeners(1), 0);

    // The forced check doesn't hand out the cached 12.50 in the meantime: the listener waits for
    // the source, and its answer count stays at the one from before.
    manager->checkBalance(1, first, true);
    EXPECT_EQ(src().requests, (std::vector<qint64>{1}));
    EXPECT_EQ(manager->waitingListeners(1), 1);
    EXPECT_EQ(first->answers.size(), 1u);
}

TEST_F(BalanceManagerTest, TwoListenersShareOneRequestAndAreAnsweredInOrder)
{
    std::vector<int> order;
    // Both listeners write to one shared vector, which shows their relative order. Two separate
    // recorders could not.
    struct Ordered : BalanceListenerProtocol {
        std::vector<int>* order;
        int id;
        Ordered(std::vector<int>* o, int i)
            : order(o)
            , id(i)
        {
        }
        void onBalanceUpdate(const std::optional<QString>&, qint64) override { order->push_back(id); }
    };
    auto a = std::make_shared<Ordered>(&order, 1);
    auto b = std::make_shared<Ordered>(&order, 2);
    manager->checkBalance(1, a, false);
    manager->checkBalance(1, b, false);
    // The second listener joined the request already under way instead of starting its own.
    EXPECT_EQ(src().requests.size(), 1u);
    manager->setBalance(QStringLiteral("4.20 EUR"), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(manager->waitingListeners(1), 0);
}

// Contrast with the test above: a different listener joins the running request, but the same
// listener asking again while it waits alone sends a new one.
TEST_F(BalanceManagerTest, TheOnlyWaitingListenerCheckingAgainStartsASecondRequest)
{
    manager->checkBalance(1, first, false);
    manager->checkBalance(1, first, false);
    EXPECT_EQ(src().requests.size(), 2u);
    manager->setBalance(QStringLiteral("1.00"), 1);
    // The first answer already emptied the waiting list, and the listener stood on it once despite
    // its two checks. So 2.00 reaches nobody but still replaces 1.00 in the cache.
    manager->setBalance(QStringLiteral("2.00"), 1);
    EXPECT_EQ(first->answers, (std::vector<BalanceAnswer>{{"1.00", 1}}));
    EXPECT_EQ(manager->cachedBalance(1)->balance, "2.00");
}

TEST_F(BalanceManagerTest, TypesOutsideTheTableMeanNoSourceAndAnAnswerWithoutBalance)
{
    // Pairs of stored setting and resulting type. Types 1 to 4 are valid; 0, 7, -2, an unset value
    // and text that is no number all end up as 0.
    const std::vector<std::pair<QVariant, int>> table{{0, 0},   {7, 0}, {-2, 0}, {QVariant(), 0},
                                                      {"x", 0}, {1, 1}, {3, 3},  {4, 4}};
    for (const auto& [value, type] : table) {
        SCOPED_TRACE(value.toString().toStdString());
        accounts.members[1]->setValueForKey(value, "balance.type");
        EXPECT_EQ(manager->balanceTypeFor(-1), type);
        // The setting was changed behind the manager's back, so it has to be told to look at the
        // account again before the check.
        manager->accountReloadedWithUID(1);
        if (type != 0)
            continue;
        // A new listener for each row, so that exactly one answer is expected each time.
        auto listener = std::make_shared<BalanceRecorder>();
        manager->checkBalance(1, listener, true);
        EXPECT_EQ(listener->answers, (std::vector<BalanceAnswer>{{std::nullopt, 1}}));
        EXPECT_EQ(manager->waitingListeners(1), 0);
    }
    // The checks above were forced and still no source was asked. The guard is for the null slot
    // 0.
    for (const auto& source : sources) {
        if (source) {
            EXPECT_TRUE(source->requests.empty());
        }
    }
    EXPECT_EQ(manager->balanceTypeFor(99), 0);
}

TEST_F(BalanceManagerTest, TheCacheTimeComesFromTheUserDefaults)
{
    // Zero and a missing value both give 300 seconds, while a negative number is kept as it is: -5
    // stays -5.
    const std::vector<std::pair<QVariant, double>> table{{0, 300}, {60, 60}, {QVariant(), 300}, {-5, -5}};
    for (const auto& [value, seconds] : table) {
        if (value.isValid())
            setDefault("balanceCacheTTL", value);
        else
            removeDefault("balanceCacheTTL");
        // bootSetup is what reads the stored default, so each row needs a manager booted after the
        // value was set.
        auto fresh = std::make_shared<BalanceManager>();
        fresh->bootSetup(QStringLiteral("normal"));
        EXPECT_EQ(fresh->balanceCacheTTL(), seconds) << value.toString().toStdString();
        EXPECT_EQ(core::Askable::askFor<BalanceManager>(calling::kBalanceMgrInstance), fresh);
        // bootSetup registered this manager under a global key. Removing it keeps it from being
        // found by the next row or by later tests.
        core::Askable::unregisterKey(calling::kBalanceMgrInstance);
    }
    // A negative time makes every balance stale at once.
    manager->setBalanceCacheTTL(-5);
    manager->setBalance(QStringLiteral("1"), 1);
    manager->checkBalance(1, first, false);
    EXPECT_EQ(src().requests.size(), 1u);
}

TEST_F(BalanceManagerTest, TheAnsweredAccountsAccuracyCutsTheText)
{
    struct Case {
        QVariant accuracy;
        QString in, out;
    };
    // Digits are cut, not rounded: with accuracy 2, 12.3456 becomes 12.34 and not 12.35. Accuracy
    // 0 keeps the point, giving "12.", and missing digits are not padded, so "12.3" stays. An
    // unset or negative accuracy leaves the text alone.
    const std::vector<Case> table{{2, "12.3456", "12.34"},
                                  {2, "12", "12"},
                                  {2, "12.3", "12.3"},
                                  {0, "12.34", "12."},
                                  {QVariant(), "12.3456", "12.3456"},
                                  {4, "12.3456", "12.3456"},
                                  {-1, "12.3456", "12.3456"}};
    // The default account keeps the whole text: only the answered account's accuracy counts.
    accounts.members[1]->setValueForKey(0, "balance.accuracy");
    manager->accountReloadedWithUID(1);
    accounts.add(2);
    for (const Case& c : table) {
        accounts.members[2]->setValueForKey(c.accuracy, "balance.accuracy");
        manager->accountReloadedWithUID(2);
        manager->setBalance(c.in, 2);
        // Checked on the cached record, so the cut text is what later checks are answered with as
        // well.
        EXPECT_EQ(manager->cachedBalance(2)->balance, c.out) << c.in.toStdString();
    }
}

TEST_F(BalanceManagerTest, AFailureIsCachedAsTheFailureText)
{
    manager->checkBalance(1, first, false);
    manager->balanceRequestFailedForAccount(1);
    EXPECT_EQ(first->answers, (std::vector<BalanceAnswer>{{"-.--", 1}}));
    // The failure text counts as a valid cache entry. The second listener gets it at once and the
    // source is not asked again, so a failing source isn't hit by every unforced check.
    manager->checkBalance(1, second, false);
    EXPECT_EQ(second->answers, (std::vector<BalanceAnswer>{{"-.--", 1}}));
    EXPECT_EQ(src().requests.size(), 1u);
}

TEST_F(BalanceManagerTest, InvalidatingTheDefaultAccountMakesTheNextCheckAsk)
{
    manager->setBalance(QStringLiteral("3"), 1);
    // -1 stands for the default account, here account 1. The manager resolves it before touching
    // the cache, and the request further down also carries 1 instead of -1.
    manager->invalidate(-1);
    EXPECT_FALSE(manager->cachedBalance(1));
    manager->checkBalance(-1, first, false);
    EXPECT_EQ(src().requests, (std::vector<qint64>{1}));
}

TEST_F(BalanceManagerTest, TheDefaultAccountMarkerAnswersTheDefaultAccount)
{
    manager->checkBalance(-1, first, false);
    manager->setBalance(QStringLiteral("5.00"), kDefaultAccountMarker);
    // The listener is told the real uid, not the marker or the -1 it asked with.
    EXPECT_EQ(first->answers, (std::vector<BalanceAnswer>{{"5.00", 1}}));
    EXPECT_EQ(manager->cachedBalance(1)->balance, "5.00");
    // A failure overwrites a good balance: 5.00 is replaced by the failure text. The call rates
    // service differs here and keeps a record that is still valid.
    manager->balanceRequestFailedForAccount(kDefaultAccountMarker);
    EXPECT_EQ(manager->cachedBalance(1)->balance, "-.--");
}

TEST_F(BalanceManagerTest, ARequestNobodyAnswersTimesOutAsAFailure)
{
    testing_support::LogCapture log;
    // Set before the check, since the check is what starts the request being timed.
    manager->setRequestTimeoutMs(50);
    manager->checkBalance(1, first, false);
    // The wait ends as soon as the answer arrives. The ten seconds merely bound a run in which it
    // never does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->answers.empty(); }, 10000));
    EXPECT_EQ(first->answers, (std::vector<BalanceAnswer>{{"-.--", 1}}));
    // The source is told as well, with the account whose request was given up.
    EXPECT_EQ(src().timedOut, (std::vector<qint64>{1}));
    EXPECT_TRUE(log.contains("Balance request for account uid=1 timed out"));
    // A late answer only refreshes the cache.
    manager->setBalance(QStringLiteral("9.99"), 1);
    // Still the one failure answer, because the timeout took the listener off the waiting list.
    EXPECT_EQ(first->answers.size(), 1u);
    EXPECT_EQ(manager->cachedBalance(1)->balance, "9.99");
}

TEST_F(BalanceManagerTest, AnAnsweredRequestsTimerDoesNothing)
{
    manager->setRequestTimeoutMs(50);
    manager->checkBalance(1, first, false);
    manager->setBalance(QStringLiteral("1.00"), 1);
    // Waits until the 50 ms are over. A timer that ignored the earlier answer would show up as a
    // second answer or as an entry in timedOut.
    ASSERT_TRUE(testing_support::waitPastTimer(50));
    EXPECT_EQ(first->answers.size(), 1u);
    EXPECT_TRUE(src().timedOut.empty());
}

TEST_F(BalanceManagerTest, TheFirstCheckSetsUpTheDefaultAccountsSource)
{
    // Unlike the fixture's manager, this one is never given a balance type, so it has to work it
    // out from the default account during a check.
    auto fresh = std::make_shared<BalanceManager>();
    Accounts none;
    fresh->setAccountAccess(none.access());
    fresh->setSource(2, sources[2]);
    testing_support::LogCapture log;
    // No default account yet: logged, answered without a balance, and tried again later.
    fresh->checkBalance(-1, first, false);
    EXPECT_EQ(first->answers.size(), 1u);
    EXPECT_FALSE(first->answers[0].balance);
    EXPECT_TRUE(log.contains("Upppsss no default account? The balance source is set up later"));
    fresh->setAccountAccess(accounts.access());
    fresh->checkBalance(-1, second, false);
    // One request in total: the first check reached no source, and its failure did not stop the
    // second from setting the source up.
    EXPECT_EQ(src().requests, (std::vector<qint64>{1}));
}

// Listeners run directly on the thread that calls setBalance; nothing is passed on to the thread
// that asked. A listener bound to one thread has to switch over itself.
TEST_F(BalanceManagerTest, AnswersFromAnotherThreadReachTheListenersThere)
{
    struct ThreadRecorder : BalanceListenerProtocol {
        std::thread::id seen;
        void onBalanceUpdate(const std::optional<QString>&, qint64) override { seen = std::this_thread::get_id(); }
    };
    auto listener = std::make_shared<ThreadRecorder>();
    manager->checkBalance(1, listener, false);
    std::thread::id answering;
    std::thread sipThread([&] {
        answering = std::this_thread::get_id();
        manager->setBalance(QStringLiteral("2"), 1);
    });
    // The join puts both writes of the thread ids before the comparison, so the plain variables
    // need no lock.
    sipThread.join();
    EXPECT_EQ(listener->seen, answering);
}

TEST_F(BalanceManagerTest, AListenerMayCheckAgainFromItsCallback)
{
    // Calls back into the manager while it is still handing out an answer, so the manager must
    // allow a nested check at that point. The nested check names another listener, which keeps it
    // from repeating itself.
    struct Again : BalanceListenerProtocol {
        BalanceManager* manager;
        std::shared_ptr<BalanceRecorder> next;
        void onBalanceUpdate(const std::optional<QString>&, qint64) override { manager->checkBalance(1, next, false); }
    };
    auto again = std::make_shared<Again>();
    again->manager = manager.get();
    again->next = second;
    manager->checkBalance(1, again, false);
    manager->setBalance(QStringLiteral("7"), 1);
    // The nested check is answered at once with 7, which shows that the cache is filled before
    // listeners are called.
    EXPECT_EQ(second->answers, (std::vector<BalanceAnswer>{{"7", 1}}));
}

} // namespace

/*
 * Follows the watcher lists from the object registry down to the manager: the manager is
 * registered under its key, fetched again as core::PresenceWatchers, and used only through that
 * interface. Allowing and denying a watcher must show both in the lists and at the listener. The
 * registry entry has to be removed at the end, as it belongs to the process and not to the test.
 */
#include "core/PresenceWatchers.h"
#include "accounts/Member.h"
#include "core/Askable.h"
#include "presence/Keys.h"
#include "presence/PresenceManager.h"

#include <QMutex>
#include <gtest/gtest.h>

namespace {

struct Heard : core::PresenceWatchersListener {
    void onPresenceSubscriptionChange(const QString& url, bool willTrackUs, const QVariant& account) override
    {
        QMutexLocker locker(&lock);
        changes << QStringLiteral("%1 %2 %3").arg(url).arg(willTrackUs).arg(account.toInt());
    }
    QStringList taken()
    {
        QMutexLocker locker(&lock);
        return changes;
    }
    QMutex lock;
    QStringList changes;
};

TEST(PresenceWatchers, TheWatchersScreenReachesTheManagerThroughTheRegistry)
{
    auto manager = std::make_shared<presence::PresenceManager>();
    auto account
        = accounts::Member::create(41, QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("example.org"));
    account->setValueForKey(1, QStringLiteral("enablePresence"));
    manager->addMember(account);
    core::Askable::registerConstValue(manager, presence::kPresenceMgr.text());
    const auto watchers = core::Askable::askFor<core::PresenceWatchers>(presence::kPresenceMgr);
    ASSERT_TRUE(watchers);
    const QVariant ref = core::ref(account);

    Heard heard;
    watchers->addWatchersListener(&heard);
    watchers->allowWatcher(QStringLiteral("sip:dave@example.org"), ref);
    watchers->denyWatcher(QStringLiteral("sip:eve@other.example"), ref);
    const QVariantMap lists = watchers->watcherLists(ref);
    // The lists hold the bare address: the "sip:" given to allowWatcher is gone, and the listener
    // gets the same form.
    EXPECT_EQ(lists.value(QStringLiteral("allowed")).toStringList(), QStringList{QStringLiteral("dave@example.org")});
    EXPECT_EQ(lists.value(QStringLiteral("denied")).toStringList(), QStringList{QStringLiteral("eve@other.example")});
    EXPECT_EQ(heard.taken(),
              (QStringList{QStringLiteral("dave@example.org 1 41"), QStringLiteral("eve@other.example 0 41")}));

    // Any spelling that reduces to the stored address has to do here; the denied list becomes
    // empty without eve moving to the allowed one.
    watchers->forgetWatcher(QStringLiteral("sip:eve@other.example"), ref);
    EXPECT_TRUE(watchers->watcherLists(ref).value(QStringLiteral("denied")).toStringList().isEmpty());
    // Another value than an account has no watchers, and a listener that left hears nothing.
    EXPECT_TRUE(watchers->watcherLists(QVariant(41)).isEmpty());
    // The manager was given a plain pointer to a local object, so it must be taken out before
    // heard goes out of scope.
    watchers->removeWatchersListener(&heard);
    watchers->allowWatcher(QStringLiteral("sip:eve@other.example"), ref);
    // Still the first two entries: neither forgetting eve nor allowing her after the listener left
    // added one.
    EXPECT_EQ(heard.taken().size(), 2);
    core::Askable::unregisterKey(presence::kPresenceMgr);
    manager->removeAccountWithUID(41);
}

} // namespace

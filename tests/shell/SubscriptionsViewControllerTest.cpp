/*
 * Runs the screen that lists an account's watchers against an in-memory store of three address
 * lists. The fixture registers the store, an account and a lookup that knows one contact before a
 * test builds its screen, since the screen finds them through global registries, and removes them
 * afterwards. The screen fills its table from the store's lists and passes taps and deletions back
 * to it. A block or allow is reported from another thread, so the table changes once the event
 * loop has run, while a deletion shows at once.
 */
#include "widgets/ShellTestSupport.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Transform.h"
#include "presence/Keys.h"
#include "shell/SubscriptionsViewController.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <thread>

using shell::SubscriptionsViewController;

namespace {

// The presence module's watcher lists of one account, changed the way presence changes them.
class FakeWatchers : public QObject, public shell::WatchersSource {
public:
    QStringList allowed, denied, watched;
    // The pointers are not owned. A listener has to leave the list before it is destroyed, or the
    // next report would call through a dangling pointer.
    QList<shell::WatchersListener*> listeners;

    // Ignores the account and gives out the same lists for any of them. The three map keys are the
    // names under which the screen looks for its addresses.
    QVariantMap subscriptionsFor(const QVariant&) override
    {
        return {{"allowed", allowed}, {"denied", denied}, {"watched", watched}};
    }
    // Changes the lists first and reports afterwards, so a listener that reads them again on the
    // report gets the new state. The address goes to the end of the denied list without a check
    // whether it is already there.
    void denyMyStatusFor(const QString& url, const QVariant& account) override
    {
        allowed.removeAll(url);
        denied << url;
        report(url, account);
    }
    void allowMyStatusFor(const QString& url, const QVariant& account) override
    {
        denied.removeAll(url);
        allowed << url;
        report(url, account);
    }
    // Sends no report, unlike the two methods above, so after a deletion the screen has to bring
    // its own table up to date.
    void removeSubscriptionInfo(const QString& url, const QVariant&) override
    {
        allowed.removeAll(url);
        denied.removeAll(url);
        watched.removeAll(url);
    }
    void addListener(shell::WatchersListener* listener) override { listeners << listener; }
    void removeListener(shell::WatchersListener* listener) override { listeners.removeAll(listener); }

    // Presence reports from its own thread.
    void report(const QString& url, const QVariant& account)
    {
        // The listeners run on a thread that is not the GUI thread, so they must hand the change
        // over before they touch a widget. Joining at once keeps the caller from changing the
        // lists while the thread reads them.
        std::thread([this, url, account] {
            for (auto* listener : listeners)
                listener->onPresenceSubscriptionChange(url, true, account);
        }).join();
    }
};

// The name is a Qt property, so code that holds a mere QObject can read it by name without knowing
// this type.
class Contact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName MEMBER displayName)
public:
    QString displayName;
};

class SubscriptionsViewControllerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        watchers = std::make_shared<FakeWatchers>();
        core::Askable::registerConstValue(watchers, presence::kPresenceMgr.text());
        account = std::make_shared<QObject>();
        core::Askable::registerConstValue(account, core::kProfileSelectedAccount.text());
        contact = std::make_shared<Contact>();
        contact->displayName = "Zoe Contact";
        // Finds a contact for the one address of Zoe and gives an invalid value for others, which
        // the screen then shows as plain addresses. The block captures the fixture, so TearDown
        // has to unregister it before the fixture goes.
        core::Transform::registerTransformBlock(
            [this](const QVariant& value, const QVariant&) -> QVariant {
                return value.toString() == "zoe@example.org" ? core::ref(contact) : QVariant();
            },
            calling::kCtxCoreContactInexact);
    }
    void TearDown() override
    {
        core::Transform::unregisterTransformerForPurpouse(calling::kCtxCoreContactInexact);
        core::Askable::unregisterKey(presence::kPresenceMgr);
        // EmptyLists takes this key out and puts it back, so it is not a given that the key is
        // still registered here.
        if (core::Askable::keyRegistered(core::kProfileSelectedAccount))
            core::Askable::unregisterKey(core::kProfileSelectedAccount);
        ShellTest::TearDown();
    }

    // Joins the two cells of each row as name=state, so a whole table compares as one list.
    // QTableWidget returns null for a cell that was never set, so every row needs an item in both
    // columns, the placeholder row included.
    static QStringList shown(const SubscriptionsViewController& screen)
    {
        QStringList rows;
        for (int i = 0; i < screen.subscriptionsTableView()->rowCount(); ++i)
            rows << screen.subscriptionsTableView()->item(i, 0)->text() + "="
                    + screen.subscriptionsTableView()->item(i, 1)->text();
        return rows;
    }

    std::shared_ptr<FakeWatchers> watchers;
    std::shared_ptr<QObject> account;
    std::shared_ptr<Contact> contact;
};

TEST_F(SubscriptionsViewControllerTest, SortedContactsFirstThenAddresses)
{
    watchers->allowed = {"bob@example.org", "zoe@example.org"};
    watchers->denied = {"Carl@example.org", "alice@example.org"};
    watchers->watched = {"watched@example.org"};
    SubscriptionsViewController screen;
    // Zoe comes first because a contact was found for her, although her name sorts last. The plain
    // addresses follow in case-sensitive order, where the capital C of Carl precedes the small a
    // of alice. Allowed reads Yes, denied reads No, and the address that is merely watched gets no
    // row.
    EXPECT_EQ(shown(screen),
              (QStringList{"Zoe Contact=Yes", "Carl@example.org=No", "alice@example.org=No", "bob@example.org=Yes"}));
    EXPECT_EQ(screen.rightButton(), screen.editButton());
    EXPECT_EQ(screen.subscriptionsTableView()->rowHeight(0), 60);
    EXPECT_EQ(watchers->listeners.size(), 1);
}

TEST_F(SubscriptionsViewControllerTest, EmptyLists)
{
    struct Case {
        const char* name;
        QStringList watched;
        bool account;
    };
    // Both a missing account and an account with nothing but watched addresses end in the same
    // placeholder row, without an edit button.
    const Case cases[] = {{"no account", {}, false}, {"only watched", {"w@example.org"}, true}};
    for (const Case& c : cases) {
        if (!c.account)
            core::Askable::unregisterKey(core::kProfileSelectedAccount);
        else if (!core::Askable::keyRegistered(core::kProfileSelectedAccount))
            core::Askable::registerConstValue(account, core::kProfileSelectedAccount.text());
        watchers->watched = c.watched;
        SubscriptionsViewController screen;
        EXPECT_EQ(shown(screen), QStringList{"No subscriptions="}) << c.name;
        EXPECT_EQ(screen.rightButton(), nullptr) << c.name;
        // The placeholder row has no address behind it, so a tap on it has to return without using
        // one.
        screen.didSelectRow(0);
    }
}

TEST_F(SubscriptionsViewControllerTest, TapBlocksAndTheReportedChangeShows)
{
    watchers->allowed = {"bob@example.org"};
    SubscriptionsViewController screen;
    screen.didSelectRow(0);
    EXPECT_EQ(watchers->denied, QStringList{"bob@example.org"});
    // The store has already moved the address, but the row still reads Yes: the report waits in
    // the event queue until qWaitFor runs the loop. A second tap then goes the other way and
    // allows the address again.
    EXPECT_EQ(shown(screen), QStringList{"bob@example.org=Yes"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(screen) == QStringList{"bob@example.org=No"}; }, 5000))
        << testing::PrintToString(shown(screen));
    screen.didSelectRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(screen) == QStringList{"bob@example.org=Yes"}; }, 5000))
        << testing::PrintToString(shown(screen));
}

TEST_F(SubscriptionsViewControllerTest, RemovingTheLastWatcherLeavesEditMode)
{
    watchers->allowed = {"bob@example.org"};
    watchers->denied = {"zoe@example.org"};
    SubscriptionsViewController screen;
    // Row 0 is Zoe, the contact, and row 1 is bob. Outside edit mode the call must change nothing,
    // so her address stays in the denied list.
    screen.commitDeleteRow(0);
    EXPECT_EQ(watchers->denied.size(), 1) << "no removal outside edit mode";
    screen.editButton()->click();
    EXPECT_TRUE(screen.isEditing());
    EXPECT_EQ(screen.rightButton(), screen.doneButton());
    screen.commitDeleteRow(0);
    EXPECT_EQ(shown(screen), QStringList{"bob@example.org=Yes"});
    EXPECT_TRUE(screen.isEditing());
    // Bob has moved up to row 0 after the first deletion. Removing him empties the list, which
    // ends edit mode and hides both the edit and the done button, since nothing is left to edit.
    screen.commitDeleteRow(0);
    EXPECT_FALSE(screen.isEditing());
    EXPECT_EQ(screen.rightButton(), nullptr);
    EXPECT_TRUE(screen.editButton()->isHidden());
    EXPECT_TRUE(screen.doneButton()->isHidden());
    EXPECT_EQ(shown(screen), QStringList{"No subscriptions="});
    EXPECT_TRUE(watchers->allowed.isEmpty());
}

} // namespace

#include "SubscriptionsViewControllerTest.moc"

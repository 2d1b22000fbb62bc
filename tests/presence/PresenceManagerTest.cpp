#include "presence/PresenceManager.h"
#include "accounts/Member.h"
#include "presence/AbstractPresenceHandler.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceStackPort.h"
#include "sip/InfoCenter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using presence::PresenceManager;

std::shared_ptr<accounts::Member> member(int uid, const QVariant& enable, const QVariant& mode)
{
    auto m = accounts::Member::create(uid, QStringLiteral("user%1").arg(uid), QStringLiteral("pw"),
                                      QStringLiteral("example.org"));
    if (enable.isValid())
        m->setValueForKey(enable, QStringLiteral("enablePresence"));
    if (mode.isValid())
        m->setValueForKey(mode, QStringLiteral("presenceMode"));
    return m;
}

struct ModeCase {
    const char* name;
    QVariant enable, mode;
    int type;
    bool handler;
};

class PresenceManagerModes : public testing::TestWithParam<ModeCase> {};

TEST_P(PresenceManagerModes, PickTheHandler)
{
    const ModeCase& c = GetParam();
    PresenceManager manager;
    const auto account = member(7, c.enable, c.mode);
    EXPECT_EQ(manager.presenceTypeOf(account.get()), c.type);
    manager.addMember(account);
    EXPECT_EQ(manager.handlerForAccount(7) != nullptr, c.handler);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresenceManagerModes,
                         testing::Values(ModeCase{"EmptyTextIsDefault", 1, QStringLiteral(""), 1, true},
                                         ModeCase{"NoModeIsDefault", 1, {}, 1, true},
                                         ModeCase{"NumberOne", 1, 1, 1, true},
                                         ModeCase{"TextThreeHasNoHandlerHere", 1, QStringLiteral("3"), 3, false},
                                         ModeCase{"SevenHasNone", 1, 7, 7, false}, ModeCase{"Disabled", 0, 1, 0, false},
                                         ModeCase{"Missing", {}, 1, 0, false},
                                         ModeCase{"TextOneIsNotTheNumber", QStringLiteral("1"), 1, 0, false}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Counts what the manager asks of a handler.
class CountingHandler : public presence::AbstractPresenceHandler {
public:
    QString className() const override { return QStringLiteral("CountingHandler"); }
    int starts = 0;
    std::vector<QString> buddies;
    void buddyChange(const QString& address, int, const QString&) override { buddies.push_back(address); }

protected:
    void updateOnStart() override { ++starts; }
};

class CountingListener : public presence::PresenceListener {
public:
    int changes = 0;
    void onPresenceChange(const QString&, int, const QString&, int) override { ++changes; }
};

TEST(PresenceManagerRouting, EventsGoToTheirAccountsHandlerAndReloadedAccountsKeepThem)
{
    PresenceManager manager;
    std::map<int, int> indexOf{{1, 0}, {2, 1}};
    PresenceManager::Environment env;
    env.stackIndexOf = [&](int uid) { return indexOf.count(uid) ? indexOf[uid] : -1; };
    env.accountEnabled = [](int) { return true; };
    const auto a = member(1, 1, 1), b = member(2, 1, 1);
    env.accountByUid = [&](int uid) -> std::shared_ptr<accounts::MemberProtocol> { return uid == 1 ? a : b; };
    manager.setEnvironment(env);
    manager.setHandlerFactory(1, [] { return std::make_shared<CountingHandler>(); });
    manager.addMember(a);
    manager.addMember(b);
    auto handlerOf
        = [&](int uid) { return std::dynamic_pointer_cast<CountingHandler>(manager.handlerForAccount(uid)); };

    manager.buddyChange(QStringLiteral("sip:x@h"), 2, {}, 1);
    EXPECT_TRUE(handlerOf(1)->buddies.empty());
    EXPECT_EQ(handlerOf(2)->buddies.size(), 1u);

    // Two equal registration events give one state change.
    const int before = handlerOf(1)->starts;
    const QVariantMap index0{{QStringLiteral("acc_id"), 0}};
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, index0);
    EXPECT_EQ(handlerOf(1)->starts, before + 1);
    EXPECT_EQ(handlerOf(1)->ctrlFlags(), 3);
    manager.updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), {}, {{QStringLiteral("acc_id"), 300}});

    // After a reload the account has index 5 and still gets its events.
    indexOf[1] = 5;
    manager.accountReloadedWithUID(1);
    manager.buddyChange(QStringLiteral("sip:y@h"), 2, {}, 5);
    EXPECT_EQ(handlerOf(1)->buddies.size(), 1u);
    manager.buddyChange(QStringLiteral("sip:z@h"), 2, {}, 0);
    EXPECT_EQ(handlerOf(1)->buddies.size(), 1u);
}

TEST(PresenceManagerListeners, AddedTwiceHeardOnceOnTheMainThread)
{
    PresenceManager manager;
    auto listener = std::make_shared<CountingListener>();
    manager.addListener(listener);
    manager.addListener(listener);
    manager.onPresenceChange(QStringLiteral("a@h"), 2, {}, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(listener->changes, 1);
    manager.removeListener(listener);
    manager.onPresenceChange(QStringLiteral("a@h"), 2, {}, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(listener->changes, 1);
}

TEST(PresenceManagerStatus, OwnStatusBeforePublishingIsOffline)
{
    PresenceManager manager;
    const auto account = member(9, 1, 1);
    manager.addMember(account);
    int status = 0;
    QString note = QStringLiteral("x");
    EXPECT_TRUE(manager.obtainStatus(&status, &note, {}, account.get()));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(note, QString());
    EXPECT_FALSE(manager.obtainStatus(&status, &note, {}, nullptr));
    // Not watched: no answer, "none".
    EXPECT_FALSE(manager.obtainStatus(&status, &note, QStringLiteral("sip:z@example.org"), account.get()));
    EXPECT_EQ(status, 6);
}

TEST(PresenceBareAddress, KeepsTheDomain)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"sip:bob@Example.org:5060;transport=tcp", "bob@example.org"},
                 {"\"Bob\" <sip:bob@other.org>", "bob@other.org"},
                 {"bob@example.org", "bob@example.org"},
                 {"tel:+123", ""},
                 {"", ""},
                 {"sip:example.org", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(presence::bareAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace

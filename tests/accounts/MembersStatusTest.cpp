// The accounts manager follows the engine's registration states into each account's values.
#include "AccountsFixture.h"
#include "accounts/AccountStatesSource.h"
#include "core/BlockTransformer.h"
#include "core/Transform.h"
#include "core/WaitFor.h"

#include <thread>

namespace {

class FakeStates : public QObject, public accounts::AccountStatesSource {
public:
    void addAccountStatesListener(const std::shared_ptr<accounts::AccountStatesListener>& l) override { listener = l; }
    // As the engine delivers: off the main thread.
    void post(const QString& state, const QVariantMap& data)
    {
        std::thread([&] {
            if (auto l = listener.lock())
                l->accountStateChanged(state, QStringLiteral("InfoCenterCategoryAccountStates"), data);
        }).join();
    }
    std::weak_ptr<accounts::AccountStatesListener> listener;
};

class MembersStatusTest : public AccountsFixture {};

TEST_F(MembersStatusTest, EachStateWritesTheStatusTextCodeAndDescription)
{
    auto engine = std::make_shared<FakeStates>();
    core::Askable::registerConstValue(std::static_pointer_cast<QObject>(engine), QStringLiteral("sipManager.instance"));
    // Stack index 4 is the account of uid 7.
    core::Transform::registerTransformer(
        std::make_shared<core::BlockTransformer>(
            [](const QVariant& v, const QVariant&) { return v.toInt() == 4 ? QVariant(7) : QVariant(-1); }),
        QStringLiteral("sipCore.pjindex.uid"));
    auto mgr = launch();
    auto account = accounts::Member::create(7, "alice", "pw", "example.org");
    mgr->addAccount(account);
    mgr->registerToInfoCenter();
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
        EXPECT_TRUE(core_tests::waitFor(
            [&] { return account->valueForKey("account_sip_status").toString() == c.status; }, 2000))
            << c.state;
    }
    EXPECT_EQ(account->valueForKey("account_sip_status_code").toInt(), 403);
    EXPECT_EQ(account->valueForKey("account_sip_status_description").toString(), "Forbidden");
    // Another stack index, or none: nothing changes.
    engine->post("AccountStateRegistered", {{"acc_id", 5}, {"statusCode", 200}});
    engine->post("AccountStateOffline", {});
    core_tests::spin(100);
    EXPECT_EQ(account->valueForKey("account_sip_status").toString(), "not registered");
    core::Transform::unregisterTransformerForPurpouse(QStringLiteral("sipCore.pjindex.uid"));
}

} // namespace

// The engine's account table and the account-id purposes that read it.
#include "sip/SipAccountTable.h"
#include "sip/SipAccountIdTransformer.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include "core/Transform.h"
#include "core/Value.h"

#include <gtest/gtest.h>

#include <thread>

using sip::SipAccount;
using sip::SipAccountTable;

namespace {

QVariantMap settingsOf(const char* user) { return {{QStringLiteral("username"), QString::fromUtf8(user)}}; }

// uid 7 at stack index 2 with its second registration at index 3; uid 9 at index 0.
struct Accounts {
    std::shared_ptr<SipAccount> main = std::make_shared<SipAccount>(7, 2, settingsOf("1001"));
    // Built without a uid, so the table files it under its stack index alone: no "uid=" key is
    // made and findAccountUIDFor(3) gives -1 although the account is there.
    std::shared_ptr<SipAccount> sub = std::make_shared<SipAccount>(SipAccount::none, 3, settingsOf("1001-push"));
    std::shared_ptr<SipAccount> other = std::make_shared<SipAccount>(9, 0, settingsOf("2002"));

    void fill(SipAccountTable& table)
    {
        // This index is what links main to sub; "sipCore.uid.subpjindex" for uid 7 answers 3 from
        // it, while uid 9, where it is not set, answers -1.
        main->setSubAccountpjsipAccIndex(3);
        table.add(main);
        table.add(sub);
        table.add(other);
    }
};

TEST(SipAccountTable, KeysAndLookups)
{
    SipAccountTable table;
    Accounts a;
    a.fill(table);
    EXPECT_EQ(table.keys(), (QStringList{"pj_accid=0", "pj_accid=2", "pj_accid=3", "uid=7", "uid=9"}));
    EXPECT_EQ(table.findAccountFor(7), a.main);
    EXPECT_EQ(table.findAccountFor(8), nullptr);
    EXPECT_EQ(table.findPjAccountFor(3), a.sub);
    // Index 0 is a real stack index, so a miss has to be -1 and callers must not test the result
    // for truth.
    EXPECT_EQ(table.findPjAccIndexFor(9), 0);
    EXPECT_EQ(table.findPjAccIndexFor(8), -1);
    EXPECT_EQ(table.findAccountUIDFor(2), 7);
    EXPECT_EQ(table.findAccountUIDFor(3), -1);
    // The same -1 as for index 3, for another reason: index 5 holds no account at all, whereas
    // index 3 holds one without a uid.
    EXPECT_EQ(table.findAccountUIDFor(5), -1);
    EXPECT_EQ(table.getSetsForAccIndex(0), settingsOf("2002"));
    EXPECT_FALSE(table.getSetsForAccIndex(5).has_value());
    EXPECT_EQ(table.accountsIdList(false), (QList<int>{0, 2}));
    EXPECT_EQ(table.accountsIdList(true), (QList<int>{0, 2, 3}));
    EXPECT_EQ(table.getDefaultAccId(), -1);
    table.setDefaultAccId(2);
    EXPECT_EQ(table.getDefaultAccId(), 2);

    // Removing main drops "uid=7" and "pj_accid=2" but leaves its second registration at index 3,
    // which has to be taken out by its own key.
    table.remove(a.main);
    EXPECT_EQ(table.keys(), (QStringList{"pj_accid=0", "pj_accid=3", "uid=9"}));
    table.removeKey(SipAccountTable::pjIndexKey(3));
    EXPECT_EQ(table.accountsIdList(true), (QList<int>{0}));
}

TEST(SipAccountTable, LookupsWhileTheEngineChangesIt)
{
    SipAccountTable table;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const int index = table.findPjAccIndexFor(1);
            // The reader may come before the add, between add and remove, or after the remove, so
            // both the miss and index 4 are right; another number would be a half-made entry.
            EXPECT_TRUE(index == -1 || index == 4) << index;
            if (const auto sets = table.getSetsForAccIndex(4)) {
                // Both user names, "1001" and "2002", have four characters, so the length holds
                // whichever settings the reader meets, before or after setSettings.
                EXPECT_EQ(sets->value("username").toString().size(), 4);
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        auto account = std::make_shared<SipAccount>(1, 4, settingsOf("1001"));
        table.add(account);
        // The settings are replaced while the account is still in the table, so that the reader's
        // getSetsForAccIndex can run at the same time as the change.
        account->setSettings(settingsOf("2002"));
        table.remove(account);
    }
    // Must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
}

TEST(SipAccountTable, AGoneTableIsNoLongerTheEngines)
{
    SipAccountTable kept;
    {
        SipAccountTable gone;
        SipAccountTable::setEngineTable(&gone);
        SipAccountTable::clearEngineTable(&kept);
        EXPECT_EQ(SipAccountTable::engineTable(), &gone) << "another table's clear leaves it";
    }
    // The block's end has destroyed the table that was registered, so this null shows that a
    // table's destruction withdraws it and leaves no dangling pointer.
    EXPECT_EQ(SipAccountTable::engineTable(), nullptr);
    SipAccountTable::setEngineTable(&kept);
    SipAccountTable::clearEngineTable(&kept);
    EXPECT_EQ(SipAccountTable::engineTable(), nullptr);
}

// The table is filled but not made the engine's. A test that needs the lookups calls
// setEngineTable itself, which lets the others ask without an engine.
class AccountIdPurposes : public testing::Test {
protected:
    void SetUp() override
    {
        sip::SipAccountIdTransformer::registerAsTransformer();
        accounts.fill(table);
    }
    void TearDown() override
    {
        // The engine table is a static pointer and the table a member of the fixture, so the
        // pointer is cleared before the member is destroyed.
        SipAccountTable::setEngineTable(nullptr);
        sip::SipAccountIdTransformer::unregisterAsTransformer();
    }
    static QVariant ask(const char* purpose, const QVariant& value, const QVariant& data = {})
    {
        return core::Transform::transform(value, QString::fromUtf8(purpose), data);
    }

    SipAccountTable table;
    Accounts accounts;
};

struct IdCase {
    const char* purpose;
    int value;
    int withEngine; // number result, or the uid of the account found (-1 none)
};

class AccountIdTable : public AccountIdPurposes, public testing::WithParamInterface<IdCase> {};

// The result as a number: the account's uid for the purposes that give an account.
int numberOf(const QVariant& result)
{
    if (core::isEmptyValue(result))
        return -1;
    // An account without a uid is told apart from "none found" by 1000 plus its index: the one at
    // index 3 gives 1003, where its uid would give the same -1 as a miss.
    if (const auto account = core::as<SipAccount>(result))
        return account->uid() == -1 ? 1000 + account->pjsipAccIndex() : account->uid();
    return result.toInt();
}

TEST_P(AccountIdTable, WithAndWithoutEngine)
{
    const IdCase& c = GetParam();
    // Asked before the table is set, so even the cases that find something below must give -1
    // here.
    EXPECT_EQ(numberOf(ask(c.purpose, c.value)), -1) << "no engine table";
    SipAccountTable::setEngineTable(&table);
    EXPECT_EQ(numberOf(ask(c.purpose, c.value)), c.withEngine);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccountIdTable,
    testing::Values(IdCase{"sipCore.uid.pjindex", 7, 2}, IdCase{"sipCore.uid.pjindex", 8, -1},
                    IdCase{"sipCore.pjindex.uid", 0, 9}, IdCase{"sipCore.pjindex.uid", 3, -1},
                    IdCase{"sipCore.uid.subpjindex", 7, 3}, IdCase{"sipCore.uid.subpjindex", 9, -1},
                    IdCase{"sipCore.uid.subpjindex", 8, -1}, IdCase{"sipCore.uid.sipAccount", 9, 9},
                    IdCase{"sipCore.uid.sipAccount", 2, -1}, IdCase{"sipCore.pjindex.sipAccount", 3, 1003},
                    IdCase{"sipCore.pjindex.sipAccount", 7, -1}));

TEST_F(AccountIdPurposes, DataGivenAnswersFromIt)
{
    const QVariant data = core::ref(accounts.other);
    // No engine table is set and 12345 belongs to no account, so 0 and 9 can only come from the
    // account passed as data, which has uid 9 at index 0.
    EXPECT_EQ(ask("sipCore.uid.pjindex", 12345, data).toInt(), 0);
    EXPECT_EQ(ask("sipCore.pjindex.uid", 12345, data).toInt(), 9);
}

TEST_F(AccountIdPurposes, ImproperInputGivesMinusOne)
{
    SipAccountTable::setEngineTable(&table);
    testing_support::LogCapture log;
    // A string is refused even though its text is a number; there is no conversion to uid 7, which
    // would have given 2.
    EXPECT_EQ(ask("sipCore.uid.pjindex", QStringLiteral("7")).toInt(), -1);
    EXPECT_EQ(ask("sipCore.uid.pjindex", QVariant()).toInt(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Improper source data provied, must be NSNumber child!")));
    EXPECT_EQ(ask("sipCore.uid.pjindex", 7, QVariantMap{{"uid", 7}}).toInt(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Improper data provied, must be SipAccount child!")));
    // Called directly rather than through core::Transform, so that the transformer itself has to
    // answer a purpose it does not know.
    sip::SipAccountIdTransformer direct;
    EXPECT_EQ(direct.transform(7, QStringLiteral("sipCore.uid.other")).toInt(), -1);
}

} // namespace

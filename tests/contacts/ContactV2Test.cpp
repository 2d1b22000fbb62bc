/*
 * Exercises contacts, their call items and groups purely in memory, with no storage behind them.
 * The tests build objects with the setters and itemWith(), change them and read the result back.
 * The uid runs through most of it: it decides whether two contacts are the same, which link or
 * group member gets resolved, and whether a removed item is recorded. Call items are compared by
 * their text instead when a linked contact's items are copied over.
 */
#include "contacts/ContactV2.h"
#include "contacts/ContactV2Group.h"
#include "core/ProgrammingError.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Without a uid argument the item keeps none, like one that was never stored; the removal test
// depends on that difference.
SubaccountRef itemWith(const QString& callItem, const QString& uid = {})
{
    auto item = std::make_shared<ContactV2Subaccount>();
    item->setCallItem(callItem);
    if (!uid.isEmpty())
        item->setUid(QUrl(uid));
    return item;
}

} // namespace

TEST(ContactV2, DisplayNameFallsBackToUnnamedAndKeepsTheBlank)
{
    auto contact = ContactV2::create();
    EXPECT_EQ(contact->displayName(), QStringLiteral("UNNAMED"));
    contact->setLastName(QStringLiteral("Smith"));
    // The blank between the names stays even when one of them is missing, so the result is "
    // Smith" or "Ann ", not a trimmed name.
    EXPECT_EQ(contact->displayName(), QStringLiteral(" Smith"));
    contact->setLastName({});
    contact->setFirstName(QStringLiteral("Ann"));
    EXPECT_EQ(contact->displayName(), QStringLiteral("Ann "));
    EXPECT_EQ(contact->defaultSubAccIndex(), 0);
}

TEST(ContactV2, BareCallItemsByScheme)
{
    const auto gsm = itemWith(QStringLiteral("gsm:123"));
    EXPECT_EQ(gsm->callItemAsGsm(), QStringLiteral("123"));
    EXPECT_TRUE(gsm->callItemAsSip().isEmpty());
    // With no colon there is no scheme to split off, so the result is empty and not "gsm".
    EXPECT_TRUE(itemWith(QStringLiteral("gsm"))->callItemAsGsm().isEmpty());
    EXPECT_EQ(itemWith(QStringLiteral("sip:a@b"))->callItemAsSip(), QStringLiteral("a@b"));
}

TEST(ContactV2, RemovedItemsWithUidAreRecorded)
{
    auto contact = ContactV2::create();
    const auto kept = itemWith(QStringLiteral("gsm:1"));
    const auto known = itemWith(QStringLiteral("gsm:2"), QStringLiteral("ab://1/gsm/0"));
    contact->addSubaccounts({kept, known});
    // The same object can't be added twice.
    EXPECT_THROW(contact->addSubaccount(known), core::ProgrammingError);
    contact->removeSubaccount(kept);
    // An item without a uid leaves no trace: the key isn't even created.
    EXPECT_FALSE(contact->data().contains(keys::removedItems));
    contact->removeSubaccount(known);
    // The record holds the call item's text, not its uid.
    EXPECT_EQ(contact->value(keys::removedItems).toStringList(), QStringList{QStringLiteral("gsm:2")});
}

TEST(ContactV2, EqualByUidAndNewContactsOnlyToThemselves)
{
    auto a = ContactV2::create();
    auto b = ContactV2::create();
    // Two missing uids don't count as equal ones.
    EXPECT_FALSE(a->sameAs(*b));
    a->setUid(QUrl(QStringLiteral("cdb://1")));
    b->setUid(QUrl(QStringLiteral("cdb://1")));
    b->setFirstName(QStringLiteral("Other"));
    EXPECT_TRUE(a->sameAs(*b));
}

TEST(ContactV2, LinkResolutionCopiesMissingItems)
{
    auto a = ContactV2::create();
    a->setUid(QUrl(QStringLiteral("ab://1")));
    a->addSubaccount(itemWith(QStringLiteral("gsm:1"), QStringLiteral("ab://1/gsm/0")));
    auto b = ContactV2::create();
    b->setUid(QUrl(QStringLiteral("ab://2")));
    b->addSubaccounts({itemWith(QStringLiteral("gsm:1"), QStringLiteral("ab://2/gsm/0")),
                       itemWith(QStringLiteral("sip:b@x"), QStringLiteral("ab://2/sip/1"))});
    a->resolveContactLink(b->uid(), b);
    EXPECT_EQ(a->subAccounts().size(), 1) << "no link with that uid: nothing copied";
    a->addContactLink(b->uid());
    // Linking the same uid again is harmless and leaves one link.
    a->addContactLink(b->uid());
    EXPECT_EQ(a->linkedContacts().size(), 1);
    a->resolveContactLink(b->uid(), b);
    // Both contacts have gsm:1 under different uids. It counts as present by its text, so only
    // sip:b@x is copied: 1 + 1 = 2.
    ASSERT_EQ(a->subAccounts().size(), 2);
    EXPECT_EQ(a->subAccounts().at(1)->callItem(), QStringLiteral("sip:b@x"));
    EXPECT_EQ(a->subAccounts().at(1)->value(keys::copiedFrom).toUrl(), b->uid());
    EXPECT_EQ(a->resolvedLinks().value(0), b);
}

TEST(ContactV2, InjectKeepsLockAndReparentsFreshItems)
{
    auto target = ContactV2::create();
    target->setThreadSafe(true);
    auto other = ContactV2::create();
    other->setUid(QUrl(QStringLiteral("cdb://4")));
    other->setFirstName(QStringLiteral("Bo"));
    other->addSubaccount(itemWith(QStringLiteral("gsm:9")));
    target->inject(*other);
    // The lock setting belongs to the target and isn't taken from the other contact, while uid,
    // names and items are.
    EXPECT_TRUE(target->threadSafe());
    EXPECT_EQ(target->uid(), other->uid());
    ASSERT_EQ(target->subAccounts().size(), 1);
    // The items are copies, so each contact keeps items with itself as parent.
    EXPECT_NE(target->subAccounts().first(), other->subAccounts().first());
    EXPECT_EQ(target->subAccounts().first()->parentContact(), target);
}

TEST(ContactV2Group, MembersByUidUntilResolved)
{
    ContactV2Group group({QUrl(QStringLiteral("cdb://1")), QUrl(QStringLiteral("cdb://2"))});
    auto contact = ContactV2::create();
    contact->setUid(QUrl(QStringLiteral("cdb://1")));
    group.resolve(contact->uid(), contact);
    EXPECT_EQ(group.pendingMembers(), QList<QUrl>{QUrl(QStringLiteral("cdb://2"))});
    group.addObject(contact);
    EXPECT_EQ(group.objects().size(), 2);
    // A member that is still only a uid can be removed too.
    group.removeObject(QUrl(QStringLiteral("cdb://2")));
    EXPECT_EQ(group.objects().size(), 1);
    EXPECT_THROW(group.addObject(nullptr), core::ProgrammingError);
}

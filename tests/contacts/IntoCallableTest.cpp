/*
 * Checks how texts, URLs, contacts and their items are turned into SIP call objects through the
 * transformer registry. The fixture creates the SIP engine, registers its manager as the shared
 * value the transformer depends on, and then registers the transformers. The engine is not
 * started, so the tests look at the call object's address and video flag.
 */
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2.h"
#include "contacts/IntoCallableTransformer.h"
#include "core/Askable.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipBoot.h"
#include "sip/SipCall.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace contacts;

namespace {

SubaccountRef itemWith(const QString& callItem)
{
    auto item = std::make_shared<ContactV2Subaccount>();
    item->setCallItem(callItem);
    return item;
}

// Null covers both outcomes without a call: the transformer gave nothing, or something that is not
// a SIP call.
std::shared_ptr<sip::SipCall> callOf(const QVariant& value, const QVariant& data = {})
{
    return core::as<sip::SipCall>(core::Transform::transform(value, IntoCallableTransformer::purpose, data));
}

class IntoCallable : public ::testing::Test {
protected:
    void SetUp() override
    {
        boot = std::make_unique<sip::SipBoot>();
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        IntoCallableTransformer::registerAsTransformer();
        // The finder is null, so no contact can be matched and a text is dialled just as it was
        // given.
        ContactTransformer::registerAsTransformer([] { return nullptr; });
    }
    void TearDown() override
    {
        IntoCallableTransformer::unregisterAsTransformer();
        ContactTransformer::unregisterAsTransformer();
        platform::UserDefaults::standard().removeObject(QStringLiteral("videoCall"));
        // The manager leaves the shared values before the engine is destroyed, so nobody can look
        // it up once its engine is gone.
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
    }

    // The engine a call object belongs to; not started.
    std::unique_ptr<sip::SipBoot> boot;
};

} // namespace

TEST_F(IntoCallable, EachSourceGivesTheTextItIsDialledBy)
{
    auto contact = ContactV2::create();
    contact->addSubaccounts({itemWith(QStringLiteral("sip:alice@example.org")), itemWith(QStringLiteral("+4412345"))});
    // The default is deliberately not the first item: +4412345 shows that the default index was
    // followed, not the order.
    contact->setDefaultSubAccIndex(1);

    const auto fromText = callOf(QStringLiteral("+4912345"));
    ASSERT_TRUE(fromText);
    EXPECT_NE(std::dynamic_pointer_cast<sip::CustomSipCall>(fromText), nullptr);
    EXPECT_EQ(fromText->remoteSipUri(), QStringLiteral("+4912345"));
    ASSERT_TRUE(callOf(QUrl(QStringLiteral("sip:bob@example.org"))));
    EXPECT_EQ(callOf(QUrl(QStringLiteral("sip:bob@example.org")))->remoteSipUri(),
              QStringLiteral("sip:bob@example.org"));
    // A contact is dialled by its default item, an item by its own call item.
    ASSERT_TRUE(callOf(QVariant::fromValue(core::ObjectRef(contact))));
    EXPECT_EQ(callOf(QVariant::fromValue(core::ObjectRef(contact)))->remoteSipUri(), QStringLiteral("+4412345"));
    const auto fromItem
        = callOf(QVariant::fromValue(core::ObjectRef(itemWith(QStringLiteral("sip:carol@example.org")))));
    ASSERT_TRUE(fromItem);
    EXPECT_TRUE(fromItem->remoteSipUri().contains(QStringLiteral("carol@example.org")));
}

TEST_F(IntoCallable, NothingToDialGivesNoCall)
{
    auto contact = ContactV2::create();
    contact->addSubaccount(itemWith(QStringLiteral("+4412345")));
    // Index 3 with a single item leaves no default item to dial.
    contact->setDefaultSubAccIndex(3);
    EXPECT_FALSE(callOf(QVariant::fromValue(core::ObjectRef(contact))));
    EXPECT_FALSE(callOf(QVariant(42)));
    EXPECT_FALSE(callOf(QString()));
    // The number is the one that gives a call in the test above; here the missing manager alone
    // prevents it.
    core::Askable::unregisterKey(sip::kSipManagerInstance);
    EXPECT_FALSE(callOf(QStringLiteral("+4912345")));
}

TEST_F(IntoCallable, VideoOnlyWhenAskedAndVideoCallsAreOn)
{
    // The request and the user's setting must both be true; the three checks below switch off one
    // of them at a time, or neither.
    const QVariantMap video{{QStringLiteral("video"), true}};
    platform::UserDefaults::standard().setObject(QStringLiteral("videoCall"), false);
    EXPECT_FALSE(callOf(QStringLiteral("100"), video)->video());
    platform::UserDefaults::standard().setObject(QStringLiteral("videoCall"), true);
    EXPECT_TRUE(callOf(QStringLiteral("100"), video)->video());
    EXPECT_FALSE(callOf(QStringLiteral("100"))->video());
}

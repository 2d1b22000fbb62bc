// Messages between two accounts of one running engine, relayed by Kamailio: the in-band id goes
// out, the receiving side answers with a receipt, and the store confirms the message.
#include "KamailioFixture.h"

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;
using testing_support::Kamailio;

class InBandKamailioTest : public messaging_test::KamailioMessagingFixture {};

TEST_F(InBandKamailioTest, AMessageWithAnIdIsDeliveredAnsweredAndConfirmed)
{
    auto sms = std::make_shared<SipSimpleSms>();
    sms->setToWho(party("Bob", address("bob")));
    sms->setText("Hello ~bob");
    sms->setDialect(sssdQN);
    sms->setTemporaryObject(true);
    store().sendSMS(sms);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            const auto row = stored(sms->primKey());
            return row && row->transportState() == ssstrSent && row->confirmed();
        },
        15000))
        << kamailio->output().toStdString();
    EXPECT_TRUE(log.contains("Confirmed message id:" + QString::number(sms->primKey())));

    // Bob's copy, as typed, in the thread of its sender.
    const auto received = core::AutoSerializer::loadData<SipSimpleSms>({{"type", int(ssstIncomingSMS)}});
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0]->text(), "Hello ~bob");
    EXPECT_EQ(FromToTransformer::sipUrlOf(received[0]->fromWho()), address("alice"));
    EXPECT_EQ(store().requestConversationFor(address("alice"))->countOfUnreadMessages(), 1);
}

TEST_F(InBandKamailioTest, AReceiptFromAnotherPeerConfirmsNothing)
{
    // Carol is not registered: her message fails, and bob claims to have received it.
    auto sms = std::make_shared<SipSimpleSms>();
    sms->setToWho(party("Carol", address("carol")));
    sms->setText("for carol");
    sms->setDialect(sssdQN);
    store().sendSMS(sms);
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return stored(sms->primKey())->transportState() == ssstrFailed; }, 15000));

    QVariantMap context{{"des", address("alice")}, {"pj_accId_Str", bobIndex}};
    engine().sipMessagesIOLayer()->sendMessage("~[CONF:k3" + base36(sms->primKey()) + "]", context);
    const QString warning = QStringLiteral("Confirmation of message id: %1 from another peer (%2), ignored")
                                .arg(sms->primKey())
                                .arg(address("bob"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return log.contains(warning); }, 15000))
        << kamailio->output().toStdString();
    EXPECT_FALSE(stored(sms->primKey())->confirmed());
    EXPECT_TRUE(core::AutoSerializer::loadData<SipSimpleSms>({{"type", int(ssstIncomingSMS)}}).isEmpty());
}

} // namespace

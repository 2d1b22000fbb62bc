// The named transformers of the message screens, the display record and the stored-message
// fetch trigger.
#include "MessagingFixture.h"

#include "calling/Keys.h"
#include "core/Transform.h"
#include "messaging/Keys.h"
#include "messaging/NamedTransformers.h"
#include "messaging/SmsFetchTrigger.h"
#include "messaging/SmsUIData.h"

#include <QThread>

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;

class NamedTransformersTest : public MessagingFixture {};

// Runs the lookup against a substitute contact transformer that knows two addresses. A contact
// with a "parent" property must give that parent, one without it must give itself, and an unknown
// address or a value that is no peer must give no object.
TEST_F(NamedTransformersTest, APeerGivesItsContactOrTheParentContact)
{
    auto parent = std::make_shared<QObject>();
    parent->setObjectName("parent");
    auto child = std::make_shared<QObject>();
    child->setProperty("parent", core::ref(parent));
    auto single = std::make_shared<QObject>();
    // The block captures the local contacts by reference, so it has to be unregistered before this
    // test returns.
    core::Transform::registerTransformBlock(
        [&](const QVariant& value, const QVariant&) -> QVariant {
            if (value == "sip:sub@x")
                return core::ref(child);
            if (value == "sip:one@x")
                return core::ref(single);
            return {};
        },
        calling::kCtxCoreContactInexact);
    struct Case {
        const char* name;
        QVariant peer;
        QObject* expected;
    };
    const Case cases[] = {
        {"sub-contact", QVariantMap{{"encodedFromTo", party("S", "sip:sub@x")}}, parent.get()},
        {"contact", QVariantMap{{"encodedFromTo", party("", "sip:one@x")}}, single.get()},
        {"nobody", QVariantMap{{"encodedFromTo", party("", "sip:none@x")}}, nullptr},
        {"no peer", QVariant(3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::objectOf(core::Transform::transform(c.peer, messaging::kSmsToCtxV2)).get(), c.expected);
    }
    // A conversation object must resolve like the map with the same encoded address.
    auto conversation = std::make_shared<SMSContact>(party("S", "sip:sub@x"));
    EXPECT_EQ(core::objectOf(core::Transform::transform(core::ref(conversation), messaging::kSmsToCtxV2)).get(),
              parent.get());
    // The same object under another purpose gives an invalid value, not the contact.
    EXPECT_FALSE(core::Transform::transform(core::ref(conversation), "sms.other").isValid());
    core::Transform::unregisterTransformerForPurpouse(calling::kCtxCoreContactInexact);
}

TEST_F(NamedTransformersTest, LocationTextsAreEscapedBetweenTheirEnds)
{
    ShareLocationBase64Escaper escaper;
    QVariantMap context;
    EXPECT_EQ(escaper.processOut(QString("0123456789"), context), "0123456789");
    const QString text = "~[LOC v:'1.5,2.25']";
    const QString escaped = escaper.processOut(text, context).toString();
    EXPECT_EQ(escaped, "~[LOC v:'" + QString::fromLatin1(QByteArray("1.5,2.25").toBase64()) + "']");
    EXPECT_EQ(escaper.processOut(QString("ABCDEFGHIJKLMNOPQRST"), context),
              "ABCDEFGHI" + QString::fromLatin1(QByteArray("JKLMNOPQR").toBase64()) + "ST");
}

TEST_F(NamedTransformersTest, TheDisplayRecordIsMadeOncePerMessage)
{
    auto sms = std::make_shared<SipSimpleSms>();
    std::shared_ptr<SmsUIData> seen[2];
    QThread* threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // Both threads ask for the same message at about the same time, so the comparison below
        // also covers a race to create the record.
        threads[i] = QThread::create([&, i] { seen[i] = SmsUIData::smsUiDataFor(sms.get()); });
        threads[i]->start();
    }
    for (QThread* thread : threads) {
        // The wait must come before the delete, and before seen is read, since the threads write
        // to it.
        thread->wait();
        delete thread;
    }
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);
    seen[0]->rowInTable = 4;
    // A value written through one pointer is seen by a later lookup, so the record is shared and
    // not copied.
    EXPECT_EQ(SmsUIData::smsUiDataFor(sms.get())->rowInTable, 4);
    EXPECT_EQ(SmsUIData::smsUiDataFor(nullptr), nullptr);
    // Not a column of the record.
    EXPECT_FALSE(core::ReflectionHelper::fieldsList<SipSimpleSms>().contains("akUIData"));
}

// Readiness is a bit mask per account, and the request goes out when the mask becomes complete at
// 7. The steps build on each other: each log count includes the requests of the steps before it.
TEST_F(NamedTransformersTest, StoredMessagesAreRequestedOnlyWhenTheAccountIsReady)
{
    auto trigger = std::make_shared<SmsFetchTrigger>();
    platform::UserDefaults::standard().setObject("enableQuendelAtaga", false);
    trigger->updateState("AccountStateRegisteredOnlyOneTime", "InfoCenterCategoryAccountStates", {{"acc_id", 0}});
    trigger->onCommandChannelReady({{"pj_accId", 0}});
    // With the setting off, the two events set only their own bits, and each of them logs that the
    // request is not ready.
    EXPECT_EQ(trigger->maskOf(0), SmsFetchTrigger::CommandChannel | SmsFetchTrigger::Registered);
    EXPECT_EQ(log.count("Request for SMS not ready"), 2);

    platform::UserDefaults::standard().setObject("enableQuendelAtaga", true);
    trigger->updateState("AccountStateRegisteredOnlyOneTime", "InfoCenterCategoryAccountStates", {{"acc_id", 0}});
    EXPECT_EQ(trigger->maskOf(0), 7);
    EXPECT_EQ(log.count("Requesting SMS from server"), 1);
    // Each server command names the channel again: no new request, or commands in answer to
    // "GET SMS" would ask for it again and again.
    for (int i = 0; i < 3; ++i)
        trigger->onCommandChannelReady({{"pj_accId", 0}});
    EXPECT_EQ(log.count("Requesting SMS from server"), 1);

    trigger->updateState("AccountStateOffline", "InfoCenterCategoryAccountStates", {{"acc_id", 0}});
    // After going offline, the channel alone does not complete the mask, so the count stays at 1.
    trigger->onCommandChannelReady({{"pj_accId", 0}});
    EXPECT_EQ(log.count("Requesting SMS from server"), 1);
    // A new registration is a new trigger.
    trigger->updateState("AccountStateRegisteredOnlyOneTime", "InfoCenterCategoryAccountStates", {{"acc_id", 0}});
    EXPECT_EQ(log.count("Requesting SMS from server"), 2);
    // Other states and states without account change nothing.
    trigger->updateState("AccountStateRegistering", "InfoCenterCategoryAccountStates", {{"acc_id", 5}});
    trigger->updateState("AccountStateOffline", "InfoCenterCategoryAccountStates", {});
    // -1 means that nothing is recorded for the account: a state that is merely passing creates no
    // entry.
    EXPECT_EQ(trigger->maskOf(5), -1);
    // Account 3 starts with its own empty mask and gains nothing from the complete one of account
    // 0.
    trigger->onCommandChannelReady({{"pj_accId", 3}});
    EXPECT_EQ(trigger->maskOf(3), SmsFetchTrigger::CommandChannel);
    // The defaults outlive the test and SetUp does not reset this key, so it is removed here.
    platform::UserDefaults::standard().removeObject("enableQuendelAtaga");
}

} // namespace

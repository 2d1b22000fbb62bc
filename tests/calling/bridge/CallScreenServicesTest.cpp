// The bridge with what the application hands it at boot: the real message store and avatar
// service behind the bridge's own interfaces.
#include "BridgeFixture.h"

#include "app/CallScreenServices.h"
#include "calling/Keys.h"
#include "contacts/AvatarsManager.h"
#include "core/Askable.h"
#include "messaging/FromToTransformer.h"
#include "messaging/MessagesCenterModule.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SipSimpleSms.h"

#include <QUrl>

using namespace calling_test;

namespace {

// One colour throughout, so a single pixel tells which picture a panel got; the scripted screen
// logs just the pixel at 0, 0.
QImage filled(QColor colour)
{
    // QImage leaves the pixels of a new image uninitialised, so the fill has to cover them before
    // any is read.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A source that has loaded a picture soon after it is asked to store one (never on the asking
// thread's call, as sources answer).
class LoadingSource : public contacts::AvatarSource {
public:
    QString sourceName() const override { return QStringLiteral("LoadingSource"); }
    // Has no picture for anyone, which makes panels fall back to the service's default avatar.
    bool avatarForId(const QUrl&, contacts::AvatarSourceObserver*) override { return false; }
    bool setAvatar(const QImage& image, const QUrl& uid, contacts::AvatarSourceObserver* observer) override
    {
        // Runs from the main event loop, so a test must spin it to see the picture arrive. The
        // source and the observer are captured as plain pointers and must still exist then; the
        // fixture holds the source for that reason.
        QMetaObject::invokeMethod(
            qApp, [this, image, uid, observer] { observer->avatarLoaded(image, uid, this); }, Qt::QueuedConnection);
        return true;
    }
    void invalidateAvatarForUid(const QUrl&) override {}
};

} // namespace

// Puts the real message store and avatar service behind the bridge that BridgeFixture made, while
// screen and tones stay scripted.
class CallServices : public BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        // The storage is prepared before the message manager is created, and both services are
        // registered before the bridge is wired to them.
        messaging::MessagesCenterModule::prepareStorage();
        store = std::make_shared<messaging::SipSimpleMsgManager>();
        store->registerInAskable();
        avatars = std::make_shared<contacts::AvatarsManager>();
        avatars->setDefaultAvatar(filled(Qt::red));
        avatars->registerAvatarSource(source);
        core::Askable::registerConstValue(avatars, calling::kAvatarMgrInstance.text());
        app::CallScreenServices::wire(*bridge);
        // Set again after the wiring, so that the scripted tones are the ones in use whatever was
        // installed there.
        bridge->setTones(tonesRef);
    }
    // The base class ends the calls and detaches the bridge while the store still exists; only
    // then is the store released.
    void TearDown() override
    {
        core::Askable::unregisterKey(calling::kAvatarMgrInstance);
        BridgeFixture::TearDown();
        store.reset();
    }

    // A message of bob's as the engine's channel hands it to the store.
    messaging::SmsRef fromBob(const QString& text)
    {
        auto sms = std::make_shared<messaging::SipSimpleSms>();
        sms->setFromWho(
            messaging::FromToTransformer::encode(QStringLiteral("sip:bob@a.example"), QStringLiteral("Bob")));
        sms->setToWho(messaging::FromToTransformer::encode(QStringLiteral("sip:alice@x.example"), {}));
        sms->setText(text);
        // The direction is carried by this type, and the chat later reports the message as
        // incoming.
        sms->setType(messaging::ssstIncomingSMS);
        return sms;
    }

    std::shared_ptr<messaging::SipSimpleMsgManager> store;
    std::shared_ptr<contacts::AvatarsManager> avatars;
    std::shared_ptr<LoadingSource> source = std::make_shared<LoadingSource>();
};

TEST_F(CallServices, TypedTextsAreStoredForThePeerAndThePeersMessagesReachItsPanel)
{
    // Before the first panel the bridge does not listen.
    store->messageNotifications(fromBob("early"));
    // State 2 is an incoming call. The two calls get panels 1 and 2, the ids used for sending
    // below.
    deliver(handCall("sip:bob@a.example"), 2);
    deliver(handCall("sip:int77@a.example"), 2);
    bridge->sendMessage("hi", 1);
    bridge->sendMessage("yo", 2);
    EXPECT_FALSE(log.contains("No SipSimpleMsgManager registered!"));
    EXPECT_EQ(screen.with("out"), (QStringList{"out 1 hi", "out 2 yo"}));
    // The text typed on panel 1 must be filed under bob's address, not merely echoed on the
    // screen.
    const auto bob = store->requestConversationFor(QStringLiteral("sip:bob@a.example"));
    ASSERT_TRUE(bob);
    const auto last = bob->latestMessage();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), "hi");
    EXPECT_EQ(last->dialect(), messaging::sssdQN);
    EXPECT_EQ(last->type(), messaging::ssstOutcomingSMS);
    EXPECT_EQ(messaging::FromToTransformer::sipUrlOf(last->toWho()), "sip:bob@a.example");

    store->messageNotifications(fromBob("there?"));
    settle();
    // Only panel 1 has the sender's address. The exact list also shows that "early" was not
    // delivered late.
    EXPECT_EQ(screen.with("in"), (QStringList{"in 1 there?"}));

    // After the screen went the store's messages no longer reach it.
    bridge->uiWantToBeRemoved();
    store->messageNotifications(fromBob("gone"));
    // Spins the loop for a moment, so a message wrongly passed on would have time to appear.
    settle();
    EXPECT_EQ(screen.with("in"), (QStringList{"in 1 there?"}));
}

TEST_F(CallServices, PanelsShowTheAvatarServicesPicturesAndFollowItsChanges)
{
    deliver(handCall("sip:bob@a.example"), 2);
    EXPECT_EQ(screen.addedPictures[1].value<QImage>().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(log.contains("call panels show no pictures"));
    // The default changes before the contact's picture is stored, so a refresh after the load
    // finds blue. Green belongs to contact:7 and must not reach bob's panel.
    avatars->setDefaultAvatar(filled(Qt::blue));
    avatars->setAvatar(filled(Qt::green), QUrl(QStringLiteral("contact:7")));
    ASSERT_TRUE(waitMain([&] { return !screen.with("picture").isEmpty(); }));
    // No contact has bob's number: the panel gets the picture of someone without one.
    EXPECT_EQ(screen.with("picture"), (QStringList{"picture 1 #0000ff"}));
}

TEST_F(CallServices, TheChatReadsTheStoredMessageAndMarksItConfirmed)
{
    // The wiring gave the screen its messaging object before any call, and the checks below go
    // through it.
    ASSERT_TRUE(screen.messaging);
    deliver(handCall("sip:bob@a.example"), 2);
    store->messageNotifications(fromBob("see you"));
    settle();
    // Stops the test if nothing arrived, since first() on an empty list is not allowed.
    ASSERT_EQ(screen.received.size(), 1);
    const QVariant message = screen.received.first();
    const calling::InCallMessageFields fields = screen.messaging->fieldsOf(message);
    EXPECT_EQ(fields.text, "see you");
    EXPECT_TRUE(fields.incoming);
    // A value that is no stored message gives fields that do not claim to be incoming.
    EXPECT_FALSE(screen.messaging->fieldsOf(QVariant("not a message")).incoming);
    screen.messaging->setConfirmed(message);
    // Reads the flag from the message object itself, so the confirmation must have reached it and
    // not a copy.
    EXPECT_TRUE(core::as<messaging::SipSimpleSms>(message)->confirmed());
    // Without the attachments service a download starts nothing.
    EXPECT_EQ(screen.messaging->downloadAttachment(message), 0);
}

TEST_F(CallServices, APickedPictureWithoutTheAttachmentsServiceShowsNothing)
{
    deliver(handCall("sip:bob@a.example"), 2);
    // An empty selection is reported in the log and ends there.
    bridge->attachmentPickedToSend({}, 1, nullptr);
    EXPECT_TRUE(log.contains("attachmentPickedToSend: no picture file was picked for call 1"));
    // Here a picture is named, so the call gets past the first check and fails at the sending,
    // with a different log line.
    bridge->attachmentPickedToSend(
        {{"UIImagePickerControllerReferenceURL", QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"))}}, 1, nullptr);
    settle();
    EXPECT_TRUE(log.contains("attachmentPickedToSend: the picture was not sent on call 1"));
    // A failed sending must not leave an outgoing message on the panel.
    EXPECT_TRUE(screen.with("out").isEmpty());
}

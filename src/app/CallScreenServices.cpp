/*
 * Adapts the message store, the avatar service and the application's sounds to the small
 * interfaces of the call-screen bridge, and plugs the adapters in. Messages cross to the bridge as
 * QVariants wrapping the store's own message objects, and the messaging adapter unwraps them again
 * when the bridge asks for their fields, confirms them or downloads their attachment. New messages
 * travel the other way, from the store through one forwarder for each registered listener. Picture
 * changes reach the bridge through a callback it hands to the avatar adapter.
 */
#include "app/CallScreenServices.h"

#include "calling/CallTones.h"
#include "calling/InCallMessaging.h"
#include "calling/Keys.h"
#include "calling/PersonPictures.h"
#include "calling/SIPUIConnector.h"
#include "contacts/AvatarsManager.h"
#include "contacts/ContactV2Subaccount.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "media/AppSounds.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentItem.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SipSimpleSms.h"
#include "messaging/SmsLIDMapper.h"
#include "messaging/ui/Keys.h"
#include "sip/SIP.h"

#include <QDateTime>
#include <QUrl>
#include <map>
#include <mutex>

namespace app {

namespace {

class StoreMessaging : public calling::InCallMessaging {
public:
    explicit StoreMessaging(std::shared_ptr<messaging::SipSimpleMsgManager> store)
        : store(std::move(store))
    {
    }

    // Gives back the very object handed to the store, so the bridge can pass it to fieldsOf(),
    // setConfirmed() or downloadAttachment() later. An empty variant means the store did not take
    // the message.
    QVariant sendText(const QString& toSipUri, const QString& displayName, const QString& text, int dialect) override
    {
        auto sms = std::make_shared<messaging::SipSimpleSms>();
        // The transformer joins address and display name into the single party string the store
        // works with; sendPicture() builds its party the same way, so texts and pictures to one
        // person carry the same form.
        sms->setToWho(core::Transform::transform(
                          QVariantMap{{QStringLiteral("to"), toSipUri}, {QStringLiteral("displayNumber"), displayName}},
                          messaging::kMessageCenterFromToEncodeTo)
                          .toString());
        sms->setText(text);
        sms->setDialect(dialect);
        sms->setTemporaryObject(true);
        if (!store->sendSMS(sms))
            return {};
        return core::ref(sms);
    }

    QVariant sendPicture(const QString& toSipUri, const QString& displayName, const QUrl& file) override
    {
        const QString party = core::Transform::transform(QVariantMap{{QStringLiteral("to"), toSipUri},
                                                                     {QStringLiteral("displayNumber"), displayName}},
                                                         messaging::kMessageCenterFromToEncodeTo)
                                  .toString();
        const QVariantList sent
            = messaging::AttachmentHelper::sendAttachment(file, party, QVariant(), messaging::attPicture, nullptr);
        // [message, owner, transfer id] when it went, [negative code] when not.
        if (sent.size() < 3) {
            // value(0) rather than first(): on an empty list it gives an invalid variant, logged
            // as 0, where first() may not be called.
            LOGW("The picture was not sent: %d", sent.value(0).toInt());
            return {};
        }
        return sent.first();
    }
    calling::InCallMessageFields fieldsOf(const QVariant& message) const override
    {
        // Null when the variant does not hold a message of the store; the caller then gets default
        // fields.
        const auto sms = core::as<messaging::SipSimpleSms>(message);
        if (!sms)
            return {};
        return {sms->primKey(), sms->text(), sms->time(), sms->type() == 0};
    }
    void setConfirmed(const QVariant& message) override
    {
        if (const auto sms = core::as<messaging::SipSimpleSms>(message)) {
            sms->setConfirmed(true);
            // The store is told after the flag is set, so whoever it informs finds the new state
            // in the message.
            store->smsChanged(sms, true);
        }
    }
    int attachmentType(const QString& text) const override
    {
        // describe() reports four things through pointers and only the type is wanted; the
        // starting 0 is the answer if it leaves the type alone.
        int state = 0;
        int type = 0;
        QDateTime date;
        float progress = 0;
        messaging::AttachmentHelper::describe(text, &state, &type, &date, &progress);
        return type;
    }
    QString attachmentPath(const QString& text) const override
    {
        return messaging::AttachmentHelper::filePath(text, false).toString();
    }
    qint64 downloadAttachment(const QVariant& message) override
    {
        const auto sms = core::as<messaging::SipSimpleSms>(message);
        // Looked up on each call, unlike the store, so the attachments service may be registered
        // after wire() has run.
        const auto attachments = core::Askable::askFor(messaging::kAttachmentsMgrInstance);
        if (!sms || !attachments) {
            LOGW("No attachments service: the attachment is not downloaded");
            return 0;
        }
        // Only a positive id is mapped to the message; zero or a negative one goes back to the
        // caller unchanged.
        const qint64 id = attachments->download(sms->text(), nullptr);
        // The finished transfer updates the stored message through the id map.
        if (id > 0)
            if (const auto ids = core::Askable::askFor(messaging::kMessageCenterLidMgr))
                ids->mapLID(id, sms);
        return id;
    }

    // Adding the same listener twice has no further effect, as the map is keyed by its address.
    // The store is called after the lock is released: the mutex is not recursive, so a store that
    // called back into this adapter from addListener() would otherwise block itself.
    void addListener(const std::shared_ptr<calling::InCallMessageListener>& listener) override
    {
        auto forwarder = std::make_shared<Forwarder>(listener);
        {
            std::lock_guard guard(lock);
            if (forwarders.count(listener.get()))
                return;
            forwarders[listener.get()] = forwarder;
        }
        store->addListener(forwarder);
    }
    void removeListener(const std::shared_ptr<calling::InCallMessageListener>& listener) override
    {
        std::shared_ptr<Forwarder> forwarder;
        {
            std::lock_guard guard(lock);
            const auto it = forwarders.find(listener.get());
            if (it == forwarders.end())
                return;
            // The store has to be given the same forwarder it got in addListener(), so it is taken
            // out of the map under the lock and kept alive here for the call that follows.
            forwarder = it->second;
            forwarders.erase(it);
        }
        store->removeListener(forwarder);
    }

private:
    // The store's listener for one of ours: the message with its parties' SIP addresses.
    class Forwarder : public messaging::SipSimpleMsgListenerProtocol {
    public:
        explicit Forwarder(const std::shared_ptr<calling::InCallMessageListener>& listener)
            : listener(listener)
        {
        }
        void onNewSipSimpleSms(const messaging::SmsRef& sms) override
        {
            if (!sms)
                return;
            // The locked pointer keeps the listener alive during the call; one that has already
            // gone is skipped.
            if (const auto to = listener.lock())
                to->onNewSipSimpleSms(core::ref(sms), messaging::FromToTransformer::sipUrlOf(sms->fromWho()),
                                      messaging::FromToTransformer::sipUrlOf(sms->toWho()));
        }

    private:
        // Weak, so that being registered does not prolong the listener's life.
        std::weak_ptr<calling::InCallMessageListener> listener;
    };

    std::shared_ptr<messaging::SipSimpleMsgManager> store;
    std::mutex lock;
    // The keys serve only for comparison and are never dereferenced; the lock above guards this
    // map.
    std::map<const void*, std::shared_ptr<Forwarder>> forwarders;
};

// Serves the bridge as its source of pictures and the avatar service as an observer, so a changed
// avatar goes straight from avatarChanged() to the callback the bridge left in watchChanges().
class AvatarPictures : public calling::PersonPictures, public contacts::AvatarObserver {
public:
    explicit AvatarPictures(std::shared_ptr<contacts::AvatarsManager> avatars)
        : avatars(std::move(avatars))
    {
    }

    QVariant pictureOfContact(const QString& numberOrAddress) override
    {
        // Without a registered contact lookup there is no picture, and the transform is not
        // attempted.
        if (!core::Transform::hasTransformer(calling::kCtxCoreContactInexact))
            return {};
        const auto found = core::objectOf(core::Transform::transform(numberOrAddress, calling::kCtxCoreContactInexact));
        // qobject_cast gives null both for no object and for one of another class, so a single
        // check covers a failed lookup and an unexpected result.
        const auto* item = qobject_cast<const contacts::ContactV2Subaccount*>(found.get());
        if (!item)
            return {};
        const QImage picture = item->avatar();
        // A null image becomes an empty variant, because a QVariant built from a null QImage would
        // still count as valid.
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    QVariant defaultPicture() override
    {
        const QImage picture = avatars->defaultAvatar();
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    void watchChanges(std::function<void(const QVariant&, const QString&)> changed) override
    {
        // One callback is kept: a second call replaces the first, and an empty function ends the
        // reports.
        onChange = std::move(changed);
    }
    void avatarChanged(const QImage& image, const QUrl& uid) override
    {
        if (onChange)
            onChange(image.isNull() ? QVariant() : QVariant(image), uid.toString());
    }

private:
    std::shared_ptr<contacts::AvatarsManager> avatars;
    std::function<void(const QVariant&, const QString&)> onChange;
};

class SoundsTones : public calling::CallTones {
public:
    void playRingtone(const QString& name, bool onlyVibrate) override
    {
        // An empty path is passed on here, unlike in playShortSound(), so the vibrate flag reaches
        // AppSounds even when the ringtone has no file.
        media::AppSounds::playRingtone(path(name), onlyVibrate);
    }
    void playShortSound(const QString& name) override
    {
        if (const QString file = path(name); !file.isEmpty())
            media::AppSounds::playShortSound(file);
    }
    void stopPlayingRingtone() override { media::AppSounds::stopPlayingRingtone(); }

private:
    static QString path(const QString& name)
    {
        // A missing sound is logged here once for both callers and comes back as an empty path;
        // each caller decides what to do with that.
        const QString file = sip::SIP::bundleSound(name);
        if (file.isEmpty())
            LOGW("No sound %@ in the bundle", name);
        return file;
    }
};

} // namespace

// Each service is looked up once and then held by its adapter, so one registered after this call
// is not picked up unless wire() runs again.
void CallScreenServices::wire(calling::SIPUIConnector& bridge)
{
    bridge.setTones(std::make_shared<SoundsTones>());
    if (const auto store = core::Askable::askFor(messaging::kMessageCenterMgr))
        bridge.setMessaging(std::make_shared<StoreMessaging>(store));
    else
        LOGW("No message store under %@: texts typed on a call are not sent", messaging::kMessageCenterKey);
    if (const auto avatars = core::Askable::askFor(contacts::kAvatarMgrInstance)) {
        auto pictures = std::make_shared<AvatarPictures>(avatars);
        bridge.setPictures(pictures);
        // The avatar service holds its observers weakly: the bridge's pictures keep this one.
        avatars->addObserver(pictures);
    }
}

} // namespace app

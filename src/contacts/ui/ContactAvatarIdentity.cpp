/*
 * Supplies pictures to avatar views and tells screens when pictures change, both by way of the
 * avatar service found in the registry. Neither part insists on the service: pictures come out
 * empty and followers stay unregistered while it is missing. A follower creates its observer and
 * offers it to the service on construction, and withdraws it on destruction.
 */
#include "contacts/ui/ContactAvatarIdentity.h"

#include "contacts/AvatarsManager.h"
#include "contacts/Keys.h"
#include "core/Askable.h"

#include <QPointer>

namespace contacts_ui {

QImage ContactAvatarIdentity::pictureOf(const contacts::ContactV2Subaccount& item, bool fallbackToDefault)
{
    // Checked before the item is asked, so an absent service gives an empty image whatever the
    // item would answer.
    if (!core::Askable::keyRegistered(contacts::kAvatarMgrInstance))
        return {};
    return fallbackToDefault ? item.avatar() : item.avatarButNoDefault();
}

QImage ContactAvatarIdentity::avatar() const { return item ? pictureOf(*item, true) : QImage(); }

void ContactAvatarIdentity::presenceStatus(int* status, QString* text) const
{
    // The presets stay: nothing is known here of the number's presence.
    (void)status;
    (void)text;
}

QString ContactAvatarIdentity::presenceStatusText() const { return QString(); }

class AvatarChangeFollower::Observer : public contacts::AvatarObserver {
public:
    Observer(QObject* context, std::function<void(const QImage&, const QUrl&)> changed)
        : context(context)
        , changed(std::move(changed))
    {
    }
    // The context can die before its follower does; the callback is then skipped, as it may use
    // the context's members.
    void avatarChanged(const QImage& image, const QUrl& uid) override
    {
        if (context)
            changed(image, uid);
    }
    QPointer<QObject> context;
    std::function<void(const QImage&, const QUrl&)> changed;
};

AvatarChangeFollower::AvatarChangeFollower(QObject* context, std::function<void(const QUrl& uid)> changed)
    : AvatarChangeFollower(context, [changed = std::move(changed)](const QImage&, const QUrl& uid) { changed(uid); })
{
}

AvatarChangeFollower::AvatarChangeFollower(QObject* context,
                                           std::function<void(const QImage& image, const QUrl& uid)> changed)
    : observer(std::make_shared<Observer>(context, std::move(changed)))
{
    if (const auto avatars = core::Askable::askFor(contacts::kAvatarMgrInstance))
        avatars->addObserver(observer);
}

// The service is looked up again because no reference to it is kept, and it may be gone by now.
AvatarChangeFollower::~AvatarChangeFollower()
{
    if (const auto avatars = core::Askable::askFor(contacts::kAvatarMgrInstance))
        avatars->removeObserver(observer);
}

} // namespace contacts_ui

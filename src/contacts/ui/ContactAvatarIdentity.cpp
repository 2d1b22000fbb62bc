#include "contacts/ui/ContactAvatarIdentity.h"

#include "core/Askable.h"

namespace contacts_ui {

QImage ContactAvatarIdentity::pictureOf(const contacts::ContactV2Subaccount& item, bool fallbackToDefault)
{
    if (!core::Askable::keyRegistered(QStringLiteral("avatarMgr.instance")))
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

} // namespace contacts_ui

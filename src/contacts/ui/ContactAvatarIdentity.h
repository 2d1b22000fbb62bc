#pragma once
// A contact or one of its numbers as an avatar view shows it: the picture of the avatar service
// (none while the service is missing) and no presence until the presence service tells one.
#include "contacts/ContactV2Subaccount.h"
#include "widgets/AvatarIdentity.h"

namespace contacts_ui {

class ContactAvatarIdentity : public widgets::AvatarIdentity {
public:
    explicit ContactAvatarIdentity(contacts::SubaccountRef item)
        : item(std::move(item))
    {
    }
    QImage avatar() const override;
    void presenceStatus(int* status, QString* text) const override;
    QString presenceStatusText() const override;

    // The item's picture, or the contact's when it has none; empty without the avatar service.
    static QImage pictureOf(const contacts::ContactV2Subaccount& item, bool fallbackToDefault);

private:
    contacts::SubaccountRef item;
};

} // namespace contacts_ui

#pragma once
// A contact or one of its numbers as an avatar view shows it: the picture of the avatar service
// (none while the service is missing) and no presence until the presence service tells one.
#include "contacts/ContactV2Subaccount.h"
#include "widgets/AvatarIdentity.h"

#include <functional>
#include <memory>

class QObject;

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

// Runs a function on every avatar change while the context lives; registered with the avatar
// service ("avatarMgr.instance") when there is one, and taken out again when it goes.
class AvatarChangeFollower {
public:
    AvatarChangeFollower(QObject* context, std::function<void(const QUrl& uid)> changed);
    // With the picture the service announced (empty: the uid has none of its own), so a screen
    // need not ask again: a uid without a picture is looked up anew at every ask.
    AvatarChangeFollower(QObject* context, std::function<void(const QImage& image, const QUrl& uid)> changed);
    ~AvatarChangeFollower();
    AvatarChangeFollower(const AvatarChangeFollower&) = delete;
    AvatarChangeFollower& operator=(const AvatarChangeFollower&) = delete;

private:
    class Observer;
    std::shared_ptr<Observer> observer;
};

} // namespace contacts_ui

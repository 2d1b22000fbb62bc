/*
 * Gives the messaging screens two sources of change notices. A source called with a callback wraps
 * it in a watch, adds the watch to the services found in the registry and returns a holder as an
 * opaque pointer. That pointer is the subscription: when its last copy goes, the holder's
 * destructor takes the watch off again.
 */
#include "app/MessagingPeopleChanges.h"

#include "contacts/AvatarsManager.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/GroupChatAvatarChanges.h"
#include "presence/Keys.h"
#include "presence/PresenceListener.h"
#include "presence/PresenceManager.h"

namespace app {

namespace {

// Folds four kinds of event into one call without arguments, so the receiver learns that something
// changed but not what. The callback is called unchecked and must be set before the watch is
// registered.
struct PeopleWatch : presence::PresenceListener, contacts::ContactV2Observer {
    std::function<void()> changed;
    void onPresenceChange(const QString&, int, const QString&, int) override { changed(); }
    void onContactsChanged(const QList<contacts::ContactRef>&) override { changed(); }
    void onAddContacts(const QList<contacts::ContactRef>&) override { changed(); }
    void onRemoveContacts(const QList<contacts::ContactRef>&) override { changed(); }
};

// Stops watching when the list goes.
struct Holder {
    std::shared_ptr<PeopleWatch> watch;
    // Weak, so that a subscription does not keep the service alive; if the service went first,
    // lock() gives null and there is nothing to remove.
    std::weak_ptr<presence::PresenceManager> presence;
    std::weak_ptr<contacts::ContactsCore> contacts;
    ~Holder()
    {
        if (const auto manager = presence.lock())
            manager->removeListener(watch);
        if (const auto store = contacts.lock())
            store->removeContactsObserver(watch);
    }
};

struct AvatarWatch : contacts::AvatarObserver {
    std::function<void(const QUrl&)> changed;
    void avatarChanged(const QImage&, const QUrl& uid) override { changed(uid); }
};

struct AvatarHolder {
    std::shared_ptr<AvatarWatch> watch;
    std::weak_ptr<contacts::AvatarsManager> avatars;
    ~AvatarHolder()
    {
        if (const auto manager = avatars.lock())
            manager->removeObserver(watch);
    }
};

} // namespace

void installMessagingPeopleChanges()
{
    messaging::GroupChatAvatarChanges::setSource([](std::function<void(const QUrl&)> changed) {
        auto holder = std::make_shared<AvatarHolder>();
        holder->watch = std::make_shared<AvatarWatch>();
        holder->watch->changed = std::move(changed);
        // With no manager registered the holder is still returned, but it watches nothing, and the
        // lookup is not repeated later.
        if (const auto manager = core::Askable::askFor(contacts::kAvatarMgrInstance)) {
            manager->addObserver(holder->watch);
            holder->avatars = manager;
        }
        // The erased pointer still runs ~AvatarHolder, because a shared_ptr keeps the deleter of
        // the type it was made with.
        return std::shared_ptr<void>(holder);
    });
    messaging::ConversationBuddyListVC::setPeopleChangeSource([](std::function<void()> changed) {
        auto holder = std::make_shared<Holder>();
        holder->watch = std::make_shared<PeopleWatch>();
        holder->watch->changed = std::move(changed);
        if (const auto manager = core::Askable::askFor(presence::kPresenceMgr)) {
            manager->addListener(holder->watch);
            holder->presence = manager;
        }
        // Independent of the presence lookup: either service may be missing and the other is still
        // watched.
        if (const auto store = core::Askable::askFor(contacts::kCtxCoreInstance)) {
            store->addContactsObserver(holder->watch);
            holder->contacts = store;
        }
        return std::shared_ptr<void>(holder);
    });
}

} // namespace app

/*
 * Collects the contacts for the screen's selected segment and sets the buttons and edit flags that
 * go with it. One sorted data source is kept here and shared with the screen, so updateDataSource
 * fills it first and then tells the screen to reload. Segment 0 is the whole store, 1 the SIP
 * contacts and 2 the favourites. The screen is held by a QPointer, and without a live one both
 * update methods do nothing.
 */
#include "contacts/ui/ContactsDatasourceHelper.h"

#include "contacts/ContactV2Group.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "contacts/ui/ContactsViewController.h"
#include "core/Askable.h"

#include <QMutexLocker>

namespace contacts_ui {

using contacts::ContactRef;

TolvContactsDatasourceHelper::TolvContactsDatasourceHelper()
    : source(
        std::make_shared<contacts::ContactsSortedByNameDataSource>(core::Askable::askFor(contacts::kCtxCoreInstance)))
{
}

bool TolvContactsDatasourceHelper::contactIsSip(const ContactRef& contact)
{
    // One match is enough, and it is by prefix: "sip:ann" and "sips:ann" both count. The contact
    // must not be null.
    for (const auto& item : contact->subAccounts())
        if (item->callItem().startsWith(QLatin1String("sip")))
            return true;
    return false;
}

void TolvContactsDatasourceHelper::controllerWillAppear()
{
    if (!controller)
        return;
    using L = ContactsViewController::LeftState;
    using R = ContactsViewController::RightState;
    if (controller->selectedSegment() == 2) {
        controller->setLeftState(L::Edit);
        controller->setRightState(R::None);
    } else {
        controller->setRightState(R::Add);
    }
}

void TolvContactsDatasourceHelper::updateDataSource()
{
    if (!controller)
        return;
    // Comes before the store check, so editing ends even when there is no store to read.
    controller->setEditing(false);
    const auto store = controller->store();
    if (!store)
        return;
    using L = ContactsViewController::LeftState;
    using R = ContactsViewController::RightState;
    QList<ContactRef> list;
    const int segment = controller->selectedSegment();
    switch (segment) {
    case 0:
        list = store->contacts();
        source->canEditFavorite = false;
        break;
    case 1: {
        // Held while the contacts and their call items are walked; the braces of the case release
        // it before the screen is called.
        QMutexLocker locker(&store->itemsLock());
        for (const ContactRef& contact : store->contacts())
            if (contactIsSip(contact))
                list << contact;
        source->canEditFavorite = false;
        break;
    }
    case 2:
        // Members whose item is not a ContactV2 are skipped by the cast.
        if (const auto favourites = store->favorites())
            for (const auto& member : favourites->objects())
                if (auto contact = std::dynamic_pointer_cast<contacts::ContactV2>(member.item))
                    list << contact;
        source->canEditFavorite = true;
        source->innerEditFavorite = false;
        break;
    default: return;
    }
    if (segment == 2) {
        controller->setLeftState(L::Edit);
        controller->setRightState(R::None);
    } else {
        controller->setLeftState(L::None);
        controller->setRightState(R::Add);
    }
    // The list goes in before the reloads, which would otherwise show the previous segment.
    source->setContactsList(list);
    controller->setSource(source);
    controller->updateLoadingCover();
    controller->reloadData();
    controller->reloadSearchResults();
}

void TolvContactsDatasourceHelper::setSource(const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& next)
{
    // Ignoring null keeps source set for good, which editing and setEditing rely on.
    if (next)
        source = next;
}

void TolvContactsDatasourceHelper::setContactsController(ContactsViewController* screen)
{
    controller = screen;
    if (screen) {
        screen->setDataSource(source);
        screen->setSource(source);
    }
}

bool TolvContactsDatasourceHelper::editing() const { return source->innerEditFavorite; }

void TolvContactsDatasourceHelper::setEditing(bool editing) { source->innerEditFavorite = editing; }

} // namespace contacts_ui

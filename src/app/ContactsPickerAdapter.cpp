/*
 * Shows the registered contacts page full screen as the picker of the calling screens, and passes
 * what the user selects to calling's delegate. present() stores the delegate and the page, the
 * selection callbacks forward to that delegate and return its answer, and dismiss() forgets both.
 * A selection that arrives with no delegate set is answered with false.
 */
#include "app/ContactsPickerAdapter.h"

#include "contacts/ContactV2Subaccount.h"
#include "core/Log.h"
#include "core/Value.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ViewPresenter.h"

namespace app {

namespace {
// No subaccount gives an empty variant, so a contact without a default one is still reported to
// the delegate.
QVariant callItemOf(const contacts::SubaccountRef& item) { return item ? QVariant(item->callItem()) : QVariant(); }
} // namespace

void ContactsPickerAdapter::install() { calling::ContactsPicker::install(std::make_shared<ContactsPickerAdapter>()); }

void ContactsPickerAdapter::present(calling::ContactsPickerDelegate* delegate)
{
    const auto shell = widgets::ViewPresenter::fromRegistry();
    QWidget* screen = widgets::ScreenRegistry::make(QStringLiteral("ContactsPicker"));
    auto* picker = dynamic_cast<contacts::ContactsPicker*>(screen);
    if (!shell || !picker) {
        LOGW("No contacts list to pick from");
        // The page has not been handed to the shell yet, so it is still ours to delete; deleting
        // null does nothing.
        delete screen;
        return;
    }
    // Must come before the delegate is stored, because dismiss() clears it; it also closes a
    // picker that is still open.
    dismiss();
    client = delegate;
    picker->setContactsDelegate(this);
    picker->setHideControllButtons(true);
    picker->setPickNumbers(true);
    shown = screen;
    shell->pressentFullScreenViewController(screen);
}

void ContactsPickerAdapter::dismiss()
{
    client = nullptr;
    if (!shown)
        return;
    // Cleared before the shell closes the page, so a dismiss() called again during the closing
    // returns early.
    shown = nullptr;
    if (const auto shell = widgets::ViewPresenter::fromRegistry())
        shell->dismissFullScreen();
}

bool ContactsPickerAdapter::contactsViewControllerShouldContinueAfterSelectingContact(
    QWidget*, const contacts::ContactRef& contact)
{
    if (!client || !contact)
        return false;
    return client->contactPicked(core::ref(contact), callItemOf(contact->defaultSubAccount()));
}

bool ContactsPickerAdapter::contactViewControllerShouldContinueAfterSelectingContact(
    QWidget*, const contacts::ContactRef& contact, const contacts::SubaccountRef& subaccount)
{
    if (!client)
        return false;
    return client->numberPicked(core::ref(contact), core::ref(subaccount), callItemOf(subaccount));
}

void ContactsPickerAdapter::contactsViewControllerDidCancel(QWidget*)
{
    // Copied because dismiss() clears the member; the delegate hears of the cancel only after the
    // picker has been dismissed.
    calling::ContactsPickerDelegate* cancelled = client;
    dismiss();
    if (cancelled)
        cancelled->pickerCancelled();
}

} // namespace app

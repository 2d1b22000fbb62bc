#pragma once
// The contacts picker as the calling screens use it. The contacts subsystem comes later in the
// folder order, so the application installs an adapter at boot; until then there is none and
// the screens' contact buttons only log.
#include <QVariant>
#include <memory>

namespace calling {

class ContactsPickerDelegate {
public:
    virtual ~ContactsPickerDelegate() = default;
    // A contact picked in the list, with the call item of its default number (may be invalid).
    // YES lets the picker go on to the contact's numbers.
    virtual bool contactPicked(const QVariant& contact, const QVariant& defaultCallItem) = 0;
    // One of the contact's numbers, with its call item.
    virtual bool numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem) = 0;
    virtual void pickerCancelled() {}
};

class ContactsPicker {
public:
    virtual ~ContactsPicker() = default;
    // Shown full screen without its control buttons; the delegate is not owned and must outlive
    // the presentation.
    virtual void present(ContactsPickerDelegate* delegate) = 0;
    virtual void dismiss() = 0;

    static std::shared_ptr<ContactsPicker> installed();
    static void install(std::shared_ptr<ContactsPicker> picker);

    // The bare number of a call item ("contactCore.callItem.raw"); empty when it gives none.
    static QString rawNumber(const QVariant& callItem);
};

} // namespace calling

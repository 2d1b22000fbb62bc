#pragma once
// The import and export screens: they show fetched contacts and hear how an export ended.
#include <memory>

namespace contacts {

class ContactsV2IOContainer;

class ContactsImporterDelegate {
public:
    virtual ~ContactsImporterDelegate() = default;
    virtual void onIncommingContacts(const std::shared_ptr<ContactsV2IOContainer>& container) = 0;
    virtual void onSendFinished(bool, qint64) {}
};

} // namespace contacts

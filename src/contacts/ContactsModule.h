#pragma once
// The contacts' boot module: makes the store over the "ContactV2" database, the vCard address
// book and the standard defaults in SETUP (publishing "ctxCore.instance", "ctxCore.ff", the
// injector, the importer and the lookup purposes), sets the storages' observers in BIND, and
// loads everything in FINALIZE, publishing the two indexes.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace contacts {

class ContactsCore;
class CV2AddressBookManager;

class ContactsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return -40; }
    static quint64 bootCfgFlags() { return 0; }

    ContactsModule();
    ~ContactsModule() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;
    std::optional<QVariant> bootObjToBind() override;

    std::shared_ptr<ContactsCore> store() const { return contactsStore; }
    // The application's auto-import step: "im/sip" and "sn/sip" entries become SIP items.
    static void addAutoimportEntries();

private:
    std::shared_ptr<ContactsCore> contactsStore;
};

} // namespace contacts

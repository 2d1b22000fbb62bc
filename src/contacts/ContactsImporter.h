#pragma once
// Moves contact lists between the local contacts and outside places ("ctxCore.importer"): lists
// the sources and destinations of its handlers under ids of its own ("%d/%@": the handler's
// position and the handler's id), forwards fetches and exports, packs fetched groups into
// containers for its delegates and imports the accepted items through "ctxCore.injector".
// Main thread only.
#include "contacts/ContactV2ForeignIO.h"
#include "contacts/ContactsV2IOContainer.h"

#include "core/WeakList.h"

#include <QObject>
#include <memory>
#include <vector>

namespace contacts {

class ContactsImporterDelegate;

class ContactsImporter : public QObject, public ContactV2ForeignIODelegate {
    Q_OBJECT
public:
    ContactsImporter();
    ~ContactsImporter() override;

    void registerSourceHandler(const std::shared_ptr<ContactV2ForeignIO>& handler);
    void addDelegate(const std::shared_ptr<ContactsImporterDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<ContactsImporterDelegate>& delegate);

    QList<QVariantList> listAvailSources();
    QList<QVariantList> listAvailDestinations();
    void fetchFromSource(const QVariantList& entry);
    void exportContainer(const ContactsV2IOContainer& container, const QVariantList& entry);
    void importContainer(const ContactsV2IOContainer& container);
    void denyContainer(const ContactsV2IOContainer& container);

    void incomingGroups(const QVariantMap& groups, qint64 accountUid, quint64 dropHash) override;
    void onSendFinished(bool ok, qint64 accountUid) override;

private:
    QList<QVariantList> rewritten(void (ContactV2ForeignIO::*list)(QList<QVariantList>&));
    std::pair<ContactV2ForeignIO*, QString> resolve(const QVariantList& entry) const;

    std::vector<std::shared_ptr<ContactV2ForeignIO>> handlers;
    core::WeakList<ContactsImporterDelegate> delegates;
};

} // namespace contacts

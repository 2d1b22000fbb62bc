/*
 * Takes contacts through the import screen and the export screen with a real importer and injector
 * over the test's store. Import containers queue up on the screen, which shows the first one and
 * moves to the next after each press of the import button. An export runs the other way: a chosen
 * destination opens the same kind of screen filled from the store, and the marked entries go to
 * the handler's send. Importer and injector are found through Askable keys, so both must be
 * registered before a screen is used.
 */
#include "ContactsUiFixture.h"

#include "contacts/ContactV2ForeignIO.h"
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "contacts/Keys.h"
#include "contacts/ui/ImportContactsViewController.h"

#include <QListWidget>
#include <QPushButton>

using namespace contacts_ui;
using contacts::ContactsV2IOContainer;

namespace contacts_ui_tests {

namespace {
// Offers one source and one destination and records what is sent. It never fetches or reports a
// result, so tests hand in containers and call onSendFinished themselves.
class RecordingHandler : public contacts::ContactV2ForeignIO {
public:
    QList<QVariantList> destinations{{QStringLiteral("Server"), QStringLiteral("d1"), false}};
    QList<std::pair<QVariant, QString>> sent;
    contacts::ContactV2ForeignIODelegate* owner = nullptr;
    void fetch(const QString&) override {}
    void sourcesList(QList<QVariantList>& entries) override
    {
        entries += {QStringLiteral("Server"), QStringLiteral("s1")};
    }
    void destinationsList(QList<QVariantList>& entries) override { entries += destinations; }
    void send(const QVariant& items, const QString& id) override { sent.append({items, id}); }
    contacts::ContactV2ForeignIODelegate* delegate() const override { return owner; }
    void setDelegate(contacts::ContactV2ForeignIODelegate* d) override { owner = d; }
};

// Builds a container with one group holding one entry that is already marked. The three lists run
// in parallel: group i has its name, its items and its marks at index i. The 7 equals the uid of
// the default account set in SetUp.
std::shared_ptr<ContactsV2IOContainer> fetched(const QString& name, const QString& uri)
{
    return std::make_shared<ContactsV2IOContainer>(
        7, 1, QStringList{QStringLiteral("Team")},
        QList<QList<ContactsV2IOContainer::Item>>{{ContactsV2IOContainer::Item{uri, name}}},
        QList<QList<bool>>{{true}});
}
} // namespace

struct ImportExportTest : UiFixture {
    std::shared_ptr<contacts::ContactsImporter> importer = std::make_shared<contacts::ContactsImporter>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    void SetUp() override
    {
        UiFixture::SetUp();
        importer->registerSourceHandler(handler);
        core::Askable::registerConstValue(importer, contacts::kCtxCoreImporter.text());
        // The injector key may be taken already, so it is freed first and then bound to an
        // injector that writes to this test's store.
        if (core::Askable::keyRegistered(contacts::kCtxCoreInjector))
            core::Askable::unregisterKey(contacts::kCtxCoreInjector);
        core::Askable::registerConstValue(std::make_shared<contacts::ContactsV2InjectorImpl>(store),
                                          contacts::kCtxCoreInjector.text());
        setDefaultAccount({{QStringLiteral("uid"), 7}, {QStringLiteral("username"), QStringLiteral("alice")}});
    }
    void TearDown() override
    {
        // Askable registrations outlive the fixture, and SetUp registers the importer key without
        // checking for an earlier one, so both are removed here.
        core::Askable::unregisterKey(contacts::kCtxCoreImporter);
        core::Askable::unregisterKey(contacts::kCtxCoreInjector);
        UiFixture::TearDown();
    }
};

TEST_F(ImportExportTest, TwoContainersImportOneAfterTheOtherWithAnAlertBetween)
{
    ImportContactsViewController screen;
    screen.onIncommingContacts(fetched(QStringLiteral("Ann"), QStringLiteral("ann@x.org")));
    screen.onIncommingContacts(fetched(QStringLiteral("Bob"), QStringLiteral("gsm:555")));
    ASSERT_EQ(screen.containers().size(), 2);
    // Two containers are waiting, but the list shows only the first: one header row and Ann.
    EXPECT_EQ(screen.contentTableView()->count(), 2) << "the group header and its entry";
    screen.importPressed();
    EXPECT_EQ(screen.shownAlert(), QStringLiteral("Contacts import"));
    ASSERT_EQ(screen.containers().size(), 1);
    EXPECT_TRUE(screen.contentTableView()->item(1)->text().startsWith(QStringLiteral("Bob")));
    // Bob arrived marked. Unmarking him means the second press uses up the container without
    // importing anyone.
    screen.selectNone();
    screen.importPressed();
    EXPECT_TRUE(screen.containers().isEmpty());
    ASSERT_TRUE(waitFor([&] { return byName(QStringLiteral("Ann")) != nullptr; }));
    EXPECT_EQ(byName(QStringLiteral("Ann"))->subAccounts()[0]->callItem(), QStringLiteral("sip:ann@x.org"));
    // Ann's import finishes later than the button press, so time is also allowed for a wrong
    // import of Bob to appear before his absence is checked.
    settle();
    EXPECT_EQ(byName(QStringLiteral("Bob")), nullptr) << "an unmarked entry is not imported";
}

TEST_F(ImportExportTest, AnExportListsEveryNumberOnceAndTakesNoFetchedContainer)
{
    auto two = stored(QStringLiteral("Two"), {QStringLiteral("gsm:1"), QStringLiteral("sip:two@x.org")});
    ExportContactsSourceViewController destinations;
    ASSERT_EQ(destinations.entries().size(), 1);
    destinations.didSelectRow(0);
    ImportContactsViewController* screen = destinations.exportScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->exportMode());
    EXPECT_TRUE(screen->dropButton()->isHidden());
    EXPECT_EQ(screen->importButton()->text(), QStringLiteral("Export"));
    ASSERT_EQ(screen->containers().size(), 1);
    const auto& entries = screen->containers()[0]->groupsItems()[0];
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0][0], QStringLiteral("gsm:1"));
    EXPECT_EQ(entries[1][0], QStringLiteral("sip:two@x.org"));
    // Element 0 of an entry is the address and element 1 the name, which is equal here because
    // both numbers belong to one contact.
    EXPECT_EQ(entries[0][1], entries[1][1]);
    // Export entries start unmarked, unlike fetched ones, which is why one is toggled before the
    // send.
    EXPECT_FALSE(screen->containers()[0]->accepted()[0][0]);
    EXPECT_EQ(screen->title(), QStringLiteral("Select contacts to export"));

    // What the importer fetches meanwhile goes to the import screen, not to this one.
    importer->incomingGroups({{QStringLiteral("G"), QVariantList{QVariant(QStringList{"x@y", "X"})}}}, 7, 2);
    settle();
    EXPECT_EQ(screen->containers().size(), 1);

    screen->toggle(0, 1);
    screen->importPressed();
    ASSERT_EQ(handler->sent.size(), 1);
    EXPECT_EQ(handler->sent[0].second, QStringLiteral("d1"));
    // The handler only recorded the send, so the failure is reported to the importer directly.
    importer->onSendFinished(false, 7);
    settle();
    EXPECT_EQ(screen->shownAlert(), QStringLiteral("Error"));
    EXPECT_EQ(screen->containers().size(), 1) << "a failed send can be sent again";
    // The test deletes the export screen it obtained from destinations.
    delete screen;
}

} // namespace contacts_ui_tests

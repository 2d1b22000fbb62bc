/*
 * Shares a contact from its card and checks that the address book's vCard text arrives as the body
 * of a text message.
 */
#include "../StoreFixture.h"

#include "contacts/Keys.h"
#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactViewController.h"
#include "core/Askable.h"
#include "platform/Composer.h"

#include <QCoreApplication>

using namespace contacts_ui;

namespace contacts_ui_tests {

struct ShareTest : contacts_tests::StoreFixture {
    std::shared_ptr<platform::MemoryAddressBook> memory = std::make_shared<platform::MemoryAddressBook>();
    void SetUp() override
    {
        // These settings have to be in place before the test calls start.
        book = memory;
        cfg.ctxStorageClasses = {QStringLiteral("CV2AddressBookManager")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactsV2BasicMerger")};
    }
    void TearDown() override
    {
        // The text handler refers to a local list of the test, so it must not outlive it.
        platform::Composer::reset();
        if (core::Askable::keyRegistered(contacts::kCtxCoreInstance))
            core::Askable::unregisterKey(contacts::kCtxCoreInstance);
    }
};

TEST_F(ShareTest, TheCardSharesTheBooksCardAsATextMessage)
{
    platform::AddressBookPerson person;
    person.firstName = QStringLiteral("Shared");
    person.lastName = QStringLiteral("One");
    person.phones = {{0, QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("+1555"), {}}};
    // Saved before start, so the person is already in the book when the store comes up.
    memory->externalSave(person);
    start();
    core::Askable::registerConstValue(store, contacts::kCtxCoreInstance.text());
    const auto contact = byName(QStringLiteral("Shared"));
    ASSERT_TRUE(contact);
    QStringList bodies;
    platform::Composer::setTextHandler([&bodies](const platform::TextDraft& draft) {
        bodies << draft.body;
        return platform::Composer::MessageResult::Cancelled;
    });
    ContactViewController card;
    card.setContact(contact);
    card.contactDataSourceProtocolDelegate()->actionShareCtx({});
    ASSERT_EQ(bodies.size(), 1);
    // N puts the last name first; the three further name parts are empty.
    EXPECT_TRUE(bodies[0].startsWith(QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nN:One;Shared;;;\n")));
    // The book's Mobile label becomes the CELL type.
    EXPECT_TRUE(bodies[0].contains(QStringLiteral("\nTEL;type=CELL:+1555\n")));
}

} // namespace contacts_ui_tests

/*
 * Exercises the contact editor as a user would: fields are typed into, buttons pressed, and either
 * the row table, the working contact or the stored contact is compared afterwards. The editor
 * edits a working contact reached through workCtx, and the store is expected to change only when
 * OK is pressed and accepted. Presence subscriptions go through process-wide hooks, which the
 * fixture replaces with versions that keep a list of watched addresses and log each change. Tests
 * about saving call restart before they look a contact up again, so that they judge what was
 * stored rather than what is still in memory.
 */
#include "ContactsUiFixture.h"

#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactsNavigation.h"
#include "contacts/ui/EditContactViewController.h"

#include <QLineEdit>
#include <QPushButton>

using namespace contacts_ui;

namespace contacts_ui_tests {

namespace {
// Flattens the rows to plain strings so that a whole table can be compared in one step. A row with
// a value becomes "mk_gsmCall=1"; a row with an empty value is the bare marker, so an added but
// unfilled number reads "mk_gsmCall".
QStringList markersOf(const QList<CVCPair>& rows)
{
    QStringList out;
    for (const auto& row : rows)
        out << row.marker + (row.value.toString().isEmpty() ? QString() : QLatin1Char('=') + row.value.toString());
    return out;
}

// Counts editingDone calls: a successful save must give exactly one, a decline none.
struct RecordingDelegate : EditContactViewControllerDelegate {
    int done = 0;
    void editingDone(EditContactViewController*) override { ++done; }
};
} // namespace

struct EditorTest : UiFixture {
    void SetUp() override
    {
        UiFixture::SetUp();
        // Subscription state is answered from watched, so a test that needs an address to be
        // subscribed puts it there before it edits.
        ContactPresenceHooks::installed().subscribedToPresence
            = [this](const contacts::ContactV2Subaccount& item) { return watched.contains(item.callItem()); };
        ContactPresenceHooks::installed().setSubscribedToPresence
            = [this](contacts::ContactV2Subaccount& item, bool on) {
                  // Logged before the list changes, and in call order, so a test can check that
                  // the old address is released before the new one is taken.
                  calls << QStringLiteral("%1 %2").arg(on ? "watch" : "unwatch", item.callItem());
                  if (on)
                      watched << item.callItem();
                  else
                      watched.removeAll(item.callItem());
              };
    }
    void TearDown() override
    {
        // The installed hooks capture this fixture, so they are cleared before it is destroyed; a
        // later test calling them would otherwise reach a dead object.
        ContactPresenceHooks::installed() = {};
        UiFixture::TearDown();
    }
    // Types into the field of the row list entry.
    static void type(EditContactViewController& editor, int entry, const QString& text)
    {
        // entry counts from zero in tableStructure, while fieldForRow numbers the same row one
        // higher: entry 3 is field row 4. A failed ASSERT_TRUE leaves only this helper, and the
        // calling test runs on.
        QLineEdit* field = editor.fieldForRow(entry + 1);
        ASSERT_TRUE(field);
        // With the whole text selected, insert replaces the old value instead of adding to it.
        field->selectAll();
        field->insert(text);
    }
    // Finds the nth row, counted from zero, that carries the marker, or -1 if there are too few.
    // nth is lowered only on a matching row, because && skips the decrement otherwise: with
    // markers phone, mk_gsmCall, SIP, mk_sipCall, mk_sipCall and nth 1, the first SIP address
    // lowers it to 0 and the second gives entry 4.
    static int entryOf(EditContactViewController& editor, const QString& marker, int nth = 0)
    {
        const auto rows = editor.tableStructure();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].marker == marker && nth-- == 0)
                return i;
        return -1;
    }
    QStringList watched;
    // Subscription changes in the order they were made, as "watch" or "unwatch" and the call item.
    QStringList calls;
};

TEST_F(EditorTest, RowsOfANewContactAndThePendingAdditions)
{
    EditContactViewController editor;
    editor.setContact(nullptr);
    EXPECT_EQ(markersOf(editor.tableStructure()), (QStringList{"phone", "SIP", "mk_email", "mk_www"}));
    // Argument 1 asks for a phone row; a later test passes 2 to get a SIP row.
    editor.onAddPressed(1);
    EXPECT_EQ(editor.workCtx()->subAccounts().size(), 1) << "the single empty number is used";
    EXPECT_EQ(markersOf(editor.tableStructure()), (QStringList{"phone", "mk_gsmCall", "SIP", "mk_email", "mk_www"}));

    auto c = contact(QStringLiteral("Pat"), {QStringLiteral("gsm:1"), QStringLiteral("sip:pat@x.org")});
    c->subAccounts()[1]->setWww(QStringLiteral("http://x"));
    EditContactViewController existing;
    existing.setContact(c);
    // Both numbers are already filled here, so the press has to bring a further, empty phone row,
    // placed after the existing one. The filled web row is also expected ahead of the empty email
    // row, the reverse of the order for a new contact.
    existing.onAddPressed(1);
    EXPECT_EQ(markersOf(existing.tableStructure()),
              (QStringList{"phone", "mk_gsmCall=1", "mk_gsmCall", "SIP", "mk_sipCall=pat@x.org", "mk_www=http://x",
                           "mk_email"}));
    EXPECT_EQ(existing.fieldForRow(entryOf(existing, "mk_www") + 1)->text(), QStringLiteral("http://x"))
        << "a web address keeps its whole text";
}

TEST_F(EditorTest, ANewContactWithoutNumberIsRefusedAndNothingStored)
{
    EditContactViewController editor;
    editor.setContact(nullptr);
    // No number has been typed, so the press must end at the alert before anything reaches the
    // store.
    editor.onOkPressed();
    EXPECT_EQ(editor.shownAlert(), QStringLiteral("Contact error"));
    EXPECT_TRUE(store->contacts().isEmpty());
}

TEST_F(EditorTest, DeclineStoresNothingAndTellsNoOne)
{
    auto c = stored(QStringLiteral("Old"), {QStringLiteral("sip:old@x.org")});
    // Starting out subscribed matters: a change of subscription while typing would show up as an
    // "unwatch" entry in calls.
    watched << QStringLiteral("sip:old@x.org");
    ContactsNavigation navigation;
    auto* editor = new EditContactViewController();
    RecordingDelegate delegate;
    editor->setDelegate(&delegate);
    editor->setContact(c);
    navigation.pushViewController(editor);
    type(*editor, entryOf(*editor, "mk_sipCall"), QStringLiteral("new@x.org"));
    editor->firstNameField()->setText(QStringLiteral("x"));
    editor->declineChanges();
    EXPECT_EQ(navigation.depth(), 0);
    EXPECT_EQ(delegate.done, 0);
    EXPECT_TRUE(calls.isEmpty()) << "presence is not touched while typing or on decline";
    restart();
    // Finding the contact under its old name also proves that the first name "x" was discarded.
    ASSERT_TRUE(byName(QStringLiteral("Old")));
    EXPECT_EQ(byName(QStringLiteral("Old"))->subAccounts()[0]->callItem(), QStringLiteral("sip:old@x.org"));
}

TEST_F(EditorTest, ASaveSurvivesARestartAndResubscribesOnce)
{
    auto c = stored(QStringLiteral("Sam"), {QStringLiteral("sip:sam@x.org")});
    watched << QStringLiteral("sip:sam@x.org");
    ContactsNavigation navigation;
    auto* editor = new EditContactViewController();
    RecordingDelegate delegate;
    editor->setDelegate(&delegate);
    editor->setContact(c);
    navigation.pushViewController(editor);
    const int sip = entryOf(*editor, "mk_sipCall");
    // Each call replaces the whole address, so the working contact passes through two unfinished
    // values. A resubscription per edit would leave more than the two entries expected in calls.
    type(*editor, sip, QStringLiteral("s"));
    type(*editor, sip, QStringLiteral("sa"));
    type(*editor, sip, QStringLiteral("sam2@x.org"));
    editor->onOkPressed();
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(navigation.depth(), 0);
    EXPECT_EQ(calls, (QStringList{"unwatch sip:sam@x.org", "watch sip:sam2@x.org"}));
    restart();
    ASSERT_TRUE(byName(QStringLiteral("Sam")));
    EXPECT_EQ(byName(QStringLiteral("Sam"))->subAccounts()[0]->callItem(), QStringLiteral("sip:sam2@x.org"));
}

TEST_F(EditorTest, SipAddressesAreReorderedAndTheOrderIsStored)
{
    auto c = stored(QStringLiteral("Ria"),
                    {QStringLiteral("sip:a@x.org"), QStringLiteral("gsm:1"), QStringLiteral("sip:b@x.org"),
                     QStringLiteral("sip:c@x.org")});
    ContactsNavigation navigation;
    auto* editor = new EditContactViewController();
    editor->setContact(c);
    navigation.pushViewController(editor);
    // Reads the working contact afresh on each call, so the same lambda serves before and after a
    // move. Once OK is pressed the test collects the order from the stored contact instead.
    const auto items = [editor] {
        QStringList out;
        for (const auto& item : editor->workCtx()->subAccounts())
            out << item->callItem();
        return out;
    };
    const int a = entryOf(*editor, "mk_sipCall", 0);
    const int phone = entryOf(*editor, "mk_gsmCall", 0);
    // Not a SIP row at one end: nothing moves.
    editor->moveRow(a, phone);
    editor->moveRow(phone, a);
    EXPECT_EQ(items(), (QStringList{"sip:a@x.org", "gsm:1", "sip:b@x.org", "sip:c@x.org"}));
    // The first address to the place of the last: the ones between shift up.
    editor->moveRow(a, entryOf(*editor, "mk_sipCall", 2));
    // Phone and SIP numbers share one list. Taking sip:a out of index 0 and putting it where sip:c
    // stood moves the others down by one, so gsm:1 goes from index 1 to 0 although no phone row
    // was moved.
    EXPECT_EQ(items(), (QStringList{"gsm:1", "sip:b@x.org", "sip:c@x.org", "sip:a@x.org"}));
    EXPECT_EQ(markersOf(editor->tableStructure()).mid(entryOf(*editor, "mk_sipCall"), 3),
              (QStringList{"mk_sipCall=b@x.org", "mk_sipCall=c@x.org", "mk_sipCall=a@x.org"}));
    // The row's own button moves an address past its neighbour.
    const int c2 = entryOf(*editor, "mk_sipCall", 1);
    QPushButton* up = nullptr;
    // The button sits beside the text field under the same parent widget and is recognised by its
    // accessible name. If no button matches, up stays null and the assertion stops the test before
    // the click.
    for (auto* button : editor->fieldForRow(c2 + 1)->parentWidget()->findChildren<QPushButton*>())
        if (button->accessibleName() == "Move up")
            up = button;
    ASSERT_TRUE(up);
    up->click();
    // Entry c2 held sip:c, the second SIP address, so one step up swaps it with sip:b and leaves
    // sip:a last.
    EXPECT_EQ(items(), (QStringList{"gsm:1", "sip:c@x.org", "sip:b@x.org", "sip:a@x.org"}));
    editor->onOkPressed();
    restart();
    ASSERT_TRUE(byName(QStringLiteral("Ria")));
    QStringList kept;
    for (const auto& item : byName(QStringLiteral("Ria"))->subAccounts())
        kept << item->callItem();
    EXPECT_EQ(kept, (QStringList{"gsm:1", "sip:c@x.org", "sip:b@x.org", "sip:a@x.org"}));
}

TEST_F(EditorTest, TypingAnEmailChangesOnlyItsOwnNumber)
{
    auto c = contact(QStringLiteral("Two"), {QStringLiteral("gsm:1"), QStringLiteral("gsm:2")});
    c->subAccounts()[0]->setEmail(QStringLiteral("a@x.org"));
    c->subAccounts()[1]->setEmail(QStringLiteral("b@x.org"));
    EditContactViewController editor;
    editor.setContact(c);
    // Both numbers have an email, so the table has two email rows; nth 1 selects the one that
    // belongs to the second number.
    type(editor, entryOf(editor, "mk_email", 1), QStringLiteral("c@x.org"));
    EXPECT_EQ(editor.workCtx()->subAccounts()[0]->email(), QStringLiteral("a@x.org"));
    EXPECT_EQ(editor.workCtx()->subAccounts()[1]->email(), QStringLiteral("c@x.org"));
}

TEST_F(EditorTest, AnEmptyHiddenNumberIsDroppedSoTheSaveWorks)
{
    auto c = stored(QStringLiteral("Hid"), {QStringLiteral("gsm:1")});
    EditContactViewController editor;
    editor.setContact(c);
    editor.onAddPressed(2);
    editor.onAddPressed(2);
    // gsm:1 plus the two SIP numbers just added, both still empty.
    EXPECT_EQ(editor.workCtx()->subAccounts().size(), 3);
    type(editor, entryOf(editor, "mk_sipCall"), QStringLiteral("hid@x.org"));
    editor.onOkPressed();
    EXPECT_TRUE(editor.shownAlert().isEmpty());
    restart();
    ASSERT_TRUE(byName(QStringLiteral("Hid")));
    // Only the first added SIP number was filled. The second, left empty, must be dropped on save
    // rather than block it, which leaves gsm:1 and the new address.
    EXPECT_EQ(byName(QStringLiteral("Hid"))->subAccounts().size(), 2);
}

TEST_F(EditorTest, AVideoPickLeavesTheAvatarAndAPictureReplacesIt)
{
    EditContactViewController editor;
    editor.setContact(nullptr);
    editor.imagePicked(QImage(), true);
    EXPECT_FALSE(editor.avatarUpdate());
    QImage picture(8, 8, QImage::Format_ARGB32);
    // A newly sized QImage has uninitialised pixels, so it is filled before the colour of one is
    // compared.
    picture.fill(Qt::red);
    editor.imagePicked(picture, false);
    EXPECT_TRUE(editor.avatarUpdate());
    EXPECT_EQ(editor.avatarImage().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(EditorTest, TheDialPadNumberIsShownInARowOfItsKind)
{
    EditContactViewController editor;
    editor.setContact(nullptr);
    editor.setCallItemValue(QStringLiteral("gsm:+1555"));
    // The "gsm:" scheme selects the phone row and is left out of the value shown there.
    EXPECT_EQ(markersOf(editor.tableStructure()),
              (QStringList{"phone", "mk_gsmCall=+1555", "SIP", "mk_email", "mk_www"}));
}

} // namespace contacts_ui_tests

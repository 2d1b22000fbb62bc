/*
 * Tests the parts around the contact store singly, without starting a store: phone normalising,
 * the Fulfiller's extra info, the basic merger and the address-book manager. The manager tests go
 * from a person record to a contact and back, first over a book in memory and then over a vCard
 * folder on disk. There a contact is copied from the person, changed and saved, after which a
 * second reader of the folder shows what was really written.
 */
#include "StoreFixture.h"

#include "contacts/CV2AddressBookManager.h"
#include "contacts/ContactsV2BasicMerger.h"
#include "contacts/Fulfiller.h"
#include "core/ProgrammingError.h"
#include "platform/VCardAddressBook.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace contacts;
using contacts_tests::StoreFixture;

TEST(CallItemNormalizer, KeepsPhoneDigitsAndLeavesOtherSchemes)
{
    // After "gsm:" the digits, plus, star and hash are kept: "+1 (555) 010-20" becomes
    // "+155501020" and "*21#" passes unchanged. A body with no such character, like "abc", is
    // flagged for removal and not rewritten, while a bare "gsm:" is left alone. Other schemes keep
    // even their spaces, and strings shorter than the prefix pass through.
    const struct {
        const char* in;
        const char* out;
        bool changed;
        bool remove;
    } cases[] = {
        {"gsm:+1 (555) 010-20", "gsm:+155501020", true, false},
        {"gsm:*21#", "gsm:*21#", false, false},
        {"gsm:", "gsm:", false, false},
        {"gsm:abc", "gsm:abc", false, true},
        {"gsm:12\u00e934", "gsm:1234", true, false},
        {"sip:a b@c", "sip:a b@c", false, false},
        {"gs", "gs", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        const auto result = ContactsCore::defaultNormalizer(QString::fromUtf8(c.in));
        EXPECT_EQ(result.changed ? result.item : QString::fromUtf8(c.in), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(result.changed, c.changed) << c.in;
        EXPECT_EQ(result.remove, c.remove) << c.in;
    }
}

struct ExtraInfo : StoreFixture {
    void SetUp() override { database = std::make_shared<ContactsDatabase>(path(QStringLiteral("ContactV2"))); }
};

TEST_F(ExtraInfo, KeepsStringsAndNumbersApartByMarkerInBothModes)
{
    Fulfiller extra(database);
    const QUrl ann(QStringLiteral("ab://1")), bob(QStringLiteral("ab://2"));
    // Uid, marker and name together identify a value: "note" is stored for ann under markers 1 and
    // 2 and for bob under 1, and none of them may overwrite another.
    ASSERT_TRUE(extra.storeExtraInfo({{"note", "hi"}, {"rank", 3}}, ann, 1));
    ASSERT_TRUE(extra.storeExtraInfo({{"note", "other marker"}}, ann, 2));
    ASSERT_TRUE(extra.storeExtraInfo({{"note", "bob"}}, bob, 1));
    EXPECT_FALSE(extra.storeExtraInfo({{"list", QStringList{"a"}}}, bob, 1)) << "a kind it cannot keep";

    // Bulk mode comes last on purpose: it is still set when the loop ends, and the fallback
    // checked further down depends on that.
    for (const qint32 mode : {Fulfiller::normalMode, Fulfiller::bulkReadMode}) {
        extra.setMode(mode);
        QVariantMap info;
        extra.loadExtraInfoInto(info, ann, 1);
        EXPECT_EQ(info.value("note"), QVariant(QStringLiteral("hi"))) << mode;
        // Numbers come back as doubles, so the int 3 is read as 3.0 and a reader must not expect
        // the type that was stored.
        EXPECT_EQ(info.value("rank").typeId(), QMetaType::Double) << mode;
        EXPECT_EQ(info.value("rank").toDouble(), 3.0) << mode;
        QVariantMap second;
        extra.loadExtraInfoInto(second, ann, 2);
        EXPECT_EQ(second, (QVariantMap{{"note", "other marker"}})) << mode;
    }
    // A write in bulk mode falls back to normal mode and the next read sees the table.
    testing_support::LogCapture log;
    // The log capture has to exist before this call, since the fallback is logged during it. Both
    // values of marker 1, "note" and "rank", move to the new uid.
    ASSERT_TRUE(extra.remapExtraInfoForUid(ann, QUrl(QStringLiteral("ab://9")), 1));
    EXPECT_EQ(extra.mode(), Fulfiller::normalMode);
    EXPECT_TRUE(log.contains(QStringLiteral("Fulfiller should be in normal mode, safety falback done")));
    QVariantMap moved;
    extra.loadExtraInfoInto(moved, QUrl(QStringLiteral("ab://9")), 1);
    EXPECT_EQ(moved.size(), 2);
    QVariantMap left;
    extra.loadExtraInfoInto(left, ann, 2);
    EXPECT_EQ(left.size(), 1) << "other markers stay";

    // An empty first argument stands for the whole marker and not for nothing: bob is not named,
    // yet his value under marker 1 goes, while ann's under marker 2 stays.
    ASSERT_TRUE(extra.removeDataFor({}, 1));
    QVariantMap none;
    extra.loadExtraInfoInto(none, bob, 1);
    EXPECT_TRUE(none.isEmpty());
    extra.loadExtraInfoInto(none, ann, 2);
    EXPECT_EQ(none.size(), 1);
}

TEST(ContactsV2BasicMerger, FoldsAReportedContactAgainAndMatchesItems)
{
    ContactsV2BasicMerger merger;
    auto first = StoreFixture::contact(QStringLiteral("A"), {QStringLiteral("gsm:1")});
    first->setSourceKeys({QUrl(QStringLiteral("ab://1"))});
    MergeLists out;
    merger.incomming({first}, nullptr, out);
    ASSERT_EQ(out.added, QList<ContactRef>{first});

    auto again = StoreFixture::contact(QStringLiteral("Other"), {QStringLiteral("gsm:1"), QStringLiteral("gsm:2")});
    again->setCompany(QStringLiteral("Co"));
    // The shared source key makes this the same contact as the first one, despite the different
    // name. gsm:1 is already held, so gsm:2 alone is added and the first contact ends up with two
    // items.
    again->setSourceKeys({QUrl(QStringLiteral("ab://1"))});
    MergeLists second;
    merger.incomming({again}, nullptr, second);
    EXPECT_TRUE(second.added.isEmpty());
    ASSERT_EQ(second.changed, QList<ContactRef>{first});
    EXPECT_EQ(first->firstName(), QStringLiteral("A")) << "held values win";
    EXPECT_EQ(first->company(), QStringLiteral("Co")) << "missing keys are added";
    ASSERT_EQ(first->subAccounts().size(), 2);
    EXPECT_EQ(first->subAccounts().at(1)->parentContact(), first);
    EXPECT_EQ(again->subAccounts().size(), 2) << "the source keeps its own items";

    // Forgotten under its storage's scheme, the same keys make a new contact.
    struct Ab : ContactV2Storage {
        void loadAll() override {}
        bool storeOrUpdate(const ContactRef&) override { return true; }
        bool remove(const ContactRef&) override { return true; }
        QString sourceScheme() const override { return QStringLiteral("ab"); }
    } ab;
    merger.remove({first}, &ab);
    MergeLists third;
    merger.incomming({again}, &ab, third);
    EXPECT_EQ(third.added, QList<ContactRef>{again});
}

TEST(CV2AddressBookManager, LabelNamesAndPhoneEquality)
{
    // Labels are looked up case-sensitively and not just unwrapped and lowercased:
    // "AssistantPhone" gives "assistant", while a wrapped "mobile" in lower case and free text
    // both give an empty name.
    EXPECT_EQ(CV2AddressBookManager::displayPropertyName(QStringLiteral("_$!<Mobile>!$_")), QStringLiteral("mobile"));
    EXPECT_EQ(CV2AddressBookManager::displayPropertyName(QStringLiteral("_$!<AssistantPhone>!$_")),
              QStringLiteral("assistant"));
    EXPECT_EQ(CV2AddressBookManager::displayPropertyName(QStringLiteral("Office line")), QString(""));
    EXPECT_EQ(CV2AddressBookManager::displayPropertyName(QStringLiteral("_$!<mobile>!$_")), QString(""));
    EXPECT_TRUE(CV2AddressBookManager::isPhoneNoEqual(QStringLiteral("+1 (555) 01-2"), QStringLiteral("+1555012")));
    EXPECT_FALSE(CV2AddressBookManager::isPhoneNoEqual(QStringLiteral("0049 1"), QStringLiteral("+49 1")));
    EXPECT_EQ(CV2AddressBookManager::recordId(QUrl(QStringLiteral("ab://57/gsm/0"))), 57);
    EXPECT_EQ(CV2AddressBookManager::recordId(QUrl(QStringLiteral("cdb://57"))), -1);
    EXPECT_EQ(CV2AddressBookManager::recordId(QUrl(QStringLiteral("ab://example.com"))), -1);
}

TEST(CV2AddressBookManager, PersonToContactMapping)
{
    auto book = std::make_shared<platform::MemoryAddressBook>();
    CV2AddressBookManager manager(book);
    platform::AddressBookPerson person;
    person.recordId = 57;
    person.firstName = QStringLiteral("Al");
    person.phones = {{0, QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("+1"), {}},
                     {4, QStringLiteral("Office line"), QStringLiteral("+2"), {}}};
    person.instantMessages = {{2, {}, QStringLiteral("Alice"), QStringLiteral("SIP")},
                              {3, {}, QStringLiteral("bob"), QStringLiteral("xmpp")}};
    person.urls = {{5, {}, QStringLiteral("http://a"), {}},
                   {6, {}, QStringLiteral("http://b"), {}},
                   {7, {}, QStringLiteral("http://c"), {}}};
    person.linked = {57, 60, 61};
    EXPECT_EQ(manager.copyContactFromAB(person)->subAccounts().size(), 2) << "no auto-import entries yet";
    // "im/sip" matches the service "SIP" regardless of case and raises the count from two to
    // three. The xmpp entry is not listed and stays out.
    manager.addToAutoimport({QStringLiteral("im/sip")});
    const ContactRef contact = manager.copyContactFromAB(person);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->uid(), QUrl(QStringLiteral("ab://57")));
    const auto items = contact->subAccounts();
    ASSERT_EQ(items.size(), 3);
    // A subaccount's uid is made of the contact's uid, the scheme and the identifier of the value
    // in the person, which is why the message entry with identifier 2 ends in "sip/2" below.
    EXPECT_EQ(items.at(0)->uid(), QUrl(QStringLiteral("ab://57/gsm/0")));
    EXPECT_EQ(items.at(2)->callItem(), QStringLiteral("sip:Alice"));
    EXPECT_EQ(items.at(2)->uid(), QUrl(QStringLiteral("ab://57/sip/2")));
    // Web addresses are dealt out by position: the first item gets the first one and the third
    // item the third. Their identifiers 5 to 7 play no part.
    EXPECT_EQ(items.at(0)->www(), QStringLiteral("http://a"));
    EXPECT_EQ(items.at(2)->www(), QStringLiteral("http://c"));
    EXPECT_EQ(contact->linkedContacts().size(), 2);
    EXPECT_THROW(manager.addToAutoimport({QStringLiteral("nosl")}), core::ProgrammingError);

    // The labels are read from the book and not from the contact, so the person has to be saved
    // there first. They are kept raw, not as display names.
    ASSERT_TRUE(book->save(person, nullptr));
    manager.addMobileLabelsInfo(contact);
    EXPECT_EQ(items.at(0)->value(CV2AddressBookManager::mobileLabelKey).toString(), QStringLiteral("_$!<Mobile>!$_"));
    EXPECT_EQ(items.at(1)->value(CV2AddressBookManager::mobileLabelKey).toString(), QStringLiteral("Office line"));

    platform::AddressBookPerson mailOnly;
    mailOnly.emails = {{0, {}, QStringLiteral("a@b"), {}}};
    EXPECT_FALSE(manager.copyContactFromAB(mailOnly));
}

namespace {

// A person of a real vCard folder, read back by a second reader of the same folder.
struct AddressCard {
    // Declared before the book and so destroyed after it, which keeps the folder in place while
    // this object's book exists.
    QTemporaryDir dir;
    std::shared_ptr<platform::VCardAddressBook> book;
    int recordId = -1;

    explicit AddressCard(const QByteArray& card)
    {
        QFile file(dir.filePath(QStringLiteral("export.vcf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(card);
        file.close();
        book = std::make_shared<platform::VCardAddressBook>(dir.path());
        const QList<int> ids = book->recordIds();
        recordId = ids.isEmpty() ? -1 : ids.first();
    }
    // Goes around the book held here, whose state in memory could hide a write that never reached
    // the file. It relies on both readers giving the card the same id, and an id that is not found
    // yields an empty person, which looks like one without addresses.
    platform::AddressBookPerson reread() const
    {
        return platform::VCardAddressBook(dir.path()).person(recordId).value_or(platform::AddressBookPerson());
    }
};

// The first address carries a group prefix and an escaped comma in its street, the second a post
// office box, so a write that loses such details shows up in the comparisons.
const QByteArray kTwoAddresses = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Weber;Lena;;;\r\nTEL;TYPE=CELL:+4930111\r\n"
                                 "item1.ADR;TYPE=HOME,PREF:;;Hauptstr. 5\\, Hinterhaus;Berlin;BE;10115;Germany\r\n"
                                 "ADR;TYPE=WORK:PO 7;;Ring 1;Potsdam;BB;14467;Deutschland\r\nEND:VCARD\r\n";

} // namespace

TEST(CV2AddressBookManager, TheFirstPostalAddressIsTheContactsExtraInfoAndWrittenBack)
{
    AddressCard card(kTwoAddresses);
    ASSERT_GE(card.recordId, 0);
    CV2AddressBookManager manager(card.book);
    const auto person = card.book->person(card.recordId);
    ASSERT_TRUE(person);
    const ContactRef contact = manager.copyContactFromAB(*person);
    ASSERT_TRUE(contact);

    manager.loadAddressData(contact, true);
    EXPECT_EQ(contact->value(CV2AddressBookManager::cityKey).toString(), QStringLiteral("Berlin"));
    EXPECT_EQ(contact->value(CV2AddressBookManager::streetKey).toString(), QStringLiteral("Hauptstr. 5, Hinterhaus"));
    EXPECT_EQ(contact->value(CV2AddressBookManager::countryKey).toString(), QStringLiteral("Germany"));
    manager.loadAddressData(contact, true);
    EXPECT_EQ(manager.addressBookKeys().count(CV2AddressBookManager::cityKey), 1) << "the keys are added once";
    EXPECT_TRUE(manager.addressBookKeys().contains(CV2AddressBookManager::countryKey));

    contact->setValue(CV2AddressBookManager::cityKey, QStringLiteral("Hamburg"));
    ASSERT_TRUE(manager.saveAddressData(contact));
    const auto written = card.reread().addresses;
    ASSERT_EQ(written.size(), 2);
    // The expected value is the original address with the city alone replaced, so the comparison
    // also covers the fields that the test never touches through the contact.
    platform::AddressBookAddress moved = person->addresses.at(0);
    moved.city = QStringLiteral("Hamburg");
    EXPECT_EQ(written.at(0), moved) << "label, street, region, postal code and country stay";
    EXPECT_EQ(written.at(1), person->addresses.at(1)) << "the second address is unchanged";

    manager.clearAddressData(contact);
    for (const QString& key :
         {CV2AddressBookManager::cityKey, CV2AddressBookManager::streetKey, CV2AddressBookManager::countryKey})
        EXPECT_FALSE(contact->data().contains(key)) << key.toStdString();
}

TEST(CV2AddressBookManager, APersonWithoutAnAddressChangesNoKeyAndGetsOneOnlyWhenThereIsOne)
{
    AddressCard card("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nolan;Nina;;;\r\nTEL:+4930222\r\nEND:VCARD\r\n");
    CV2AddressBookManager manager(card.book);
    const ContactRef contact = manager.copyContactFromAB(*card.book->person(card.recordId));
    ASSERT_TRUE(contact);
    // The value set beforehand shows that loading from a person without an address does not blank
    // what the contact already holds. The key names are still registered with the manager, as the
    // last check here shows.
    contact->setValue(CV2AddressBookManager::streetKey, QStringLiteral("kept"));
    manager.loadAddressData(contact, true);
    EXPECT_EQ(contact->value(CV2AddressBookManager::streetKey).toString(), QStringLiteral("kept"));
    EXPECT_FALSE(contact->data().contains(CV2AddressBookManager::cityKey));
    EXPECT_EQ(manager.addressBookKeys().count(CV2AddressBookManager::cityKey), 1);

    // The empty QVariant takes the street away again, so the save has nothing to write; it still
    // reports success and creates no address. A city on its own is then enough to create one.
    contact->setValue(CV2AddressBookManager::streetKey, QVariant());
    ASSERT_TRUE(manager.saveAddressData(contact));
    EXPECT_TRUE(card.reread().addresses.isEmpty()) << "nothing to write";
    contact->setValue(CV2AddressBookManager::cityKey, QStringLiteral("Bonn"));
    ASSERT_TRUE(manager.saveAddressData(contact));
    const auto written = card.reread().addresses;
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().city, QStringLiteral("Bonn"));
    EXPECT_EQ(card.reread().phones.size(), 1) << "the rest of the person stays";
}

TEST(CV2AddressBookManager, WritingAContactBackKeepsThePersonsAddresses)
{
    AddressCard card(kTwoAddresses);
    CV2AddressBookManager manager(card.book);
    const ContactRef contact = manager.copyContactFromAB(*card.book->person(card.recordId));
    ASSERT_TRUE(contact);
    contact->setFirstName(QStringLiteral("Lene"));
    // loadAddressData was not called, so the contact carries no address values. The write must not
    // take that as a deletion: it changes the name and leaves both addresses in the card.
    ASSERT_TRUE(manager.storeOrUpdate(contact));
    const auto written = card.reread();
    EXPECT_EQ(written.firstName, QStringLiteral("Lene"));
    ASSERT_EQ(written.addresses.size(), 2);
    EXPECT_EQ(written.addresses.at(1).city, QStringLiteral("Potsdam"));
}

/*
 * Checks the vCard reader and writer and the folder-based address book built on them. The parser
 * turns text into people plus a list of errors, and a bad card does not take the good ones with
 * it. The address book keeps one numbered file per person; any other .vcf file dropped into its
 * folder is split into such files when the people or their identifiers are read. Counting,
 * modification dates and pending bytes are answered without that step, so the order of calls
 * matters in these tests.
 */
#include "platform/VCard.h"
#include "platform/VCardAddressBook.h"

#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::AddressBookPerson;
using platform::VCard;
using platform::VCardAddressBook;

namespace {

// Gives an empty array when the file cannot be opened; the count of people in the test then fails
// instead of the read.
QByteArray fixture()
{
    QFile file(testing_support::sourcePath(QStringLiteral("tests/contacts/fixtures/addressbook/export.vcf")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(VCard, ExportedBookKeepsGoodCardsAndSkipsBadOnes)
{
    const VCard::ParseResult result = VCard::parse(fixture());
    ASSERT_EQ(result.people.size(), 3);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.first().contains(QStringLiteral("card 3 skipped")))
        << result.errors.first().toStdString();
    const AddressBookPerson& anna = result.people.at(0);
    EXPECT_EQ(anna.firstName, QStringLiteral("Anna"));
    EXPECT_EQ(anna.lastName, QStringLiteral("Smith"));
    EXPECT_EQ(anna.organization, QStringLiteral("Acme, Inc."));
    ASSERT_EQ(anna.phones.size(), 2);
    EXPECT_EQ(anna.phones.at(0).label, QStringLiteral("_$!<Mobile>!$_"));
    EXPECT_EQ(anna.phones.at(1).label, QStringLiteral("_$!<Work>!$_"));
    // The two numbers of one person need different identifiers, otherwise they could not be told
    // apart.
    EXPECT_NE(anna.phones.at(0).identifier, anna.phones.at(1).identifier);
    ASSERT_EQ(anna.instantMessages.size(), 1);
    EXPECT_EQ(anna.instantMessages.at(0).service, QStringLiteral("sip"));
    EXPECT_EQ(anna.instantMessages.at(0).value, QStringLiteral("anna@example.com"));
}

TEST(VCard, MalformedInputGivesErrorsNotPeople)
{
    // A missing END, an END alone, version 4.0, a card with only a link and an IMPP value without
    // a scheme all yield nobody. In the row that expects 1, the unusable first card does not stop
    // the second, which is accepted although it has no VERSION line.
    const struct {
        const char* text;
        int people;
    } cases[] = {
        {"", 0},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B\r\n", 0}, // no END
        {"END:VCARD\r\n", 0},
        {"BEGIN:VCARD\r\nVERSION:4.0\r\nN:A;B\r\nEND:VCARD\r\n", 0},
        {"BEGIN:VCARD\r\nX-LINKED:abc\r\nEND:VCARD\r\n", 0},
        {"BEGIN:VCARD\r\nIMPP:noscheme\r\nEND:VCARD\r\n", 0},
        {"BEGIN:VCARD\r\n:\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Ok;Fine\r\nEND:VCARD\r\n", 1},
        {"\xff\xfe\x00garbage", 0},
    };
    for (const auto& c : cases) {
        const auto result = VCard::parse(QByteArray(c.text));
        EXPECT_EQ(result.people.size(), c.people) << c.text;
    }
}

TEST(VCard, WrittenCardReadsBackTheSame)
{
    AddressBookPerson person;
    // Semicolon, comma, backslash and line break all have a meaning in vCard text, so these names
    // come back intact only if the writer escapes them and the reader undoes it.
    person.firstName = QStringLiteral("Zoë; the \"first\"");
    person.lastName = QStringLiteral("Line\nbreak, and \\ slash");
    person.organization = QStringLiteral("Org");
    person.phones = {{0, QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("+123"), {}},
                     {3, QStringLiteral("Office line"), QStringLiteral("+456"), {}}};
    person.emails = {{4, QStringLiteral("_$!<Other>!$_"), QStringLiteral("z@example.com"), {}}};
    person.instantMessages
        = {{5, QStringLiteral("_$!<Home>!$_"), QStringLiteral("zoe@sip.example"), QStringLiteral("sip")}};
    person.socialProfiles = {{6, {}, QStringLiteral("zoe"), QStringLiteral("SIP")}};
    // The first address fills every part, two of them with separators inside; the second has
    // little more than a street, so empty parts must keep their places.
    person.addresses = {{8, QStringLiteral("_$!<Home>!$_"), QStringLiteral("PO 1"), QStringLiteral("Flat 2; left"),
                         QStringLiteral("Main St. 3, rear"), QStringLiteral("Town"), QStringLiteral("Region"),
                         QStringLiteral("12345"), QStringLiteral("Country")},
                        {9, QStringLiteral("Summer house"), {}, {}, QStringLiteral("Lake Rd"), {}, {}, {}, {}}};
    person.linked = {7};
    // 300 bytes become 400 base64 characters, far more than one customary 75-octet line, so the
    // value has to survive any folding.
    person.image = QByteArray(300, 'x');
    const auto result = VCard::parse(VCard::write(person));
    ASSERT_EQ(result.people.size(), 1) << result.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.people.first(), person);
}

TEST(VCard, PostalAddressesKeepTheirPartsAndLabels)
{
    // One card with three spellings of ADR: a group prefix with an upper-case type, a lower-case
    // type, and a custom label with its own identifier. The escaped comma belongs to the street
    // and must not split it.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Weber;Lena;;;\r\n"
                            "item1.ADR;TYPE=HOME,PREF:;;Hauptstr. 5\\, Hinterhaus;Berlin;;10115;Germany\r\n"
                            "ADR;type=work:PO 7;Suite 2;Ring 1;Potsdam;BB;14467;Deutschland\r\n"
                            "ADR;X-LABEL=\"Studio\";X-ID=12:;;Hof 9;Leipzig\r\nEND:VCARD\r\n";
    const auto result = VCard::parse(card);
    ASSERT_EQ(result.people.size(), 1) << result.errors.join(QLatin1Char('\n')).toStdString();
    const auto& addresses = result.people.first().addresses;
    ASSERT_EQ(addresses.size(), 3);
    // Missing trailing parts are empty; cards without X-ID get the next free identifiers.
    const QList<platform::AddressBookAddress> expected{
        {13, "_$!<Home>!$_", {}, {}, "Hauptstr. 5, Hinterhaus", "Berlin", {}, "10115", "Germany"},
        {14, "_$!<Work>!$_", "PO 7", "Suite 2", "Ring 1", "Potsdam", "BB", "14467", "Deutschland"},
        {12, "Studio", {}, {}, "Hof 9", "Leipzig", {}, {}, {}}};
    // The third address brings identifier 12, and the two before it get 13 and 14. Numbers can
    // thus be handed out only once the identifiers of the whole card are known.
    EXPECT_EQ(addresses, expected);
}

TEST(VCardAddressBook, DroppedInExportBecomesOneFilePerPerson)
{
    QTemporaryDir dir;
    QFile::copy(testing_support::sourcePath(QStringLiteral("tests/contacts/fixtures/addressbook/export.vcf")),
                dir.filePath(QStringLiteral("export.vcf")));
    VCardAddressBook book(dir.path());
    // Reading the people is what takes the export in: its three cards become records numbered from
    // 1, and the file is renamed with ".imported", which keeps the next read from taking it in
    // again.
    const auto people = book.people();
    ASSERT_EQ(people.size(), 3);
    EXPECT_EQ(people.at(0).recordId, 1);
    EXPECT_TRUE(people.at(0).modified.isValid());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("export.vcf.imported"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("3.vcf"))));
    EXPECT_EQ(book.people().size(), 3) << "taken in once";
}

TEST(VCardAddressBook, HoldsMoreThanCountsPersonFilesAndDroppedInFilesOnly)
{
    QTemporaryDir dir;
    VCardAddressBook book(dir.path());
    // ASSERT_TRUE returns from the enclosing function, here the lambda alone, and needs it to
    // return void. A failed open ends that one write, not the test.
    const auto write = [&](const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;One;;;\r\nEND:VCARD\r\n");
    };
    for (const char* name : {"1.vcf", "2.vcf", "dropped.vcf", "notes.txt"})
        write(QString::fromLatin1(name));
    // A folder whose name looks like a person's file; it must not be counted.
    QDir().mkpath(dir.filePath(QStringLiteral("9.vcf")));
    // Three files count: 1.vcf, 2.vcf and dropped.vcf. The comparison is strict, so "more than 2"
    // holds and "more than 3" does not.
    const struct {
        qsizetype count;
        bool more;
    } cases[] = {{0, true}, {2, true}, {3, false}, {4, false}};
    for (const auto& c : cases)
        EXPECT_EQ(book.holdsMoreThan(c.count), c.more) << c.count;
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dropped.vcf")))) << "only counted, not taken in";
}

TEST(VCardAddressBook, DatesAndPendingImportsAreToldWithoutReadingThePeople)
{
    QTemporaryDir dir;
    VCardAddressBook book(dir.path());
    EXPECT_EQ(book.pendingImportBytes(), 0);
    EXPECT_TRUE(book.modificationDates().isEmpty());
    QFile::copy(testing_support::sourcePath(QStringLiteral("tests/contacts/fixtures/addressbook/export.vcf")),
                dir.filePath(QStringLiteral("export.vcf")));
    EXPECT_EQ(book.pendingImportBytes(), QFileInfo(dir.filePath(QStringLiteral("export.vcf"))).size());
    EXPECT_TRUE(book.modificationDates().isEmpty()) << "a dropped-in file counts once it is taken in";
    QList<QDateTime> read;
    // Calling people() imports the waiting file, after which the pending bytes are back at 0 and
    // the dates can be compared.
    for (const AddressBookPerson& person : book.people())
        read << person.modified;
    EXPECT_EQ(book.pendingImportBytes(), 0);
    ASSERT_EQ(read.size(), 3);
    // The dates come in the same order as the people, since the two lists are compared position by
    // position.
    EXPECT_EQ(book.modificationDates(), read);

    // A large file: every card becomes a person of its own, numbered on.
    QByteArray many;
    for (int i = 0; i < 2000; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;" + QByteArray::number(i) + ";;;\r\nTEL:+44"
            + QByteArray::number(100000 + i) + "\r\nEND:VCARD\r\n";
    QFile big(dir.filePath(QStringLiteral("big.vcf")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(many);
    big.close();
    // Asking for the identifiers also imports the waiting file: 3 earlier people and 2000 new ones
    // make 2003. The order is by number; sorted as text, 999 would stand last.
    const QList<int> ids = book.recordIds();
    ASSERT_EQ(ids.size(), 2003);
    EXPECT_EQ(ids.last(), 2003);
    // Numbering goes on at 4 for the card with i = 0, so i = 1999 lands on 2003.
    EXPECT_EQ(book.person(2003)->firstName, QStringLiteral("1999"));
    EXPECT_EQ(book.modificationDates().size(), 2003);
}

TEST(VCardAddressBook, SaveAndRemoveKeepOrReportFailure)
{
    QTemporaryDir dir;
    VCardAddressBook book(dir.path());
    AddressBookPerson person;
    person.firstName = QStringLiteral("New");
    person.phones = {{0, {}, QStringLiteral("+1"), {}}};
    QString error;
    ASSERT_TRUE(book.save(person, &error)) << error.toStdString();
    // save() writes the new record's number back into the person passed in.
    EXPECT_EQ(person.recordId, 1);
    EXPECT_EQ(book.person(1)->firstName, QStringLiteral("New"));
    EXPECT_TRUE(book.remove(1, &error));
    // Removing a record that is already gone is a failure with a message, not a silent success.
    EXPECT_FALSE(book.remove(1, &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder that cannot exist: a plain file stands where it should be.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    VCardAddressBook broken(dir.filePath(QStringLiteral("blocked/book")));
    AddressBookPerson other = person;
    // The copy carries record number 1 from the first book; -1 makes it a person not yet saved.
    other.recordId = -1;
    error.clear();
    EXPECT_FALSE(broken.save(other, &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed save must not hand out a number, or the caller would take the person for stored.
    EXPECT_EQ(other.recordId, -1);
}

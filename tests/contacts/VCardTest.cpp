/*
 * Checks the vCard text and the contact XML that person records are turned into. Builder functions
 * make the records; a parameterised suite compares each resulting card with a text file from the
 * fixtures folder and then feeds the card to the platform parser. Separate tests cover the item
 * counter, lookup by record id, and the XML with its labels. The counter is read through a static
 * call after a card has been generated, so the order of those calls matters.
 */
#include "contacts/VCard.h"
#include "contacts/ABPersonRecord.h"
#include "platform/AddressBook.h"
#include "platform/VCard.h"
#include "support/TestPaths.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace contacts;

namespace {

// A file that cannot be opened gives a message with its path instead of an empty string, so the
// comparison fails and names the file.
QString golden(const char* name)
{
    QFile file(
        testing_support::sourcePath(QStringLiteral("tests/contacts/fixtures/vcard/") + QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + file.fileName();
    return QString::fromUtf8(file.readAll());
}

ABPersonRecord items()
{
    ABPersonRecord r;
    r.firstName = QStringLiteral("Ann");
    r.lastName = QStringLiteral("Lee");
    r.emails = {{QStringLiteral("_$!<work>!$_"), QStringLiteral("ann@work.example")}};
    r.phones = {{QStringLiteral("Boat"), QStringLiteral("+1 555 0100")}};
    // Two addresses share one label, and the second has only a city, so the card must cope with
    // repeated labels and absent parts. The line break inside the first street has to be escaped.
    r.addresses = {{QStringLiteral("_$!<home>!$_"),
                    {{QStringLiteral("Street"), QStringLiteral("1 Main St\nFlat 2")},
                     {QStringLiteral("City"), QStringLiteral("Springfield")},
                     {QStringLiteral("CountryCode"), QStringLiteral("us")}}},
                   {QStringLiteral("_$!<home>!$_"), {{QStringLiteral("City"), QStringLiteral("Shelbyville")}}}};
    r.instantMessages = {{QStringLiteral("_$!<home>!$_"),
                          {{QStringLiteral("service"), QStringLiteral("jabber")},
                           {QStringLiteral("username"), QStringLiteral("ann@jab.example")}}}};
    return r;
}

struct GoldenCase {
    const char* name;
    ABPersonRecord record;
};

class VCardGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(VCardGolden, CardMatchesItsGoldenFile)
{
    const GoldenCase& c = GetParam();
    const QString card = VCard::generateVCardStringWithRec(c.record);
    EXPECT_EQ(card.toStdString(), golden(c.name).toStdString());
    EXPECT_FALSE(card.endsWith(QLatin1Char('\n')));
    // The limit of 75 counts UTF-8 bytes, not characters, so a letter outside ASCII uses up more
    // than one.
    for (const QString& line : card.split(QLatin1Char('\n')))
        EXPECT_LE(line.toUtf8().size(), 75) << line.toStdString();
    // Our own reader takes the card back.
    const auto parsed = platform::VCard::parse(card.toUtf8());
    EXPECT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join(' ').toStdString();
    // This has to stop the test on failure, because the next line indexes the first person.
    ASSERT_EQ(parsed.people.size(), 1);
    EXPECT_EQ(parsed.people[0].firstName, c.record.firstName);
}

ABPersonRecord onlyFirst()
{
    ABPersonRecord r;
    r.firstName = QStringLiteral("Solo");
    return r;
}

// Puts a semicolon, backslash, comma and line break into ordinary fields. The birthday is half
// past midnight, so moving it back by an hour would land on 16 May and show up in the card.
ABPersonRecord escapes()
{
    ABPersonRecord r;
    r.firstName = QStringLiteral("Jo;e");
    r.lastName = QStringLiteral("Back\\slash, Jr");
    r.organization = QStringLiteral("A;B");
    r.department = QStringLiteral("Line\nbreak");
    r.birthday = QDateTime(QDate(1980, 5, 17), QTime(0, 30));
    return r;
}

ABPersonRecord photo()
{
    ABPersonRecord r;
    r.firstName = QStringLiteral("Pic");
    QByteArray bytes;
    // The product outgrows a byte and only its low eight bits are kept: i = 37 gives 259, stored
    // as 3. The bytes therefore vary over the whole range, including values that are not text.
    for (int i = 0; i < 120; ++i)
        bytes.append(char(i * 7));
    r.thumbnail = bytes;
    return r;
}

INSTANTIATE_TEST_SUITE_P(Cards, VCardGolden,
                         ::testing::Values(GoldenCase{"only-first-name.vcf", onlyFirst()},
                                           GoldenCase{"items.vcf", items()}, GoldenCase{"escaping.vcf", escapes()},
                                           GoldenCase{"photo.vcf", photo()}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "only-first-name.vcf" is cut at the dot and becomes
                             // "only_first_name".
                             std::string name = info.param.name;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(VCardTest, TheCounterRestartsWithEveryCard)
{
    VCard::generateVCardStringWithRec(items());
    EXPECT_EQ(VCard::itemCounter(), 3);
    // The first card left the counter at 3; a second one must begin at item1 again instead of
    // counting on.
    const QString again = VCard::generateVCardStringWithRec(items());
    EXPECT_TRUE(again.contains(QStringLiteral("item1.TEL:")));
    EXPECT_EQ(VCard::toVcardField(QStringLiteral("fax"), {{QStringLiteral("x"), QStringLiteral("y")}}), QString());
}

TEST(VCardTest, ByRecordIdFromTheBook)
{
    platform::MemoryAddressBook book;
    platform::AddressBookPerson person;
    person.firstName = QStringLiteral("Book");
    person.phones = {{0, QStringLiteral("_$!<mobile>!$_"), QStringLiteral("123"), {}}};
    QString error;
    ASSERT_TRUE(book.save(person, &error));
    // The id is read from the person after the save, so the save has to come first.
    const QString card = VCard::generateVCardStringWithRecID(&book, person.recordId);
    // The line breaks on both sides pin the whole line: a known label becomes a type, without the
    // item prefix that a custom label gets.
    EXPECT_TRUE(card.contains(QStringLiteral("\nTEL;type=CELL:123\n")));
    EXPECT_EQ(VCard::generateVCardStringWithRecID(&book, 999), QString());
    EXPECT_EQ(VCard::generateVCardStringWithRecID(nullptr, person.recordId), QString());
}

TEST(ContactXmlTest, ValuesAreEscapedAndListsNamedByKind)
{
    ABPersonRecord r;
    r.firstName = QStringLiteral("A&B");
    r.note = QStringLiteral("<b>\"hi\"</b>");
    r.phones = {{QStringLiteral("_$!<Home>!$_"), QStringLiteral("1")}};
    r.instantMessages = {{QStringLiteral("x\"y"), {{QStringLiteral("service"), QStringLiteral("jabber")}}}};
    // Empty fields leave no element behind. The label loses its markers but keeps its capital
    // here, while normalizeLabel also lowers the case.
    EXPECT_EQ(r.ToXMLString().toStdString(),
              "<contact><firstName>A&amp;B</firstName><note>&lt;b&gt;&quot;hi&quot;&lt;/b&gt;</note>"
              "<phones><phone type=\"Home\">1</phone></phones>"
              "<smses><sms type=\"x&quot;y\">{ service = jabber }</sms></smses></contact>");
    EXPECT_EQ(ABPersonRecord().ToXMLString(), QStringLiteral("<contact></contact>"));
}

TEST(ContactXmlTest, LabelsBecomeWords)
{
    EXPECT_EQ(ABPersonRecord::normalizeLabel(QStringLiteral("_$!<HomeFAX>!$_")), QStringLiteral("home fax"));
    EXPECT_EQ(ABPersonRecord::normalizeLabel(QStringLiteral("IPHONE")), QStringLiteral("iPhone"));
    EXPECT_EQ(ABPersonRecord::normalizeLabel(QStringLiteral("Boat")), QStringLiteral("Boat"));
}

} // namespace

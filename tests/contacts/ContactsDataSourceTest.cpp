/*
 * Checks how a list of contacts becomes the sections, rows, index and search results of a table.
 * setContactsList() sorts the contacts by their sort name and groups them by its first letter; the
 * rows are then read by section and row number. The same calls serve two tables:
 * kContactsMainTableTag selects the full list and tag 0 the search results, which
 * filterContentForSearchText() fills. Most tests need no store and pass a null one, while the
 * favourites test runs against a real store because deleting a row there also changes the stored
 * group.
 */
#include "StoreFixture.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactV2Group.h"
#include "contacts/ContactsSortedByNameDataSource.h"

using namespace contacts;

namespace {

// Empty arguments are left unset rather than set to an empty text. Each contact gets one call item
// unless the caller passes others.
ContactRef person(const QString& first, const QString& last, const QString& company = QString(),
                  const QStringList& items = {QStringLiteral("gsm:1")})
{
    auto c = ContactV2::create();
    if (!first.isEmpty())
        c->setFirstName(first);
    if (!last.isEmpty())
        c->setLastName(last);
    if (!company.isEmpty())
        c->setCompany(company);
    for (const QString& item : items) {
        auto sub = std::make_shared<ContactV2Subaccount>();
        sub->setCallItem(item);
        c->addSubaccount(sub);
    }
    return c;
}

// Reads the rows one by one as a table would, and gives sort names, which put the last name first:
// Anna Smith appears as "Smith Anna".
QStringList rowsOf(ContactsSortedByNameDataSource& source, int section)
{
    QStringList names;
    for (int r = 0; r < source.numberOfRows(kContactsMainTableTag, section); ++r)
        names << sortName(*source.contactForTableView(kContactsMainTableTag, {section, r}));
    return names;
}

// People may fall into several sections, but only the rows of the named one are compared. In
// CompanyOnly, Bob goes under B and leaves Acme alone under A.
struct SortCase {
    const char* name;
    QList<std::array<const char*, 3>> people; // first, last, company
    const char* section;
    QStringList rows;
};

class SortingTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortingTest, SectionsAndRowsFollowTheSortName)
{
    const SortCase& c = GetParam();
    QList<ContactRef> list;
    for (const auto& p : c.people)
        list << person(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]), QString::fromUtf8(p[2]));
    ContactsSortedByNameDataSource source(nullptr, QStringLiteral("en_US"));
    source.setContactsList(list);
    const qsizetype section = source.sectionsName().indexOf(QString::fromUtf8(c.section));
    // indexOf() gives -1 for a missing section. The test stops here, since that can't be used as a
    // section number, and prints the sections found.
    ASSERT_GE(section, 0) << source.sectionsName().join(',').toStdString();
    EXPECT_EQ(rowsOf(source, int(section)), c.rows);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits only. FirstNameOnly shows that a first name stands in for a missing last name: "Carl"
// sorts before "Cole Cecil".
INSTANTIATE_TEST_SUITE_P(
    Cases, SortingTest,
    ::testing::Values(
        SortCase{"LastNameFirst", {{"Anna", "Smith", ""}}, "S", {"Smith Anna"}},
        SortCase{"SameLastName", {{"Zoe", "Brown", ""}, {"Adam", "Brown", ""}}, "B", {"Brown Adam", "Brown Zoe"}},
        SortCase{"CompanyOnly", {{"", "", "Acme"}, {"Bob", "", ""}}, "A", {"Acme"}},
        SortCase{"FirstNameOnly", {{"Carl", "", ""}, {"Cecil", "Cole", ""}}, "C", {"Carl", "Cole Cecil"}},
        // The locale's order, not the code points': accents and case come after the letters.
        SortCase{"AccentsAndCase",
                 {{"Eve", "", ""}, {"Élise", "", ""}, {"élan", "", ""}, {"Elise", "", ""}, {"edgar", "", ""}},
                 "E",
                 {"edgar", "élan", "Elise", "Élise", "Eve"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContactsDataSourceTest, EachNewListIsPlacedByTheNamesItHoldsNow)
{
    // As the pages of a large address book arrive, the list is set again and again.
    ContactsSortedByNameDataSource source(nullptr, QStringLiteral("en_US"));
    // Kept in a variable because the list shares this object: renaming it below also changes the
    // contact the source already holds.
    const ContactRef renamed = person("Bea", "Moss");
    QList<ContactRef> list{person("Al", "Mint"), renamed};
    source.setContactsList(list);
    ASSERT_EQ(source.sectionsName(), QStringList{"M"});
    EXPECT_EQ(rowsOf(source, 0), QStringList({"Mint Al", "Moss Bea"}));

    // Moves the contact from "Moss Bea" to "Ash Bea", so from M to A. Letters remembered from the
    // first call would leave it under M.
    renamed->setLastName(QStringLiteral("Ash"));
    list << person("Cy", "Mace");
    source.setContactsList(list);
    ASSERT_EQ(source.sectionsName(), QStringList({"A", "M"}));
    EXPECT_EQ(rowsOf(source, 0), QStringList{"Ash Bea"});
    EXPECT_EQ(rowsOf(source, 1), QStringList({"Mace Cy", "Mint Al"}));
}

TEST(ContactsDataSourceTest, EmptyListHasNoSectionButTheFullIndex)
{
    ContactsSortedByNameDataSource source(nullptr, QStringLiteral("en_US"));
    source.setContactsList({});
    EXPECT_EQ(source.numberOfSections(kContactsMainTableTag), 0);
    const QStringList index = source.sectionIndexTitles(kContactsMainTableTag);
    EXPECT_EQ(index.first(), ContactsSortedByNameDataSource::searchSymbol);
    EXPECT_TRUE(index.contains(QStringLiteral("A")) && index.contains(QStringLiteral("Z")));
    // Two different negative answers: -1 for the search symbol, and -2 for a letter that has no
    // section.
    EXPECT_EQ(source.sectionForSectionIndexTitle(ContactsSortedByNameDataSource::searchSymbol), -1);
    EXPECT_EQ(source.sectionForSectionIndexTitle(QStringLiteral("Q")), -2);
}

TEST(ContactsDataSourceTest, ANamelessContactHasASectionOfItsOwnLetter)
{
    ContactsSortedByNameDataSource source(nullptr, QStringLiteral("en_US"));
    // The nameless contact has an empty first letter and doesn't join A, so with Al there are two
    // sections.
    source.setContactsList({person({}, {}), person(QStringLiteral("Al"), {})});
    EXPECT_EQ(source.numberOfSections(kContactsMainTableTag), 2);
    EXPECT_EQ(sortNameFirstLetter(*person({}, {})), QString());
}

TEST(ContactsDataSourceTest, SearchMatchesNamesAndWholeCallItemsIgnoringCase)
{
    ContactsSortedByNameDataSource source(nullptr, QStringLiteral("en_US"));
    auto sip = person(QStringLiteral("Ann"), QStringLiteral("Lee"), {}, {QStringLiteral("sip:ann@x.org")});
    auto gsm = person(QStringLiteral("Bob"), QStringLiteral("Ray"), {}, {QStringLiteral("gsm:555")});
    // The matching item comes second, so looking only at the first call item would miss this
    // contact.
    auto both = person(QStringLiteral("Cy"), QStringLiteral("Moe"), {},
                       {QStringLiteral("gsm:1"), QStringLiteral("sip:cy@x.org")});
    source.setContactsList({sip, gsm, both});
    // The scheme is part of the searched text and case is ignored, so "SIP:" finds Ann and Cy but
    // not Bob, who has only gsm:555.
    source.filterContentForSearchText(QStringLiteral("SIP:"), {});
    ASSERT_EQ(source.filteredContactsList().size(), 2);
    // Results aren't split by letter: Lee and Moe share one section.
    EXPECT_EQ(source.numberOfSections(0), 1);
    source.filterContentForSearchText(QStringLiteral("bob"), {});
    ASSERT_EQ(source.filteredContactsList().size(), 1);
    EXPECT_EQ(source.contactForTableView(0, {0, 0}), gsm);
    // An empty search text matches nobody rather than everybody, and no section remains.
    source.filterContentForSearchText(QString(), {});
    EXPECT_TRUE(source.filteredContactsList().isEmpty());
    EXPECT_EQ(source.numberOfSections(0), 0);
}

struct FavouritesTest : contacts_tests::StoreFixture {
    void SetUp() override
    {
        // Has to be set before start(), which each test calls itself.
        cfg.ctxStorageClasses = {QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactsV2BasicMerger")};
    }
};

TEST_F(FavouritesTest, RemovingTheLastFavouriteOfASectionRemovesTheSection)
{
    start();
    auto ann = person(QStringLiteral("Ann"), QStringLiteral("Able"));
    auto bob = person(QStringLiteral("Bob"), QStringLiteral("Baker"));
    auto cid = person(QStringLiteral("Cid"), QStringLiteral("Cole"));
    // Stored before they become favourites: the group knows its members by uid, and a new contact
    // has none until it is stored.
    for (const auto& c : {ann, bob, cid})
        ASSERT_TRUE(store->store(c));
    const GroupRef favourites = store->favorites();
    ASSERT_TRUE(favourites);
    for (const auto& c : {ann, bob, cid})
        favourites->addObject(c);
    store->storeGroup(favourites);

    ContactsSortedByNameDataSource source(store, QStringLiteral("en_US"));
    source.canEditFavorite = true;
    source.innerEditFavorite = true;
    source.setContactsList({ann, bob, cid});
    ASSERT_EQ(source.sectionsName(), (QStringList{"A", "B", "C"}));
    // Section 1, row 0 is Bob, the only row under B, so the section goes with him.
    const auto removal = source.commitDelete({1, 0});
    EXPECT_TRUE(removal.sectionRemoved);
    EXPECT_EQ(source.sectionsName(), (QStringList{"A", "C"}));
    EXPECT_EQ(source.titleForHeaderInSection(kContactsMainTableTag, 1), QStringLiteral("C"));
    // Cid has moved up from section 2 to section 1. A table still using the old numbers would ask
    // for a section that no longer exists.
    EXPECT_EQ(source.contactForTableView(kContactsMainTableTag, {1, 0}), cid);
    // Asks the store again, so this covers the group itself and not just the rows shown.
    EXPECT_FALSE(store->favorites()->contains(bob->uid()));
    EXPECT_TRUE(store->favorites()->contains(ann->uid()));
    EXPECT_EQ(source.indexPathsForContact(bob).size(), 0);
}

} // namespace

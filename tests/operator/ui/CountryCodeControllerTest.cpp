/*
 * Drives the country picker with a list of five countries, finding rows by dial prefix or ISO code
 * and tapping them through didSelectRow. A tap writes to the user defaults, in the form the mask
 * asks for, and tells the delegate. In the other direction, a stored value, a given code or the
 * sign-up country decides which row is marked and scrolled to. The user defaults are shared by the
 * whole process, so the fixture clears the keys involved before each test.
 */
#include "operator/ui/CountryCodeController.h"
#include "OperatorUiSupport.h"
#include "core/Utils.h"
#include "platform/UserDefaults.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

using operator_ui::CountryCodeController;
using namespace operator_ui_test;

namespace {

// Each entry holds a name, a dial code and an ISO code. Åland sorts under A only if its diacritic
// is ignored, Xanadu begins with a letter that has no section, and Poland and Portugal share one.
const QStringList Countries{QStringLiteral("Germany (+49) [DE]"), QStringLiteral("Poland (+48) [PL]"),
                            QStringLiteral("Åland Islands (+358) [AX]"), QStringLiteral("Xanadu (+999) [XQ]"),
                            QStringLiteral("Portugal (+351) [PT]")};

// Records each dismissal as one string, so comparing the list checks the values and the number of
// calls together.
struct Told : operator_ui::CountryCodeControllerDelegate {
    QStringList calls;
    void countryCodeControllerDismissed(const QString& dial, const QString& iso, const QString& text) override
    {
        calls << dial + QLatin1Char('|') + iso + QLatin1Char('|') + text;
    }
};

class CountryPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& defaults = platform::UserDefaults::standard();
        // The tests store under the path picker.country, so removing picker clears that nested
        // value as well.
        for (const char* key : {"countryCode", "countryISOCode", "internationalDialingCountryCode",
                                "internationalDialingCountry", "picker"})
            defaults.removeObject(QString::fromLatin1(key));
    }
    // As a member it is in place before SetUp and outlasts the pickers made in the test bodies.
    CountryListFile list{Countries};
};

TEST_F(CountryPickerTest, EveryEntryHasASectionDiacriticsAndOthersIncluded)
{
    CountryCodeController picker;
    EXPECT_EQ(picker.numberOfSections(), 26);
    EXPECT_EQ(CountryCodeController::SectionTitles.first(), QStringLiteral("A"));
    EXPECT_FALSE(CountryCodeController::SectionTitles.contains(QStringLiteral("X")));
    const int a = int(CountryCodeController::SectionTitles.indexOf(QStringLiteral("A")));
    const int p = int(CountryCodeController::SectionTitles.indexOf(QStringLiteral("P")));
    ASSERT_EQ(picker.numberOfRowsInSection(a), 1);
    EXPECT_EQ(picker.rowAt(a, 0).text, QStringLiteral("Åland Islands (+358)"));
    // The last section, index 25, takes names whose first letter is not among the titles. Without
    // it Xanadu would have no row and could not be chosen.
    EXPECT_EQ(picker.numberOfRowsInSection(25), 1);
    // The ISO code comes back in lower case, XQ as xq, while the dial code keeps its plus sign and
    // the text loses the ISO part.
    EXPECT_EQ(picker.rowAt(25, 0).isoCode, QStringLiteral("xq"));
    ASSERT_EQ(picker.numberOfRowsInSection(p), 2);
    EXPECT_EQ(picker.rowAt(p, 0).dialCode, QStringLiteral("+48"));
    EXPECT_EQ(picker.rowAt(p, 1).text, QStringLiteral("Portugal (+351)"));
}

TEST_F(CountryPickerTest, ATapWritesTheValueInTheMasksForm)
{
    struct Case {
        const char* mask;
        const char* written;
    };
    // The first three masks give the dial code without plus, the dial code with plus, and the ISO
    // code. An unknown or empty mask falls back to the form with plus.
    const Case cases[] = {{"$CP$", "48"}, {"$CP+$", "+48"}, {"$CC$", "pl"}, {"%@ [%@]", "+48"}, {"", "+48"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::unique_ptr<CountryCodeController> picker(
            CountryCodeController::withUserDefaultKey(QStringLiteral("picker.country"), QString::fromLatin1(c.mask)));
        Told told;
        picker->setDelegate(&told);
        const auto path = picker->indexPathForCountryPrefix(QStringLiteral("+48"));
        // A negative section means that no row was found, so this must hold before the path is
        // passed to didSelectRow.
        ASSERT_GE(path.first, 0);
        picker->didSelectRow(path.first, path.second);
        EXPECT_EQ(core::Utils::objectFromUserDefaultsForPath(QStringLiteral("picker.country")).toString(),
                  QString::fromLatin1(c.written));
        // The mask shapes only the stored value; the delegate gets the same three texts in every
        // case.
        EXPECT_EQ(told.calls, QStringList{QStringLiteral("+48|pl|Poland (+48)")});
        EXPECT_TRUE(picker->isMarked(path.first, path.second));
    }
}

TEST_F(CountryPickerTest, AStoredPlainDialCodeMarksAndCentresItsRow)
{
    // Stored as a number and without a plus, the value must still match the entry written as +48.
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("picker.country"), 48);
    std::unique_ptr<CountryCodeController> picker(
        CountryCodeController::withUserDefaultKey(QStringLiteral("picker.country"), QStringLiteral("$CP$")));
    picker->resize(320, 200);
    picker->show();
    const auto poland = picker->indexPathForCountryPrefix(QStringLiteral("48"));
    EXPECT_EQ(picker->scrolledTo(), poland);
    EXPECT_TRUE(picker->isMarked(poland.first, poland.second));
    // Counting over all sections shows that no second row is marked beside Poland.
    int marked = 0;
    for (int s = 0; s < picker->numberOfSections(); ++s)
        for (int r = 0; r < picker->numberOfRowsInSection(s); ++r)
            marked += picker->isMarked(s, r) ? 1 : 0;
    EXPECT_EQ(marked, 1);
}

TEST_F(CountryPickerTest, WithoutKeyTheSignupCountryOrTheGivenCodeIsMarked)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("countryCode"), QStringLiteral("+49"));
    defaults.setObject(QStringLiteral("countryISOCode"), QStringLiteral("de"));
    CountryCodeController plain;
    const auto germany = plain.indexPathForCountryCode(QStringLiteral("DE"));
    EXPECT_TRUE(plain.isMarked(germany.first, germany.second));
    // The defaults still name Germany here, so a code given by the caller has to win over them.
    // ISO codes match in either case.
    std::unique_ptr<CountryCodeController> coded(
        CountryCodeController::withCountryCode(QStringLiteral("PT"), QString()));
    const auto portugal = coded->indexPathForCountryCode(QStringLiteral("pt"));
    EXPECT_TRUE(coded->isMarked(portugal.first, portugal.second));
    EXPECT_FALSE(coded->isMarked(germany.first, germany.second));
    // A value that names no row marks nothing and scrolls nowhere.
    std::unique_ptr<CountryCodeController> none(
        CountryCodeController::withCountryCode(QStringLiteral("+7"), QStringLiteral("$CP+$")));
    none->show();
    EXPECT_EQ(none->scrolledTo(), std::make_pair(-1, -1));
}

TEST_F(CountryPickerTest, TheLeftButtonsActionRunsBeforeTheDelegateIsTold)
{
    CountryCodeController picker;
    QStringList order;
    // Both callbacks append to the same list, which makes their order visible: the left button's
    // action comes first, so the delegate may count on its effects.
    struct Ordered : operator_ui::CountryCodeControllerDelegate {
        QStringList* order;
        void countryCodeControllerDismissed(const QString&, const QString&, const QString&) override
        {
            *order << QStringLiteral("delegate");
        }
    } delegate;
    delegate.order = &order;
    picker.setDelegate(&delegate);
    picker.setLeftBarAction([&] { order << QStringLiteral("left"); });
    const auto path = picker.indexPathForCountryCode(QStringLiteral("de"));
    picker.didSelectRow(path.first, path.second);
    EXPECT_EQ(order, (QStringList{QStringLiteral("left"), QStringLiteral("delegate")}));
}

TEST_F(CountryPickerTest, TheClassOperationStoresTheInternationalCountryAndReloadsItsScreen)
{
    ReloadableScreen screen;
    // The picker deletes itself after the choice, so the test watches it through a QPointer and
    // does not own it.
    QPointer<CountryCodeController> picker = CountryCodeController::selectInternationalCountry(&screen);
    ASSERT_TRUE(picker);
    const auto path = picker->indexPathForCountryPrefix(QStringLiteral("+48"));
    picker->didSelectRow(path.first, path.second);
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.string(QStringLiteral("internationalDialingCountryCode")), QStringLiteral("48"));
    EXPECT_EQ(defaults.string(QStringLiteral("internationalDialingCountry")), QStringLiteral("Poland (+48)"));
    EXPECT_EQ(screen.reloads, 1);
    // The deletion is not immediate; the wait lets the event loop run until the picker is gone.
    EXPECT_TRUE(waitFor([&] { return picker.isNull(); }));
}

} // namespace

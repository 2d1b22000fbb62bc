/*
 * Tests a settings cell: which input its field accepts, what it reports when editing ends or a
 * boolean is toggled, and how it draws booleans, keyboards and countries. Most tests set a cell up
 * with a FakeItem and a RecordingDelegate, then act on the field or button and read the recorded
 * reports. The others load a settings file or open the account screen, where typed text passes the
 * same filter and reaches the account's values through the Accept button. Colours and images are
 * checked only as far as a user could tell them apart.
 */
#include "SettingsUiFixture.h"

#include "core/Transform.h"
#include "settings/Keys.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace settings;
using namespace settings_ui;

namespace {

// A row descriptor whose parts the test sets directly.
class FakeItem : public SettingsScreenItemInfo {
public:
    QString keyName() const override { return key; }
    bool isVisible() const override { return true; }
    bool isEnabled() const override { return enabled; }
    int type() const override { return itemType; }
    QString title() const override { return titleText; }
    QString placeholder() const override { return placeholderText; }
    QVariant keyboardType() const override { return keyboard; }
    QVariant value() const override { return current; }
    // Writes to the same field that value() reads, so a value set by a cell is there at the next
    // read.
    void setValue(const QVariant& v) override { current = v; }
    int valueType() const override { return kind; }
    QString parent() const override { return {}; }
    QString selector() const override { return {}; }
    QString hint() const override { return {}; }
    QString description() const override { return key; }

    // The default key is the one the report tests look for in the delegate.
    QString key = "k";
    bool enabled = true;
    int itemType = ssiitEditableValue;
    QString titleText = "Title";
    QString placeholderText;
    // Left invalid, it means that the setting names no keyboard of its own and the value type
    // decides.
    QVariant keyboard;
    QVariant current;
    int kind = vviTextual;
};

// Keeps the reports in the order they arrive, so tests can check their number as well as their
// content.
class RecordingDelegate : public SettingsCellDelegate {
public:
    void valueChanged(const QVariant& value, const QString& key, bool reload) override
    {
        reports << std::make_tuple(value, key, reload);
    }
    QList<std::tuple<QVariant, QString, bool>> reports;
};

// The row is editable and enabled unless the caller says otherwise; without a value, current stays
// an invalid QVariant.
std::shared_ptr<FakeItem> item(int kind, const QVariant& value = {}, int type = ssiitEditableValue)
{
    auto fake = std::make_shared<FakeItem>();
    fake->kind = kind;
    fake->current = value;
    fake->itemType = type;
    return fake;
}

// How many pixels of a picture stand out from its commonest colour: text drawn in a colour of
// its own, not white on white.
int inkOf(const QImage& picture)
{
    // The background is found by counting, not assumed, so the measure works for light and dark
    // styles alike.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    // The strict comparison keeps the first of equally common colours, and QHash order makes that
    // choice arbitrary; a picture needs one clearly dominant colour. An empty picture leaves the
    // counts empty and ends with 0.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int ink = 0;
    // Only a grey difference above 80 counts. Black on white differs by 255 and is counted, while
    // a pale edge pixel of grey 200 on white differs by 55 and is not. Colours of different hue
    // but similar grey do not count either.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - qGray(background)) > 80 ? 1 : 0;
    return ink;
}

} // namespace

// Cells get a plain pointer to the delegate. They are locals of the test bodies, so they are gone
// before this member is destroyed.
class SettingsCellTest : public SettingsUiTest {
protected:
    std::unique_ptr<SettingsCell> cellFor(const std::shared_ptr<FakeItem>& fake)
    {
        auto cell = std::make_unique<SettingsCell>("RightSettingsCell");
        cell->resize(320, 52);
        cell->setItemInfo(fake, &delegate);
        return cell;
    }
    RecordingDelegate delegate;
};

// The verdict depends on the text that would result, not just on the new characters: "." is
// refused after "1.5" because a second point would follow, though ".5" is fine in an empty field.
// An empty replacement, which is a deletion, is accepted even by the phone filter.
TEST_F(SettingsCellTest, InputIsFilteredByValueType)
{
    struct Case {
        int kind;
        const char* before;
        const char* replacement;
        bool accepted;
    };
    const Case cases[] = {
        {vviPhoneNo, "", "+49#", true},    {vviPhoneNo, "", "*21", true},       {vviPhoneNo, "1", "a", false},
        {vviPhoneNo, "", "12 3", false},   {vviDigits, "", "0123456789", true}, {vviDigits, "", "+", false},
        {vviDigits, "1", "x", false},      {vviNumber, "", "-12", true},        {vviNumber, "", "12.5", true},
        {vviNumber, "", "a1", false},      {vviNumber, "", ".5", true},         {vviNumber, "1.5", ".", false},
        {vviNumber, "1.5", "1.2", false},  {vviNumber, "", "1.2.3", false},     {vviTextual, "", "any text!", true},
        {vviPassword, "", "s3cr#t", true}, {vviPhoneNo, "12", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.replacement);
        auto cell = cellFor(item(c.kind, QString(c.before)));
        // Position at the end and length 0 describe an insertion behind the existing text, with
        // nothing replaced.
        EXPECT_EQ(cell->shouldChangeCharacters(int(strlen(c.before)), 0, c.replacement), c.accepted);
    }
}

// Here the keys arrive one at a time, so a refused key is dropped and the rest go on: "1x2.5.1"
// loses the x and the second point and leaves 12.51. The same text inserted in one piece would be
// refused as a whole.
TEST_F(SettingsCellTest, TypedKeysReachTheFieldOnlyWhenAccepted)
{
    struct Case {
        int kind;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {vviPhoneNo, "+49a#1", "+49#1"},
        {vviDigits, "12+3a4", "1234"},
        {vviNumber, "1x2.5.1", "12.51"},
        {vviTextual, "a b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto cell = cellFor(item(c.kind, QString()));
        QTest::keyClicks(cell->valueTextField(), c.typed);
        EXPECT_EQ(cell->valueTextField()->text(), c.shown);
    }
}

TEST_F(SettingsCellTest, ANewlineEndsEditingAndAddsNothing)
{
    auto cell = cellFor(item(vviTextual, QString("abc")));
    // The false return keeps the newline out of the text; the field must still read abc
    // afterwards.
    EXPECT_FALSE(cell->shouldChangeCharacters(3, 0, "\n"));
    EXPECT_EQ(cell->valueTextField()->text(), "abc");
}

// Numbers are reported as doubles, with a comma read as the decimal point, so "1,5" gives 1.5. A
// lone "-" holds no number and is reported as an empty string instead of 0. Digits and phone
// numbers stay text, which preserves the leading zeros of 007.
TEST_F(SettingsCellTest, EndOfEditingReportsTheValueByType)
{
    struct Case {
        int kind;
        const char* text;
        QVariant reported;
    };
    const Case cases[] = {
        {vviNumber, "42", QVariant(42.0)},
        {vviNumber, "1,5", QVariant(1.5)},
        {vviNumber, "-", QVariant(QString())},
        {vviTextual, "alice", QVariant(QString("alice"))},
        {vviPhoneNo, "+49", QVariant(QString("+49"))},
        {vviDigits, "007", QVariant(QString("007"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The delegate is shared by the whole test, so the reports of the case before must go or
        // the count of one would fail.
        delegate.reports.clear();
        auto cell = cellFor(item(c.kind, QString()));
        cell->textFieldDidBeginEditing();
        QTest::keyClicks(cell->valueTextField(), c.text);
        cell->textFieldDidEndEditing();
        // Stops the test before the lines below index an empty list.
        ASSERT_EQ(delegate.reports.size(), 1);
        EXPECT_EQ(std::get<0>(delegate.reports[0]), c.reported);
        EXPECT_EQ(std::get<1>(delegate.reports[0]), "k");
        EXPECT_FALSE(std::get<2>(delegate.reports[0]));
    }
}

// A keyboard named by the setting wins over the one of its type, as with the text row that asks
// for 3 instead of 0. A password uses the same keyboard as plain text and differs only in its
// hidden echo.
TEST_F(SettingsCellTest, KeyboardFollowsTheValueTypeUnlessTheSettingNamesOne)
{
    struct Case {
        int kind;
        QVariant own;
        int keyboard;
        bool secure;
    };
    const Case cases[] = {
        {vviTextual, {}, 0, false}, {vviNumber, {}, 5, false},  {vviPassword, {}, 0, true},
        {vviDigits, {}, 4, false},  {vviPhoneNo, {}, 5, false}, {vviTextual, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto fake = item(c.kind, QString("1"));
        fake->keyboard = c.own;
        auto cell = cellFor(fake);
        EXPECT_EQ(cell->keyboardType(), c.keyboard);
        EXPECT_EQ(cell->valueTextField()->echoMode() == QLineEdit::Password, c.secure);
    }
}

// The button is clickable only if the row is both editable and enabled. A disabled editable row
// shows off even when its value is true, while a read-only row shows its real value whether
// enabled or not.
TEST_F(SettingsCellTest, BooleansShowTheirStateAndEnabledness)
{
    struct Case {
        const char* name;
        int type;
        bool value;
        bool enabled;
        const char* image;
        bool clickable;
    };
    const Case cases[] = {
        {"editable on", ssiitEditableValue, true, true, "accept_icon", true},
        {"editable off", ssiitEditableValue, false, true, "circle_icon", true},
        {"disabled on shows off", ssiitEditableValue, true, false, "circle_icon", false},
        {"read-only on", ssiitNoneditableValue, true, true, "accept_icon", false},
        {"read-only disabled on", ssiitNoneditableValue, true, false, "accept_icon", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = item(vviBool, c.value, c.type);
        fake->enabled = c.enabled;
        auto cell = cellFor(fake);
        EXPECT_EQ(cell->actionButtonImageName(), c.image);
        EXPECT_EQ(cell->actionButton()->isEnabled(), c.clickable);
    }
}

// Unlike the end of text editing, which reports reload as false, a toggle asks for a reload, since
// other rows may depend on the boolean. The second click must start from the new state and report
// false.
TEST_F(SettingsCellTest, ToggleReportsTheNewBooleanAndAsksForAReload)
{
    auto cell = cellFor(item(vviBool, false));
    cell->actionButton()->click();
    ASSERT_EQ(delegate.reports.size(), 1);
    EXPECT_EQ(std::get<0>(delegate.reports[0]), QVariant(true));
    EXPECT_TRUE(std::get<2>(delegate.reports[0]));
    EXPECT_EQ(cell->actionButtonImageName(), "accept_icon");
    cell->actionButton()->click();
    EXPECT_EQ(std::get<0>(delegate.reports[1]), QVariant(false));
}

TEST_F(SettingsCellTest, ADisabledBooleanOfAFileIsShownOff)
{
    useFixture("rows.xml");
    SettingsScreen* screen = showRoot();
    SettingsScreen* kinds = open(screen, "kinds");
    ASSERT_TRUE(kinds);
    // The stored value is true, so the off image checked below comes from the row being disabled
    // and not from the setting.
    EXPECT_EQ(SettingsWrapper::valueForKey("locked"), QVariant(true));
    SettingsCell* editable = kinds->cellAt(0);
    SettingsCell* shown = kinds->cellAt(1);
    EXPECT_EQ(editable->actionButtonImageName(), "circle_icon");
    EXPECT_FALSE(editable->actionButton()->isEnabled());
    EXPECT_EQ(shown->actionButtonImageName(), "accept_icon");
    // The blank label takes no height.
    const auto rows = kinds->orderedVisibleItems();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i]->type() == ssiitTextLabel) {
            EXPECT_EQ(kinds->rowHeight(i), 0);
        }
    }
    // The phone row of the file filters its input.
    SettingsCell* phone = kinds->cellAt(2);
    // The x is dropped by the filter, which leaves +12; this shows that the value type read from
    // the file reaches the cell.
    QTest::keyClicks(phone->valueTextField(), "+1x2");
    EXPECT_EQ(phone->valueTextField()->text(), "+12");
}

TEST_F(SettingsCellTest, TheNumberRowOfTheAccountScreenFiltersAndStoresItsValue)
{
    // The local name hides the fixture's member account, hence this->account further down for the
    // stored values.
    SettingsScreen* account = openAccountScreen();
    QLineEdit* port = fieldNamed(account, "Port");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->text(), "5060");
    QTest::mouseClick(port, Qt::LeftButton);
    // Clicking puts the cursor somewhere in the text, so it is moved to the end without selecting;
    // the accepted 1 then turns 5060 into 50601.
    port->end(false);
    QTest::keyClicks(port, "1a");
    EXPECT_EQ(port->text(), "50601");
    // Accept is clicked while the field is still being edited, so the pending text has to be taken
    // over before the account is saved. The port arrives as a double.
    SettingsTopBar::secondRightButton()->click();
    EXPECT_EQ(this->account->values.value("port"), QVariant(50601.0));
    EXPECT_EQ(account->accountSaveState(), SettingsScreen::Accepted);
}

// What a user types into the account screen is what it shows and what it stores, also for a
// field that held a value and for keys typed while the field keeps the focus up to Accept.
TEST_F(SettingsCellTest, WhatIsTypedIsShownAndStored)
{
    struct Case {
        const char* field;
        const char* key;
        const char* typed;
        // Passed on to typeInto for fields that already hold a value: the port must end as 5070,
        // not as 5070 added to the old number.
        bool replace;
        QVariant stored;
        const char* shown;
    };
    const Case cases[] = {
        {"Server", "server", "127.0.0.1", false, QString("127.0.0.1"), "127.0.0.1"},
        {"User name", "username", "alice", false, QString("alice"), "alice"},
        {"Password", "password", "s3cr#t pw", false, QString("s3cr#t pw"), "s3cr#t pw"},
        {"Authentication name", "authname", "alice-auth", false, QString("alice-auth"), "alice-auth"},
        {"Port", "port", "5070", true, QVariant(5070.0), "5070"},
        {"Registration expiry (s)", "expiryTime", "60", true, QVariant(60.0), "60"},
    };
    showRoot();
    // Key and focus events need an active window, so the test waits for it before typing.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    SettingsScreen* screen = openAccountScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit* field = fieldNamed(screen, c.field);
        ASSERT_TRUE(field);
        typeInto(field, c.typed, c.replace);
        EXPECT_EQ(field->text(), c.shown);
        // A line edit scrolls to keep its cursor visible; at position 0 the picture shows the
        // start of the text.
        field->setCursorPosition(0);
        // Drawn over what lies behind the field, the text stands out.
        EXPECT_GT(inkOf(screen->grab(QRect(field->mapTo(screen, QPoint(0, 0)), field->size())).toImage()), 40);
    }
    // One Accept covers the whole form. The last field still has the focus at this point, so its
    // text must be stored along with the earlier ones.
    SettingsTopBar::secondRightButton()->click();
    EXPECT_EQ(screen->accountSaveState(), SettingsScreen::Accepted);
    for (const Case& c : cases)
        EXPECT_EQ(account->values.value(c.key), c.stored) << c.field;
}

TEST_F(SettingsCellTest, ACountryRowWithoutValueShowsNoCountry)
{
    auto fake = item(vviCountry, QString());
    auto cell = std::make_unique<SettingsCell>("CountrySettingsCell");
    cell->resize(320, 60);
    cell->setItemInfo(fake, &delegate);
    EXPECT_EQ(cell->titleLabel()->text(), SettingsWrapper::localized("No country"));
    EXPECT_EQ(cell->choosenValueLabel()->text(), "");

    // Stands in for the lookup from a stored code to a country. The title is taken from cn, and
    // the value label joins co and cc into "DE (49)"; other codes yield an invalid result.
    core::Transform::registerTransformBlock(
        [](const QVariant& value, const QVariant&) -> QVariant {
            if (value.toString() != "de")
                return {};
            return QVariantMap{{"cn", "Germany"}, {"co", "DE"}, {"cc", "49"}};
        },
        settings::kCommonCntryTrRev);
    fake->current = QString("de");
    // Assigning to the fake tells the cell nothing, so the item is set again to make it read the
    // new value.
    cell->setItemInfo(fake, &delegate);
    EXPECT_EQ(cell->titleLabel()->text(), "Germany");
    EXPECT_EQ(cell->choosenValueLabel()->text(), "DE (49)");
    // The registration is global and would otherwise stay in place for later tests.
    core::Transform::unregisterTransformerForPurpouse(settings::kCommonCntryTrRev);
}

/*
 * Checks the screen descriptors that SettingsWrapper::screenForName builds from an imported
 * settings tree: their rows, order, nested paths and choice lists. SetUp loads screens.xml, so
 * expected titles, keys and values refer to that fixture, while the last test writes a small "_S"
 * tree of its own. Several tests change a setting after fetching a screen, which separates what a
 * descriptor reads at each call from what it fixed when it was built. TestSource supplies choice
 * rows and is reached either through a value registered in Askable or through a factory in
 * SettingsClassRegistry.
 */
#include "SettingsFixture.h"

#include "core/ProgrammingError.h"
#include "settings/SettingsChooseSource.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/SettingsScreenInfo.h"
#include "settings/SettingsScreenInfoOrderedImpl.h"
#include "settings/SettingsScreenItemInfo.h"
#include "support/QtPrinters.h"

using namespace settings;

namespace {
// Derives from QObject as well because the class registry's factory below has to hand back a
// QObject pointer.
class TestSource : public QObject, public SettingsChooseSource {
public:
    QVariantList items() const override { return choices; }
    void refresh() override { ++refreshes; }
    SettingsChooseSourceDelegate* delegate() const override { return listener; }
    void setDelegate(SettingsChooseSourceDelegate* d) override { listener = d; }

    // Each "$_t" here comes out as a row title, which is how the tests recognise rows that came
    // from the source.
    QVariantList choices{QVariantMap{{"$_tp", "i"}, {"$_t", "src1"}, {"$_i", "s1"}},
                         QVariantMap{{"$_tp", "i"}, {"$_t", "src2"}, {"$_i", "s2"}}};
    int refreshes = 0;
    SettingsChooseSourceDelegate* listener = nullptr;
};

// Rows without a title stay in the list as empty strings, so its length equals the number of rows.
QStringList titles(const SettingsScreenInfo& screen)
{
    QStringList list;
    for (const auto& item : screen.items())
        list << item->title();
    return list;
}
} // namespace

class SettingsScreenInfoTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // A fatal failure here makes googletest skip the test body, so no test runs on an empty
        // tree.
        ASSERT_TRUE(importFixture("screens.xml"));
    }
};

TEST_F(SettingsScreenInfoTest, ScreenAndItemDescriptors)
{
    const auto screen = SettingsWrapper::screenForName("settings");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->name(), "settings");
    EXPECT_EQ(screen->title(), "settings_title");
    EXPECT_EQ(screen->buildPath(), "_S.settings");
    EXPECT_EQ(screen->topBarMode(), 3);
    EXPECT_FALSE(screen->isOrdered());
    // Visibility follows the showHints setting, as the description below spells out; it turns true
    // once that setting is written further down. With no condition named, isEnabled is simply 1.
    EXPECT_FALSE(screen->isVisible());
    EXPECT_TRUE(screen->isEnabled());
    EXPECT_FALSE(screen->source());
    EXPECT_EQ(screen->description(),
              "[SettingsScreenInfoImpl title:'settings_title' buildPath:'_S.settings' "
              "isEnabled:(1) isVisible:showHints(0) isOrdered:NO name:'settings']");

    const auto items = screen->items();
    // Must be fatal, since rows are indexed up to items[10] below. The table describes only the
    // first eight.
    ASSERT_EQ(items.size(), 11);
    const struct {
        int type;
        const char* keyName;
        const char* title;
        const char* hint;
        int valueType;
        QVariant value;
    } expected[] = {
        {ssiitEditableValue, "server", "server_title", "", vviTextual, "127.0.0.1"},
        {ssiitNoneditableValue, "port", "port_title", "port_hint", vviNumber, 5060.0},
        {ssiitTextLabel, "", "label_title", "", 0, {}},
        {ssiitButton, "", "button_title", "", 0, {}},
        {ssiitLink, "balance.url", "balance_url_title", "", 0, "http://127.0.0.1/b"},
        {ssiitChoose, "_S.settings.balance!type", "balance_type_title", "balance_hint", 0, "2"},
        {ssiitScreenProxy, "_S.settings.media", "media_title", "", 0, {}},
        {ssiitScreenProxy, "_S.settings.rows", "", "", 0, {}},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(items[i]->type(), e.type);
        EXPECT_EQ(items[i]->keyName(), e.keyName);
        EXPECT_EQ(items[i]->title(), e.title);
        EXPECT_EQ(items[i]->hint(), e.hint);
        EXPECT_EQ(items[i]->valueType(), e.valueType);
        // Values of proxy rows are not compared, so the {} in their table lines is just filler.
        if (e.type != ssiitScreenProxy) {
            EXPECT_EQ(items[i]->value(), e.value);
        }
    }
    EXPECT_EQ(items[0]->placeholder(), "server_ph");
    EXPECT_EQ(items[0]->keyboardType(), QVariant(3));
    // What parent() holds depends on the kind of row: "?resetter" for the button, "1" for the
    // link, and "AccountsScreen" for row 10.
    EXPECT_EQ(items[3]->parent(), "?resetter");
    EXPECT_EQ(items[3]->selector(), "reset");
    EXPECT_EQ(items[4]->parent(), "1");
    EXPECT_EQ(items[10]->parent(), "AccountsScreen");
    // Rows with an empty key have no place in the order: of 11 rows, the label and the button drop
    // out, leaving nine names.
    EXPECT_EQ(
        screen->order(),
        QStringList({"server", "port", "balance.url", "_S.settings.balance!type", "_S.settings.media",
                     "_S.settings.rows", "_S.settings.unordered", "_S.settings.noOrderSetting", "_S.settings.custom"}));

    // conditions are read at each call; the hint condition at build time
    EXPECT_FALSE(items[5]->isEnabled());
    // The value comes first and the key second. Both screen and items were fetched before this
    // write.
    SettingsWrapper::setValue(true, "showHints");
    EXPECT_TRUE(items[5]->isEnabled());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(items[0]->hint(), "");
    EXPECT_EQ(SettingsWrapper::screenForName("settings")->items()[0]->hint(), "server_hint");
}

TEST_F(SettingsScreenInfoTest, ItemValuesReadAndWriteThroughTheFacade)
{
    const auto items = SettingsWrapper::screenForName("settings")->items();
    // The row's own key is the path "_S.settings.balance!type", yet the write lands in the setting
    // "balance.type".
    items[5]->setValue(QString("1"));
    EXPECT_EQ(SettingsWrapper::valueForKey("balance.type"), QVariant("1"));
    EXPECT_EQ(items[5]->value(), QVariant("1"));
    items[0]->setValue(QString("10.0.0.1"));
    EXPECT_EQ(stored("server"), QVariant("10.0.0.1"));
}

TEST_F(SettingsScreenInfoTest, PathsLeadToSubScreensAndChoices)
{
    const auto media = SettingsWrapper::screenForName("_S.settings.media");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->name(), "media");
    EXPECT_EQ(media->buildPath(), "_S.settings.media");
    EXPECT_EQ(media->items().value(0)->keyName(), "port");

    // The "!" stands for the dot inside the setting name "balance.type", so the name remains one
    // step of the path instead of becoming two.
    const auto choice = SettingsWrapper::screenForName("_S.settings.balance!type");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->title(), "balance_type_title");
    EXPECT_EQ(titles(*choice), QStringList({"prepaid", "postpaid"}));
    EXPECT_EQ(choice->items()[1]->type(), ssiitChooseItem);
    EXPECT_EQ(choice->items()[1]->value(), QVariant("2"));
    EXPECT_TRUE(choice->order().isEmpty());

    // A path that finds nothing gives null. One that ends on, or passes through, something other
    // than a screen or choice dictionary throws: "$_i" holds the row list and "$_n" the name
    // string.
    EXPECT_FALSE(SettingsWrapper::screenForName("settings.none"));
    EXPECT_FALSE(SettingsWrapper::screenForName("nothing"));
    EXPECT_THROW(SettingsWrapper::screenForName("settings.$_i"), core::ProgrammingError);
    EXPECT_THROW(SettingsWrapper::screenForName("settings.$_n.x"), core::ProgrammingError);
}

TEST_F(SettingsScreenInfoTest, OrderedScreens)
{
    auto rows = SettingsWrapper::screenForName("_S.settings.rows");
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isOrdered());
    EXPECT_EQ(rows->order(), QStringList({"b", "a"}));
    rows->setOrder({"a", "b"});
    // The new order is saved as one comma-joined string, and the same screen object reads it back
    // at once.
    EXPECT_EQ(stored("rowOrder"), QVariant("a,b"));
    EXPECT_EQ(rows->order(), QStringList({"a", "b"}));
    EXPECT_NE(rows->description().indexOf("SettingsScreenInfoOrderedImpl"), -1);
    EXPECT_NE(rows->description().indexOf("isOrdered:YES"), -1);

    EXPECT_TRUE(SettingsWrapper::screenForName("_S.settings.unordered")->order().isEmpty());
    const auto noSetting = SettingsWrapper::screenForName("_S.settings.noOrderSetting");
    EXPECT_EQ(noSetting->order(), QStringList{"a"});
    // This screen can report an order but has nowhere to save one, so setOrder throws, whereas the
    // plain screen below quietly ignores it.
    EXPECT_THROW(noSetting->setOrder({"a"}), core::ProgrammingError);

    // a plain screen ignores a new order
    const auto plain = SettingsWrapper::screenForName("settings");
    const QStringList before = plain->order();
    plain->setOrder({"x"});
    EXPECT_EQ(plain->order(), before);
}

TEST_F(SettingsScreenInfoTest, ChoiceSourcesFromTheRegistryOrAllowedClasses)
{
    auto source = std::make_shared<TestSource>();
    core::Askable::registerConstValue(source, "test.source");
    auto choice = SettingsWrapper::screenForName("_S.numbers.access!number");
    ASSERT_TRUE(choice);
    // SettingsChooseSource is the second base, so its address may differ from that of the whole
    // object; the cast compares like with like.
    EXPECT_EQ(choice->source().get(), static_cast<SettingsChooseSource*>(source.get()));
    // Rows from the source come first, followed by the two untitled rows from the settings file.
    // After refresh() only the source's rows remain, so four titles become two.
    EXPECT_EQ(titles(*choice), QStringList({"src1", "src2", "", ""}));
    EXPECT_EQ(choice->items()[2]->value(), QVariant("file1"));
    choice->refresh();
    EXPECT_EQ(titles(*choice), QStringList({"src1", "src2"}));

    std::shared_ptr<TestSource> made;
    // Capturing made by reference lets the test reach the very object the factory created and read
    // its refresh count.
    SettingsClassRegistry::registerClass("TestSource", [&made] {
        made = std::make_shared<TestSource>();
        return std::static_pointer_cast<QObject>(made);
    });
    const auto byClass = SettingsWrapper::screenForName("_S.numbers.access!byClass");
    ASSERT_TRUE(byClass->source());
    // Building the choice by class name has already refreshed the new source once, without a call
    // from here.
    EXPECT_EQ(made->refreshes, 1);
    // The factory refers to a local variable, so it must not stay registered once this test ends.
    SettingsClassRegistry::unregisterClass("TestSource");

    testing_support::LogCapture log;
    const auto unknown = SettingsWrapper::screenForName("_S.numbers.access!unknownClass");
    ASSERT_TRUE(unknown);
    // A class name that is not registered costs only the source: the screen is still built, and
    // the log tells why.
    EXPECT_FALSE(unknown->source());
    EXPECT_TRUE(log.contains("Class NoSuchClass named by the settings is not an allowed class, skipped"));
}

TEST_F(SettingsScreenInfoTest, UnrecognisedItemKindsGiveAnEmptyRow)
{
    // The outer "$_tp" of "s" marks a screen, and "$_i" lists its rows. The single row has the
    // kind "q", which is not recognised.
    store->setValue("_S",
                    QVariantMap{{"odd",
                                 QVariantMap{{"$_tp", "s"},
                                             {"$_n", "odd"},
                                             {"$_i", QVariantList{QVariantMap{{"$_tp", "q"}, {"$_n", "k"}}}}}}});
    testing_support::LogCapture log;
    const auto odd = SettingsWrapper::screenForName("odd");
    ASSERT_EQ(odd->items().size(), 1);
    // The row is kept, so the count stays 1, but its key "k" is not carried over. Its type equals
    // that of an ordinary editable row, so only the empty key and the log reveal the problem.
    EXPECT_EQ(odd->items()[0]->type(), ssiitEditableValue);
    EXPECT_EQ(odd->items()[0]->keyName(), "");
    EXPECT_TRUE(log.contains("Unrecognized item type"));
    EXPECT_TRUE(odd->order().isEmpty());
}

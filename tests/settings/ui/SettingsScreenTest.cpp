/*
 * Drives the settings screens through row selections, clicks and key presses, then checks the rows
 * shown, the values stored, the engine reloads and the log. A test may swap the store with
 * useFixture() first, then builds the root with showRoot(); pages opened from there go on the
 * navigation stack, and top() returns the last one, or null while only the root is shown. A page
 * has to be left before the next is opened from the same parent. Store, providers, registered
 * objects and top bar are reached through static calls, so what the fixture does not reset, a test
 * undoes itself.
 */
#include "SettingsUiFixture.h"

#include "core/NotificationCenter.h"
#include "core/ProgrammingError.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/SettingsDataProvider.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "widgets/StringTable.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace settings;
using namespace settings_ui;

namespace {

// Every screen reachable from the root, depth first, opened the way a user opens it.
void walk(SettingsUiTest* test, SettingsScreen* screen, QStringList* opened,
          const std::function<SettingsScreen*(SettingsScreen*, int)>& openRow)
{
    // Taken once, before a child is opened. The row numbers passed to openRow index the parent's
    // current list, so visiting a child must not change which rows the parent shows.
    const auto rows = screen->orderedVisibleItems();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row]->type() != ssiitScreenProxy && rows[row]->type() != ssiitChoose)
            continue;
        // A row that names a screen class opens that class's screen, not a settings screen.
        if (rows[row]->type() == ssiitScreenProxy && !rows[row]->parent().isEmpty())
            continue;
        SettingsScreen* child = openRow(screen, row);
        // ASSERT_TRUE returns from this call of walk only. The callers go on with their next row,
        // so one failure can be followed by others from the levels above.
        ASSERT_TRUE(child) << rows[row]->keyName().toStdString();
        // The callbacks return top(), so a row that opens nothing on a pushed page gives back that
        // same page; on the root, which is not on the stack, it gives null and the check above
        // catches it.
        ASSERT_NE(child, screen);
        ASSERT_TRUE(child->screenInfo()) << rows[row]->keyName().toStdString();
        EXPECT_FALSE(child->orderedVisibleItems().isEmpty()) << rows[row]->keyName().toStdString();
        EXPECT_FALSE(child->showsEmptyState());
        EXPECT_EQ(child->parentScreen(), screen);
        *opened << child->screenInfo()->name();
        // The name is added before descending, so `opened` lists a parent ahead of its children,
        // and the child is left only once its own rows are done.
        walk(test, child, opened, openRow);
        // Brings `screen` back to the top, so the next row opens from the right parent.
        child->leave();
    }
}

// A text of the form a text key has ("account_title"), which no screen should show.
bool looksLikeKey(const QString& text)
{
    // At least one underscore group is required: "account_title" matches, while a plain word such
    // as "server" or a text with a capital or a space does not.
    static const QRegularExpression key(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)+$"));
    return key.match(text).hasMatch();
}

// Every text a screen shows: labels, buttons, fields and rows.
QStringList shownTexts(const QWidget* screen)
{
    // findChildren() descends through the whole widget tree and does not skip hidden widgets, so
    // texts of parts not visible at the moment are collected too.
    QStringList texts;
    for (const QLabel* label : screen->findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : screen->findChildren<QAbstractButton*>())
        texts << button->text();
    // Only the placeholder is taken; what a field holds is a stored or typed value, not a text
    // from the string table.
    for (const QLineEdit* field : screen->findChildren<QLineEdit*>())
        texts << field->placeholderText();
    for (const QListWidget* list : screen->findChildren<QListWidget*>())
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
    return texts;
}

// Every companion text key ("...$_t", "...$_ph", "...$_h") anywhere in the imported settings.
void collectTextKeys(const QVariantMap& values, QStringList* keys)
{
    // The value is collected, not the companion key: an entry "x$_t" holding "account_title" adds
    // "account_title", which is what the string table is asked for.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Maps are searched at any depth. A list element that is not a map converts to an empty
        // map and adds nothing, so a list directly inside a list is not searched.
        if (it.value().typeId() == QMetaType::QVariantMap)
            collectTextKeys(it.value().toMap(), keys);
        else if (it.value().typeId() == QMetaType::QVariantList)
            for (const QVariant& element : it.value().toList())
                collectTextKeys(element.toMap(), keys);
        else if (it.key().endsWith(QLatin1String("$_t")) || it.key().endsWith(QLatin1String("$_ph"))
                 || it.key().endsWith(QLatin1String("$_h")))
            *keys << it.value().toString();
    }
}

} // namespace

TEST_F(SettingsUiTest, EveryScreenOfTheDefaultFileOpensFromTheRoot)
{
    // Created before the root so that errors logged while the screens are being built are captured
    // as well.
    testing_support::LogCapture log;
    SettingsScreen* screen = showRoot();
    ASSERT_TRUE(screen->screenInfo());
    EXPECT_EQ(screen->screenInfo()->name(), "settings");
    QStringList opened;
    walk(this, screen, &opened, [this](SettingsScreen* from, int row) {
        // walk() passes on only choosers and screen rows, so whatever is not a chooser here can be
        // opened as a screen.
        if (from->orderedVisibleItems()[row]->type() == ssiitChoose)
            from->didSelectChoose(row);
        else
            from->didSelectScreenProxy(row);
        return top();
    });
    // Parents come before their children: "enableEC" and "sndClockRate" are choosers inside
    // "media_settings", and "useMultitasking" is one inside "preferences".
    EXPECT_EQ(opened, QStringList({"media_settings", "enableEC", "sndClockRate", "preferences", "useMultitasking"}));
    // The root is not pushed on this stack, so an empty stack means that each page opened by the
    // walk was also left.
    EXPECT_TRUE(SettingsNavigation::fallbackStack().isEmpty());
    // The account editor is a screen of its own, opened by the log-in and profile screens.
    opened.clear();
    SettingsScreen* account = openAccountScreen();
    // Each row the walk opens here is treated as a chooser. A sub-screen added to the account
    // editor would need the type test used for the root.
    walk(this, account, &opened, [this](SettingsScreen* from, int row) {
        from->didSelectChoose(row);
        return top();
    });
    EXPECT_EQ(opened, QStringList({":msds/account!transportType", ":msds/account!presenceMode"}));
    EXPECT_EQ(log.messages(core::LogError), QStringList());
}

// The settings page opens the call-through screen and the dialing plan editor by their class
// names, each hosted under the page's bar.
TEST_F(SettingsUiTest, TheDefaultFileOpensCallThroughAndTheDialingPlanFromTheSettings)
{
    // Filled by the factories below, so it records which classes were really made and in which
    // order.
    QStringList made;
    for (const char* name : {"CallThroughScreen", "DialingPlanViewController"})
        SettingsClassRegistry::registerClass(name, [&made, name] {
            made << QString::fromLatin1(name);
            // The factory hands out shared ownership, and the cast to QObject keeps the same
            // reference count. The object name set next is what the page is searched for later.
            auto screen = std::make_shared<QWidget>();
            screen->setObjectName(QString::fromLatin1(name));
            return std::static_pointer_cast<QObject>(screen);
        });
    testing_support::LogCapture log;
    SettingsScreen* screen = showRoot();
    for (const char* key : {"call_through", "dialing_plan"}) {
        SCOPED_TRACE(key);
        const int row = rowOf(screen, QString::fromLatin1(key));
        ASSERT_GE(row, 0);
        screen->didSelectScreenProxy(row);
        // Read from the stack directly because top() casts to SettingsScreen and would give null
        // for a page of another type.
        const auto pages = SettingsNavigation::fallbackStack();
        ASSERT_FALSE(pages.isEmpty());
        // findChild() looks only below the page, so this proves that the made screen sits inside a
        // hosting page and is not the page itself.
        EXPECT_TRUE(pages.last()->findChild<QWidget*>(made.value(made.size() - 1)));
        SettingsNavigation::pop(pages.last());
    }
    // Exact equality also shows that one tap makes one object: a factory run twice would add its
    // name again.
    EXPECT_EQ(made, QStringList({"CallThroughScreen", "DialingPlanViewController"}));
    EXPECT_EQ(log.messages(core::LogError | core::LogWarning), QStringList());
    // The factories hold a reference to the local `made`, so they must not stay registered after
    // the test returns.
    for (const char* name : {"CallThroughScreen", "DialingPlanViewController"})
        SettingsClassRegistry::unregisterClass(name);
}

TEST_F(SettingsUiTest, EveryTextKeyOfTheSettingsFileHasAnEnglishText)
{
    QStringList keys;
    collectTextKeys(store->dictionaryRepresentation(), &keys);
    // A known key has to be found first; otherwise an empty list would let the loop below pass
    // without checking a single text.
    ASSERT_TRUE(keys.contains("account_title")) << keys.join(", ").toStdString();
    // A value without the form of a key is taken as literal text and passes. One that has the form
    // must be in the string table.
    for (const QString& key : keys)
        EXPECT_TRUE(!looksLikeKey(key) || widgets::StringTable::contains(key)) << key.toStdString();
}

TEST_F(SettingsUiTest, NoSettingsScreenShowsATextKey)
{
    SettingsScreen* screen = showRoot();
    // Both conditions are needed to fail: a stored value may happen to look like a key, and only
    // one the string table knows is an untranslated text.
    const auto expectNoKeys = [](const QWidget* shown, const QString& name) {
        for (const QString& text : shownTexts(shown))
            EXPECT_FALSE(looksLikeKey(text) && widgets::StringTable::contains(text))
                << name.toStdString() << " shows " << text.toStdString();
    };
    // The picture is dropped. Rendering makes the widget lay itself out and paint, so the texts
    // are read in the state a user would see.
    screen->grab();
    expectNoKeys(host.get(), "settings");
    EXPECT_EQ(screen->tableView()->item(0)->data(Qt::AccessibleTextRole).toString(), "Media");
    SettingsScreen* account = openAccountScreen();
    account->grab();
    expectNoKeys(account, "account");
    EXPECT_EQ(account->tableView()->item(0)->data(Qt::AccessibleTextRole).toString(), "Server");
    // The editor was pushed over the root, so it is left before the walk opens the root's own
    // rows.
    account->leave();
    QStringList opened;
    // The texts are checked inside the callback because walk() leaves each child before going on,
    // and this is where the child has just opened.
    walk(this, screen, &opened, [this, &expectNoKeys](SettingsScreen* from, int row) {
        if (from->orderedVisibleItems()[row]->type() == ssiitChoose)
            from->didSelectChoose(row);
        else
            from->didSelectScreenProxy(row);
        SettingsScreen* shown = top();
        // walk() tests the result for null only after it is returned, so the callback must not use
        // it unchecked.
        if (shown) {
            shown->grab();
            expectNoKeys(shown, shown->screenInfo() ? shown->screenInfo()->name() : QString());
        }
        return shown;
    });
    // Guards against a walk that opened nothing and therefore checked nothing.
    EXPECT_FALSE(opened.isEmpty());
}

TEST_F(SettingsUiTest, RowsHaveTheirCellsAndHeights)
{
    SettingsScreen* screen = showRoot();
    // The root: two sub-screens; the balance row is hidden without an account condition being
    // met only when the server is absent; the link and the label.
    const auto rows = screen->orderedVisibleItems();
    // An ASSERT, because the table below indexes rows 0 to 7 directly.
    ASSERT_EQ(rows.size(), 8);
    struct Case {
        int row;
        int type;
        int height;
        const char* identifier;
    };
    // Rows 0 to 3 open other screens and use the left cell; the value row, the two links and the
    // label use the right one. Height goes by type: 67 for screens, 60 for value and links, 30 for
    // the label.
    const Case cases[] = {
        {0, ssiitScreenProxy, 67, "LeftSettingsCell"},
        {1, ssiitScreenProxy, 67, "LeftSettingsCell"},
        {2, ssiitScreenProxy, 67, "LeftSettingsCell"},
        {3, ssiitScreenProxy, 67, "LeftSettingsCell"},
        {4, ssiitNoneditableValue, 60, "RightSettingsCell"},
        {5, ssiitLink, 60, "RightSettingsCell"},
        {6, ssiitLink, 60, "RightSettingsCell"},
        {7, ssiitTextLabel, 30, "RightSettingsCell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(rows[c.row]->type(), c.type);
        EXPECT_EQ(screen->rowHeight(c.row), c.height);
        ASSERT_TRUE(screen->cellAt(c.row));
        EXPECT_EQ(screen->cellAt(c.row)->reuseIdentifier(), c.identifier);
        // The tag carries the row number, so a cell must be tagged anew when it comes to stand for
        // another row.
        EXPECT_EQ(screen->cellAt(c.row)->tag(), c.row);
    }
    SettingsScreen* media = open(screen, "media_settings");
    ASSERT_TRUE(media);
    // The STUN server row stays hidden until STUN is switched on.
    EXPECT_EQ(rowOf(media, "stunServer"), -1);
    media->cellAt(rowOf(media, "useStunServer"))->actionButton()->click();
    // The switch writes at the click itself; the screen has not been left yet.
    EXPECT_EQ(SettingsWrapper::valueForKey("useStunServer"), QVariant(true));
    // Looked up again rather than reused, since showing a hidden row shifts the numbers of the
    // rows after it.
    EXPECT_GE(rowOf(media, "stunServer"), 0);
    media->leave();

    SettingsScreen* account = openAccountScreen();
    EXPECT_EQ(account->rowHeight(rowOf(account, "server")), 52);
    const int transport = rowOf(account, ":msds/account!transportType");
    EXPECT_EQ(account->rowHeight(transport), 75);
    // The chooser row shows the title of the chosen entry in its own value field, without its list
    // having been opened.
    EXPECT_EQ(account->cellAt(transport)->choosenValueTextField()->text(), "UDP");
}

// Leaving "preferences" asks the engine to reload once, and only when what it shows changed.
TEST_F(SettingsUiTest, LeavingPreferencesReloadsTheEngineOnlyAfterAChange)
{
    struct Case {
        const char* name;
        QStringList toggles;
        int reloads;
    };
    // "Switched and back" expects 0, so what counts is the difference from the values on opening,
    // not the number of clicks. The store is kept between cases: silentMode flips in the second,
    // flips back in the third, and ends the fourth as it began.
    const Case cases[] = {
        {"untouched", {}, 0},
        {"one switch", {"silentMode"}, 1},
        {"two switches", {"silentMode", "logToFiles"}, 1},
        {"switched and back", {"silentMode", "silentMode"}, 0},
    };
    SettingsScreen* screen = showRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters live in the fixture for the whole test, so each case starts them at zero
        // again.
        engine->reloads = alwaysOn->reloads = 0;
        int announced = 0;
        // Declared after `announced` and so destroyed before it: the counter the observer writes
        // to outlives the context it was registered with.
        QObject context;
        core::NotificationCenter::defaultCenter().addObserver(SettingsScreen::EngineReloadNotification, &context,
                                                              [&](const core::Notification&) { ++announced; });
        SettingsScreen* preferences = open(screen, "preferences");
        ASSERT_TRUE(preferences);
        for (const QString& key : c.toggles)
            preferences->cellAt(rowOf(preferences, key))->actionButton()->click();
        preferences->leave();
        EXPECT_EQ(engine->reloads, c.reloads);
        EXPECT_EQ(alwaysOn->reloads, c.reloads);
        // The notification and the direct calls must agree: a change announces one reload, and no
        // change announces none.
        EXPECT_EQ(announced, c.reloads);
    }
}

TEST_F(SettingsUiTest, AChoiceIsWrittenThroughTheParentRowAndTheListStaysOpen)
{
    SettingsScreen* screen = showRoot();
    SettingsScreen* preferences = open(screen, "preferences");
    ASSERT_TRUE(preferences);
    SettingsScreen* choices = open(preferences, "useMultitasking");
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->screenInfo()->name(), "useMultitasking");
    ASSERT_EQ(choices->orderedVisibleItems().size(), 3);
    // The action button serves as the mark of the chosen entry. isVisibleTo() asks only whether it
    // is hidden within its cell, whatever the state of the window around it.
    EXPECT_TRUE(choices->cellAt(0)->actionButton()->isVisibleTo(choices->cellAt(0)));
    EXPECT_FALSE(choices->cellAt(1)->actionButton()->isVisibleTo(choices->cellAt(1)));
    choices->didSelectRow(1);
    // Row 1 stores its value "1", while its title "Notify" is what the parent row shows further
    // down. Comparing as text leaves the stored type open.
    EXPECT_EQ(SettingsWrapper::valueForKey("useMultitasking").toString(), "1");
    EXPECT_EQ(choices->accountSaveState(), SettingsScreen::Changed);
    EXPECT_EQ(top(), choices);
    EXPECT_TRUE(choices->cellAt(1)->actionButton()->isVisibleTo(choices->cellAt(1)));
    EXPECT_FALSE(choices->cellAt(0)->actionButton()->isVisibleTo(choices->cellAt(0)));
    choices->leave();
    // The reload has happened by the time the list is left, although "preferences" is still open.
    EXPECT_EQ(engine->reloads, 1);
    EXPECT_EQ(preferences->cellAt(rowOf(preferences, "useMultitasking"))->choosenValueTextField()->text(), "Notify");
    // The change is passed up to the parent, which did not make it itself.
    EXPECT_EQ(preferences->accountSaveState(), SettingsScreen::Changed);
}

TEST_F(SettingsUiTest, TheAccountScreenLeavesItsSaveStateForItsCreator)
{
    // `state` is the save state as a plain number: 0 for nothing changed, 1 for changed but not
    // confirmed, 2 for accepted, 3 for declined.
    struct Case {
        const char* name;
        const char* typed; // nullptr: nothing typed
        int how; // 0 Esc, 1 accept, 2 decline
        int state;
    };
    const Case cases[] = {
        {"Esc untouched", nullptr, 0, 0},
        {"Esc after typing", "alice", 0, 1},
        {"accept", "bob", 1, 2},
        {"decline", nullptr, 2, 3},
    };
    showRoot();
    host->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // Esc case sends its key to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsScreen* account = openAccountScreen();
        // Decline is the outer button and Accept the second one. Both come from static accessors,
        // so the test first checks that they are wired for this screen.
        EXPECT_EQ(SettingsTopBar::rightButton()->property("selectorName").toString(), "declineChanges");
        EXPECT_EQ(SettingsTopBar::secondRightButton()->property("selectorName").toString(), "acceptChanges");
        EXPECT_EQ(SettingsTopBar::rightButton()->accessibleName(), "Decline");
        EXPECT_EQ(SettingsTopBar::secondRightButton()->accessibleName(), "Accept");
        if (c.typed)
            typeInto(fieldNamed(account, "User name"), c.typed, true);
        // Sent to whatever has the focus, not to the screen: Esc has to close the editor from
        // inside a field as well.
        if (c.how == 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (c.how == 1)
            SettingsTopBar::secondRightButton()->click();
        else
            SettingsTopBar::rightButton()->click();
        // The pointer is still used after the screen closed. The screen must outlive its leaving,
        // because its creator reads the save state only then.
        EXPECT_FALSE(account->isVisible());
        EXPECT_EQ(top(), nullptr);
        EXPECT_EQ(account->accountSaveState(), c.state);
        if (c.typed) {
            // What was typed reaches the provider even after Esc; the save state alone tells the
            // creator whether to keep it. `this->` is needed because the local screen hides the
            // fixture's member of the same name.
            EXPECT_EQ(this->account->values.value("username"), QVariant(c.typed));
        }
        EXPECT_TRUE(SettingsTopBar::rightButton()->isHidden());
    }
}

namespace {
// The first interface below `from`, depth first, with the name and role.
QAccessibleInterface* accessibleNamed(QAccessibleInterface* from, const QString& name, QAccessible::Role role)
{
    // A null `from` ends the loop at once, so a failed interface query may be passed in and gives
    // null.
    for (int i = 0; from && i < from->childCount(); ++i) {
        QAccessibleInterface* child = from->child(i);
        if (!child)
            continue;
        // The child is tested before its descendants, and `from` itself is not tested at all.
        if (child->role() == role && child->text(QAccessible::Name) == name)
            return child;
        if (QAccessibleInterface* found = accessibleNamed(child, name, role))
            return found;
    }
    return nullptr;
}
} // namespace

// A screen reader finds each field under its row's title, as an editable text it can fill without
// keys, and what it sets there is written on Accept.
TEST_F(SettingsUiTest, AssistiveTechnologyFindsAndFillsTheFieldsByTheirTitles)
{
    // No showRoot() is needed before this: the helper builds the root when there is none and
    // pushes the editor over it.
    SettingsScreen* screen = openAccountScreen();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(screen->tableView());
    ASSERT_TRUE(rows);
    for (const char* name : {"Server", "User name", "Password", "Authentication name", "Port"}) {
        QAccessibleInterface* field = accessibleNamed(rows, name, QAccessible::EditableText);
        ASSERT_TRUE(field) << name;
        // The interface must lead to the very line edit found by its accessible name, not to
        // another object with the same title.
        EXPECT_EQ(field->object(), fieldNamed(screen, name)) << name;
    }
    EXPECT_TRUE(accessibleNamed(rows, "Transport", QAccessible::Button));
    QAccessibleInterface* server = accessibleNamed(rows, "Server", QAccessible::EditableText);
    ASSERT_TRUE(server->editableTextInterface());
    // Goes through the accessibility interface with no focus and no key events. Inserting at 0
    // gives exactly this text only because the field starts empty.
    server->editableTextInterface()->insertText(0, "127.0.0.1");
    EXPECT_EQ(fieldNamed(screen, "Server")->text(), "127.0.0.1");
    // This placeholder is a part of the cell apart from the line edit, so it has to be hidden on a
    // text change and not merely on a key press.
    EXPECT_FALSE(screen->cellAt(rowOf(screen, "server"))->imitationPlaceholder()->isVisible());
    SettingsTopBar::secondRightButton()->click();
    EXPECT_EQ(account->values.value("server"), QVariant("127.0.0.1"));
}

TEST_F(SettingsUiTest, AMoveShiftsTheRowsBetweenInsteadOfSwappingTwo)
{
    // Comes before showRoot() because it installs a new store, and the root is to be built from
    // that one.
    useFixture("rows.xml");
    struct Case {
        const char* screen;
        const char* start;
        int from;
        int to;
        const char* stored;
        QStringList shown;
    };
    // The row is taken out and put back at the target index: moving 0 to 2 in "a,b,c" leaves "b,c"
    // and then gives "b,c,a", where a swap would give "c,b,a". Neighbours, as in the last two
    // cases, come out the same either way.
    const Case cases[] = {
        {"rows", "a,b,c", 0, 2, "b,c,a", {"b", "c", "a"}},
        {"rows", "a,b,c", 2, 0, "c,a,b", {"c", "a", "b"}},
        {"rows", "a,b,c", 0, 1, "b,a,c", {"b", "a", "c"}},
        {"two", "b,a", 0, 1, "a,b", {"a", "b"}},
    };
    SettingsScreen* screen = showRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.start);
        const QString orderKey = QString(c.screen) == "rows" ? "rowOrder" : "twoOrder";
        // Set before the screen opens, so a case starts from its own order and not from the one
        // the case before it stored.
        SettingsWrapper::setValue(QString(c.start), orderKey);
        SettingsScreen* ordered = open(screen, c.screen);
        ASSERT_TRUE(ordered);
        EXPECT_EQ(SettingsTopBar::rightButton()->property("selectorName").toString(), "changeOrder");
        // The label is not in the order and is not shown.
        EXPECT_EQ(ordered->orderedVisibleItems().size(), QString(c.start).split(',').size());
        // Before any move the rows already follow the stored order: "b,a" puts "b" first.
        EXPECT_EQ(ordered->orderedVisibleItems().first()->keyName(), QString(c.start).section(',', 0, 0));
        SettingsTopBar::rightButton()->click();
        EXPECT_TRUE(ordered->isEditingOrder());
        EXPECT_TRUE(ordered->cellAt(0)->reorderControl()->isVisibleTo(ordered->cellAt(0)));
        ordered->moveRow(c.from, c.to);
        // The new order is stored by the move itself, while the screen is still in editing mode;
        // the rows shown must then match it.
        EXPECT_EQ(SettingsWrapper::valueForKey(orderKey).toString(), c.stored);
        QStringList shown;
        for (const auto& item : ordered->orderedVisibleItems())
            shown << item->keyName();
        EXPECT_EQ(shown, c.shown);
        ordered->leave();
    }
}

namespace {
// Receives the selectors that button rows send and remembers who sent them. Declaring Q_OBJECT in
// a source file is why the generated .moc is included further down.
class TestTarget : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the method be called by its name through the meta-object, which a selector
    // given as text depends on.
    Q_INVOKABLE void run(QWidget* screen)
    {
        ++runs;
        lastScreen = screen;
    }
    int runs = 0;
    QWidget* lastScreen = nullptr;
};

// A second owner of the object the factory makes, so the test can still inspect it after the
// button has been handled.
std::shared_ptr<TestTarget> madeTarget;
} // namespace

TEST_F(SettingsUiTest, ButtonsReachOnlyRegisteredTargets)
{
    useFixture("rows.xml");
    SettingsScreen* screen = showRoot();
    SettingsScreen* kinds = open(screen, "kinds");
    ASSERT_TRUE(kinds);
    const int asked = rowOf(kinds, "");
    (void)asked;
    // Button rows are found by title here, not by key name; -1 means that no visible row has it.
    auto rowTitled = [&](const QString& title) {
        const auto rows = kinds->orderedVisibleItems();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->title() == title)
                return i;
        return -1;
    };
    {
        testing_support::LogCapture log;
        kinds->didSelectRow(rowTitled("ask_button"));
        // The target in the message is the Askable name with "?" in front: the value is registered
        // below as "test.target", and the same row then reaches it.
        EXPECT_EQ(log.messages(core::LogWarning),
                  QStringList({"Unsuccesful sending selector: run: to class ?test.target"}));
    }
    auto asked2 = std::make_shared<TestTarget>();
    core::Askable::registerConstValue(asked2, "test.target");
    kinds->didSelectRow(rowTitled("ask_button"));
    EXPECT_EQ(asked2->runs, 1);
    // The selector's argument is the screen that holds the row, so a target knows where it was
    // called from.
    EXPECT_EQ(asked2->lastScreen, kinds);

    // The factory runs when the button is pressed, not at registration, so a non-null `madeTarget`
    // afterwards proves that the class was made on demand.
    SettingsClassRegistry::registerClass("TestTarget", [] {
        madeTarget = std::make_shared<TestTarget>();
        return madeTarget;
    });
    kinds->didSelectRow(rowTitled("made_button"));
    ASSERT_TRUE(madeTarget);
    EXPECT_EQ(madeTarget->runs, 1);
    SettingsClassRegistry::unregisterClass("TestTarget");
    // Drops the test's share now, so the object does not live on until the program's static
    // objects are destroyed.
    madeTarget.reset();
    {
        testing_support::LogCapture log;
        kinds->didSelectRow(rowTitled("unknown_button"));
        EXPECT_TRUE(
            log.messages(core::LogWarning).contains("Unsuccesful sending selector: run to class -NoSuchTarget"));
    }
}

TEST_F(SettingsUiTest, LinksOpenOnlyWebAddresses)
{
    useFixture("rows.xml");
    QList<QUrl> outside;
    QList<QUrl> inside;
    // Takes the place of the system's URL opener, so no browser starts and the addresses can be
    // compared.
    widgets::Environment::setUrlOpener([&](const QUrl& url) {
        outside << url;
        return true;
    });
    SettingsScreen::setInAppUrlOpener([&](const QUrl& url, SettingsScreen*) { inside << url; });
    SettingsScreen* screen = showRoot();
    SettingsScreen* kinds = open(screen, "kinds");
    ASSERT_TRUE(kinds);
    QList<int> links;
    const auto rows = kinds->orderedVisibleItems();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->type() == ssiitLink)
            links << i;
    // Two of the links are web addresses, one for each opener; the other two have schemes that
    // must be refused.
    ASSERT_EQ(links.size(), 4);
    testing_support::LogCapture log;
    for (int row : links)
        kinds->didSelectRow(row);
    // One entry in each list covers both sides: the http address was opened once outside and once
    // in the app, and the refused links reached neither opener.
    EXPECT_EQ(outside, QList<QUrl>({QUrl("http://127.0.0.1:8080/")}));
    EXPECT_EQ(inside, QList<QUrl>({QUrl("http://127.0.0.1:8080/")}));
    EXPECT_EQ(log.messages(core::LogWarning),
              QStringList({"Link javascript:alert(1) is not an http or https address, not opened",
                           "Link file:///etc/passwd is not an http or https address, not opened"}));
    // The opener refers to the local list `inside`, so it is taken away before that list goes out
    // of scope.
    SettingsScreen::setInAppUrlOpener(nullptr);
}

namespace {
// An account key space with no account selected and no default account.
class NoAccountProvider : public SettingsDataProvider {
public:
    bool acceptsKey(const QString& key) const override { return key.startsWith(":msds/"); }
    // Reading raises an error instead of returning an empty value, so the screen has to cope with
    // a failure and not just with an unset key.
    QVariant valueForKey(const QString&) const override { core::ProgrammingError::raise("item shouldn't be nil"); }
    void setValue(const QVariant&, const QString&) override { core::ProgrammingError::raise("item shouldn't be nil"); }
};
} // namespace

TEST_F(SettingsUiTest, WithoutAnAccountTheScreenShowsAnEmptyState)
{
    useFixture("rows.xml");
    // Registered after useFixture(), which resets SettingsWrapper, and before the screen is built,
    // so that its first read already meets the failing provider.
    SettingsWrapper::registerDataProvider(std::make_shared<NoAccountProvider>());
    host->show();
    auto* member = new SettingsScreen(nullptr, "memberScreen", true, host.get());
    // The screen is created directly in the host and not pushed by the navigation, so its size has
    // to be set by hand.
    member->setGeometry(host->rect());
    member->show();
    EXPECT_TRUE(member->showsEmptyState());
    EXPECT_TRUE(member->orderedVisibleItems().isEmpty());
    EXPECT_EQ(member->tableView()->count(), 0);
    // A value change that arrives while there is no account must neither fail nor bring rows back.
    member->valueChanged(QString("x"), ":msds/server", true);
    EXPECT_TRUE(member->showsEmptyState());
}

TEST_F(SettingsUiTest, AScreenPathWithoutDescriptionHasNoRows)
{
    auto* nowhere = new SettingsScreen(nullptr, "_S.settings.nowhere", false, host.get());
    EXPECT_FALSE(nowhere->screenInfo());
    EXPECT_TRUE(nowhere->orderedVisibleItems().isEmpty());
    // Having no rows is not the same as the empty state: that one stands for a missing account,
    // not for a path without a description.
    EXPECT_FALSE(nowhere->showsEmptyState());
}

TEST_F(SettingsUiTest, PreferencesScreenshot)
{
    SettingsScreen* screen = showRoot();
    // Taken once the layouts the changes asked for are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(screen->grab().save(screenshotPath("settings-root")));
    SettingsScreen* preferences = open(screen, "preferences");
    ASSERT_TRUE(preferences);
    preferences->cellAt(rowOf(preferences, "silentMode"))->actionButton()->click();
    // Nothing runs the event loop here, so the layout requests posted by the click would still be
    // waiting when the picture is taken. A null receiver delivers them for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString path = screenshotPath("settings-preferences");
    // The host is grabbed rather than the page, so the picture also holds what surrounds the page.
    ASSERT_TRUE(host->grab().save(path));
    EXPECT_TRUE(QFileInfo::exists(path));
}

#include "SettingsScreenTest.moc"

TEST_F(SettingsUiTest, TheKeyboardOpensScreensAndChoosersAndChoosesWithoutWritingTheRowsThemselves)
{
    SettingsScreen* screen = showRoot();
    // The small button of a screen's row opens it, as a tap on the row does (Space and Enter
    // press that button), and stores nothing under the screen's name.
    QTest::keyClick(screen->cellAt(rowOf(screen, "preferences"))->actionButton(), Qt::Key_Space);
    auto* preferences = qobject_cast<SettingsScreen*>(top());
    ASSERT_TRUE(preferences && preferences != screen);
    EXPECT_EQ(preferences->screenInfo()->name(), "preferences");
    // The same button writes a value on a switch row, so this checks that on a screen row it only
    // opens.
    EXPECT_FALSE(SettingsWrapper::valueForKey("preferences").isValid());
    QTest::keyClick(preferences->cellAt(rowOf(preferences, "useMultitasking"))->actionButton(), Qt::Key_Return);
    auto* choices = qobject_cast<SettingsScreen*>(top());
    ASSERT_TRUE(choices && choices != preferences);
    EXPECT_EQ(choices->screenInfo()->name(), "useMultitasking");
    // Rules out "2" before the choice is made, so finding it below can only come from the Enter
    // key on that row.
    EXPECT_FALSE(SettingsWrapper::valueForKey("useMultitasking").toString() == "2");
    // A choice has no control of its own: its row takes the keyboard and Enter chooses it.
    SettingsCell* always = choices->cellAt(2);
    // TabFocus means that the row is reached with Tab but does not take the focus on a click.
    EXPECT_EQ(always->focusPolicy(), Qt::TabFocus);
    EXPECT_FALSE(always->accessibleName().isEmpty());
    QTest::keyClick(always, Qt::Key_Return);
    EXPECT_EQ(SettingsWrapper::valueForKey("useMultitasking").toString(), "2");
    // A switch's button still flips its value.
    const QVariant before = SettingsWrapper::valueForKey("silentMode");
    // The choice list is still open above this page. The key goes straight to the given button, so
    // the page need not be on top.
    QTest::keyClick(preferences->cellAt(rowOf(preferences, "silentMode"))->actionButton(), Qt::Key_Space);
    EXPECT_NE(SettingsWrapper::valueForKey("silentMode").toBool(), before.toBool());
}

TEST_F(SettingsUiTest, ALongLabelOrAddressIsCutWithAnEllipsisAndReadWhole)
{
    SettingsScreen* screen = showRoot();
    const auto rows = screen->orderedVisibleItems();
    // Holds the last label row found, or -1 if there is none.
    int label = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->type() == settings::ssiitTextLabel)
            label = i;
    ASSERT_GE(label, 0);
    QLabel* about = screen->cellAt(label)->titleLabel();
    const QString whole = rows[label]->title();
    EXPECT_TRUE(about->text().endsWith(QChar(0x2026))) << about->text().toStdString();
    // The cut is by pixel width in the label's own font and not by a number of characters, so it
    // has to fit whatever font is in use.
    EXPECT_LE(about->fontMetrics().horizontalAdvance(about->text()), about->width());
    // Only the drawn text is shortened; the accessible name and the tool tip keep the whole title.
    EXPECT_EQ(about->accessibleName(), whole);
    EXPECT_EQ(about->toolTip(), whole);
    QLineEdit* site = screen->cellAt(rowOf(screen, "operatorSite"))->valueTextField();
    // The field may show a cut address, so the full value is compared with the store and not with
    // the field's text.
    EXPECT_EQ(site->toolTip(), SettingsWrapper::valueForKey("operatorSite").toString());
    EXPECT_LE(site->fontMetrics().horizontalAdvance(site->text()), site->width());
}

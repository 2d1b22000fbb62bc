#include "SettingsUiFixture.h"

#include "core/Transform.h"
#include "settings/Keys.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/ui/CountryPicker.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PopupWrappingV2ViewViewController.h"
#include "widgets/ScreenStack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

using namespace settings;
using namespace settings_ui;

namespace {

// A navigation shell's top bar as the screens reach it.
class TopBarProbe : public QObject, public widgets::TopBarControl {
    Q_OBJECT
public:
    // Keeps the whole history, not only the latest mode, so a test can also see surplus calls;
    // mode() reads the last entry, or 0 before the first.
    void setMode(int m) override { modes << m; }
    int mode() const override { return modes.isEmpty() ? 0 : modes.last(); }
    void setAuxLabelText(const QString& text) override { titles << text; }
    QAbstractButton* rightActionButton() const override { return nullptr; }
    QAbstractButton* secondRightActionButton() const override { return nullptr; }
    void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                              const QImage&) override
    {
        // An action counts only with both a context and a callable; a cleared button is recorded
        // as an empty name.
        actions << (context && action ? name : QString());
    }
    void setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                    const QImage&) override
    {
        actions << (context && action ? name : QString());
    }
    QList<int> modes;
    QStringList titles;
    QStringList actions;
};

// A page's stack as the shell's navigation controller keeps it: the top screen shown, the others
// hidden under it.
class PageStack : public QWidget, public widgets::ScreenStack {
public:
    void pushScreen(QWidget* screen, bool) override
    {
        if (!screens.isEmpty())
            screens.last()->hide();
        // setParent() hides a widget, so show() has to come after it. The geometry fills the page
        // because no layout does it.
        screen->setParent(this);
        screen->setGeometry(rect());
        screens << screen;
        screen->show();
    }
    QWidget* popScreen(bool) override
    {
        // The first screen cannot be popped; a null result tells the caller that nothing was
        // removed.
        if (screens.size() < 2)
            return nullptr;
        QWidget* top = screens.takeLast();
        top->hide();
        // Deletion waits for the event loop because the pop may come from a key event of that very
        // screen. The returned pointer therefore stays usable for the caller until then.
        top->deleteLater();
        screens.last()->show();
        return top;
    }
    QWidget* topScreen() const override { return screens.isEmpty() ? nullptr : screens.last().data(); }
    bool holdsScreen(const QWidget* screen) const override
    {
        return std::any_of(screens.cbegin(), screens.cend(), [screen](const auto& held) { return held == screen; });
    }
    // QPointer entries turn null if a screen is deleted elsewhere, instead of dangling.
    QList<QPointer<QWidget>> screens;
};

// The shell's bar as far as Back goes: it takes the top screen off the page it shows.
class BackBar : public QObject, public widgets::TopBarControl {
public:
    void setMode(int m) override { mode_ = m; }
    int mode() const override { return mode_; }
    void setAuxLabelText(const QString& text) override { title = text; }
    QAbstractButton* rightActionButton() const override { return nullptr; }
    QAbstractButton* secondRightActionButton() const override { return nullptr; }
    void setRightButtonAction(QObject*, const QString&, std::function<void()>, const QImage&) override {}
    void setSecondRightButtonAction(QObject*, const QString&, std::function<void()>, const QImage&) override {}
    bool popScreen(QWidget* screen) override
    {
        // The order matters: the page is popped last, after it is known to exist and to have this
        // screen on top, since that step already changes the stack. False means that nothing was
        // taken off.
        if (!page || page->topScreen() != screen || !page->popScreen(true))
            return false;
        backs << screen;
        // Back at the page's first screen there is nothing left to go back to, so the mode returns
        // to 0.
        if (page->screens.size() == 1)
            mode_ = 0;
        return true;
    }
    // Set by the test and not owned; while it is null, popScreen() refuses.
    PageStack* page = nullptr;
    int mode_ = 0;
    QString title;
    QList<QWidget*> backs;
};

// A choice source that refreshes within the call itself, so a test can check the new list right
// after the click. Q_OBJECT in a source file is why the moc output is included at the end.
class TestSource : public QObject, public SettingsChooseSource {
    Q_OBJECT
public:
    QVariantList items() const override { return choices; }
    void refresh() override
    {
        if (delegate_)
            delegate_->onRefreshStarted(this);
        // The new choices are in place before the delegate hears that the refresh is finished, so
        // a list rebuilt from that call sees them.
        choices = {QVariantMap{{"$_tp", "i"}, {"$_t", "fresh"}, {"$_i", "fresh"}}};
        if (delegate_)
            delegate_->onRefreshFinished(this, {});
    }
    SettingsChooseSourceDelegate* delegate() const override { return delegate_; }
    void setDelegate(SettingsChooseSourceDelegate* d) override { delegate_ = d; }

    QVariantList choices{QVariantMap{{"$_tp", "i"}, {"$_t", "from source"}, {"$_i", "source1"}}};
    // Not owned. Both notifications test it, so the source also works with no screen attached.
    SettingsChooseSourceDelegate* delegate_ = nullptr;
};

// Lists visible rows only, in the order shown, which lets a test compare a whole screen at once.
QStringList titlesOf(const SettingsScreen* screen)
{
    QStringList titles;
    for (const auto& item : screen->orderedVisibleItems())
        titles << item->title();
    return titles;
}

} // namespace

// With a shell registered, the sub-screen goes to the presenter and the fallback stack stays
// empty. Switching silentMode and then leaving must cause exactly one engine reload.
TEST_F(SettingsUiTest, SubScreensGoThroughTheRegisteredShellAndTopBar)
{
    auto presenter = std::make_shared<widgets::OverlayPresenter>(host.get());
    core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    auto bar = std::make_shared<TopBarProbe>();
    core::Askable::registerConstValue(bar, widgets::kDorvoViewsTopBar.text());
    SettingsScreen* screen = showRoot();
    const int row = rowOf(screen, "preferences");
    // Guards the selection below against a negative index when the row is not found.
    ASSERT_GE(row, 0);
    screen->didSelectScreenProxy(row);
    EXPECT_TRUE(SettingsNavigation::fallbackStack().isEmpty());
    ASSERT_EQ(presenter->depth(), 1);
    auto* preferences = qobject_cast<SettingsScreen*>(presenter->top());
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->screenInfo()->name(), "preferences");
    EXPECT_EQ(bar->modes, QList<int>({1}));
    preferences->cellAt(rowOf(preferences, "silentMode"))->actionButton()->click();
    preferences->leave();
    EXPECT_EQ(presenter->depth(), 0);
    EXPECT_EQ(engine->reloads, 1);
    // Both keys are removed again, so later tests do not find this presenter and bar.
    core::Askable::unregisterKey(widgets::kDorvoViewsTopBar);
    core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
}

// On a page stack a sub-screen goes onto the stack, not over the window, so the bar stays above
// it; Esc takes it off as the bar's Back does, and the page's first screen stays.
TEST_F(SettingsUiTest, ASubScreenGoesOntoItsPageStackAndEscTakesItOffAsBackDoes)
{
    // The presenter is registered although it must stay unused: its depth of 0 shows that the page
    // stack takes precedence over it.
    auto presenter = std::make_shared<widgets::OverlayPresenter>(host.get());
    core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    auto bar = std::make_shared<BackBar>();
    core::Askable::registerConstValue(bar, widgets::kDorvoViewsTopBar.text());
    auto* page = new PageStack;
    // The host window owns the page, and pushScreen() makes the page the parent of its screens, so
    // nothing is deleted by hand.
    page->setParent(host.get());
    page->setGeometry(host->rect());
    bar->page = page;
    auto* settings = new SettingsScreen;
    page->pushScreen(settings, false);
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));

    // Selecting the row makes the page two screens deep: the new one visible, the first one hidden
    // below, and the bar in mode 1 with the row's title.
    settings->didSelectScreenProxy(rowOf(settings, "preferences"));
    EXPECT_EQ(presenter->depth(), 0);
    ASSERT_EQ(page->screens.size(), 2);
    auto* preferences = qobject_cast<SettingsScreen*>(page->topScreen());
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->isVisible());
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(bar->mode(), 1);
    EXPECT_EQ(bar->title, "Preferences");
    // The screen holds the keys as soon as it shows.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(QApplication::focusWidget() == preferences || preferences->isAncestorOf(QApplication::focusWidget()));
    // The key goes to whatever holds the focus, possibly a child of the screen, so Esc has to work
    // from there too. The recorded entry in backs proves that the way led through the bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(bar->backs, QList<QWidget*>{preferences});
    EXPECT_EQ(bar->mode(), 0);
    ASSERT_EQ(page->screens.size(), 1);
    EXPECT_TRUE(settings->isVisible());
    // The first screen of a page stays.
    settings->leave();
    EXPECT_EQ(page->screens.size(), 1);
    core::Askable::unregisterKey(widgets::kDorvoViewsTopBar);
    core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
}

TEST_F(SettingsUiTest, ACountryIsChosenThroughThePickerHook)
{
    useFixture("rows.xml");
    QString mask;
    CountryCodeControllerDelegate* told = nullptr;
    // The lambda holds references to local variables, so the factory must be reset before the test
    // returns.
    CountryPicker::setFactory([&](const QString& m, CountryCodeControllerDelegate* d) {
        mask = m;
        told = d;
        return new QLabel("picker");
    });
    // Joins the two codes as they come and does not change their case. The stored "DE|49" for a
    // dismissed "de" therefore means that the screen passes the code on in capitals.
    core::Transform::registerTransformBlock(
        [](const QVariant& value, const QVariant&) -> QVariant {
            const QVariantMap map = value.toMap();
            return map.value("co").toString() + "|" + map.value("cc").toString();
        },
        settings::kCommonCntryTr);
    SettingsScreen* screen = showRoot();
    SettingsScreen* kinds = open(screen, "kinds");
    ASSERT_TRUE(kinds);
    const int row = rowOf(kinds, "homeCountry");
    ASSERT_GE(row, 0);
    EXPECT_EQ(kinds->cellAt(row)->reuseIdentifier(), "CountrySettingsCell");
    kinds->cellAt(row)->proxyScreenTaped();
    EXPECT_EQ(mask, "$CN$ [$CC$]");
    EXPECT_EQ(told, kinds);
    // The kinds screen and the popup above it make two entries; the popup wraps the label that the
    // factory returned.
    ASSERT_EQ(SettingsNavigation::fallbackStack().size(), 2);
    auto* popup = qobject_cast<widgets::PopupWrappingV2ViewViewController*>(SettingsNavigation::fallbackStack().last());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->guide().offsetX, 15);
    EXPECT_EQ(popup->guide().align, 48);
    // Plays the picker's answer. It must both store the transformed country and close the popup,
    // which leaves kinds on top again.
    kinds->countryCodeControllerDismissed("49", "de", "Germany");
    EXPECT_EQ(SettingsWrapper::valueForKey("homeCountry"), QVariant("DE|49"));
    EXPECT_EQ(top(), kinds);
    // Other rows do not open the picker.
    mask.clear();
    // The mask was cleared first and the factory would fill it, so an empty mask proves that the
    // phone row made no picker.
    kinds->didSelectEdit(rowOf(kinds, "phoneNo"));
    EXPECT_TRUE(mask.isEmpty());
    CountryPicker::setFactory(nullptr);
    core::Transform::unregisterTransformerForPurpouse(settings::kCommonCntryTr);
}

TEST_F(SettingsUiTest, AChoiceSourceRefreshesItsList)
{
    useFixture("rows.xml");
    auto source = std::make_shared<TestSource>();
    // Registered before the screens are opened, because the choice screen looks its source up by
    // this name.
    core::Askable::registerConstValue(source, "test.source");
    SettingsScreen* screen = showRoot();
    SettingsScreen* numbers = open(screen, "numbers");
    ASSERT_TRUE(numbers);
    SettingsScreen* choices = open(numbers, "access");
    ASSERT_TRUE(choices);
    // The source's entry comes first and the one from the file after it. After the refresh the
    // list holds only what the source now returns.
    EXPECT_EQ(titlesOf(choices), QStringList({"from source", "file1"}));
    EXPECT_EQ(source->delegate(), choices);
    ASSERT_EQ(SettingsTopBar::rightButton()->property("selectorName").toString(), "refreshSource");
    SettingsTopBar::rightButton()->click();
    EXPECT_EQ(titlesOf(choices), QStringList({"fresh"}));
    // The button must be usable once the refresh has ended, or a second refresh would be
    // impossible.
    EXPECT_TRUE(SettingsTopBar::rightButton()->isEnabled());
    choices->leave();
}

TEST_F(SettingsUiTest, AScreenClassIsMadeOnlyWhenRegisteredAsAScreen)
{
    useFixture("rows.xml");
    SettingsScreen* screen = showRoot();
    const int row = rowOf(screen, "custom");
    ASSERT_GE(row, 0);
    {
        // The inner block limits the capture to the unregistered class, which must leave a warning
        // and open nothing.
        testing_support::LogCapture log;
        screen->didSelectScreenProxy(row);
        EXPECT_TRUE(SettingsNavigation::fallbackStack().isEmpty());
        EXPECT_FALSE(log.messages(core::LogWarning).isEmpty());
    }
    // A class that is registered but makes a plain QObject is no screen, so the selection still
    // opens nothing. The registration further down replaces this one under the same name.
    SettingsClassRegistry::registerClass("TestScreen", [] { return std::make_shared<QObject>(); });
    screen->didSelectScreenProxy(row);
    EXPECT_TRUE(SettingsNavigation::fallbackStack().isEmpty());

    // Watches the label without owning it, so the test can tell when it is destroyed.
    QPointer<QLabel> made;
    SettingsClassRegistry::registerClass("TestScreen", [&made] {
        auto label = std::make_shared<QLabel>("custom screen");
        made = label.get();
        return label;
    });
    screen->didSelectScreenProxy(row);
    ASSERT_EQ(SettingsNavigation::fallbackStack().size(), 1);
    ASSERT_TRUE(made);
    // The label is put inside a wrapping screen, so the stack holds an ancestor of it and not the
    // label itself.
    EXPECT_TRUE(SettingsNavigation::fallbackStack().first()->isAncestorOf(made));
    EXPECT_EQ(SettingsTopBar::fallback()->auxLabelText(), "custom_title");
    EXPECT_EQ(SettingsTopBar::fallback()->mode(), 1);
    SettingsNavigation::pop(SettingsNavigation::fallbackStack().first());
    // Outside a running event loop, deferred deletions wait; sending them here makes the popped
    // wrapper go now, and the label must go with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made);
    // The registered lambda refers to the local made, so it must not outlive this test.
    SettingsClassRegistry::unregisterClass("TestScreen");
}

#include "SettingsScreenSeamsTest.moc"

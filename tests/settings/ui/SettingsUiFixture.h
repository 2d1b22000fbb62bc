#pragma once
// Every settings screen test starts from the default settings file in an empty in-memory store,
// a phone-sized host with the root screen, no navigation shell (the screens' own page stack),
// the appearance object registered and counters standing in for the engine.
#include "accounts/Keys.h"
#include "core/Askable.h"
#include "platform/Bundle.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsDataProvider.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsReloadable.h"
#include "settings/SettingsScreenInfo.h"
#include "settings/SettingsScreenItemInfo.h"
#include "settings/SettingsWrapper.h"
#include "settings/ui/SettingsCell.h"
#include "settings/ui/SettingsNavigation.h"
#include "settings/ui/SettingsScreen.h"
#include "settings/ui/SettingsTopBar.h"
#include "support/TestPaths.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// The ":msds/" key space over one account's values, as the accounts' provider answers it: a
// leading "account." is cut, "!" stands for ".", and a key with "$" (a companion text of the
// settings' account template) is read from the store.
class AccountValuesStandIn : public settings::SettingsDataProvider {
public:
    bool acceptsKey(const QString& key) const override { return key.startsWith(QLatin1String(":msds/")); }
    QVariant valueForKey(const QString& key) const override
    {
        const QString path = pathOf(key);
        if (path.contains(QLatin1Char('$')))
            return settings::keypath::valueIn(*settings::DefaultsStore::standard(), path);
        return values.value(valueKeyOf(path));
    }
    void setValue(const QVariant& value, const QString& key) override { values.insert(valueKeyOf(pathOf(key)), value); }

    QVariantMap values;

private:
    static QString pathOf(const QString& key)
    {
        return key.mid(QStringLiteral(":msds/").size()).replace(QLatin1Char('!'), QLatin1Char('.'));
    }
    static QString valueKeyOf(const QString& path)
    {
        return path.startsWith(QLatin1String("account.")) ? path.mid(QStringLiteral("account.").size()) : path;
    }
};

// Counts how often the screens hand changed settings to a service.
class ReloadCounter : public QObject, public settings::SettingsReloadable {
    Q_OBJECT
public:
    void reloadSettings() override { ++reloads; }
    int reloads = 0;
};

class SettingsUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<settings::MemoryDefaultsStore>();
        settings::DefaultsStore::setStandard(store);
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
        widgets::Environment::reset();
        widgets::Environment::setAnimationsEnabled(false);
        settings_ui::SettingsNavigation::resetFallback();
        core::Askable::registerConstValue(std::make_shared<widgets::GUICustomizer>(),
                                          widgets::kGuiCustomizerObj.text());
        engine = std::make_shared<ReloadCounter>();
        alwaysOn = std::make_shared<ReloadCounter>();
        core::Askable::registerConstValue(engine, accounts::kSipManagerInstance.text());
        core::Askable::registerConstValue(alwaysOn, QStringLiteral("alwaysOn.notifications.mgr.instance"));
        ASSERT_TRUE(importFile(testing_support::sourcePath(QStringLiteral("resources/settings.xml"))));
        host = std::make_unique<QWidget>();
        host->resize(320, 480);
    }

    void TearDown() override
    {
        root = nullptr;
        host.reset();
        settings_ui::SettingsNavigation::resetFallback();
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(nullptr);
        widgets::Environment::reset();
    }

    bool importFile(const QString& path)
    {
        return settings::SettingsImporter(path, platform::Bundle::resourcesPath()).importIfNeeded();
    }

    // A store holding only the given fixture file.
    void useFixture(const QString& name)
    {
        store = std::make_shared<settings::MemoryDefaultsStore>();
        settings::DefaultsStore::setStandard(store);
        settings::SettingsWrapper::reset();
        ASSERT_TRUE(importFile(testing_support::sourcePath(QStringLiteral("tests/settings/ui/fixtures/")) + name));
    }

    settings_ui::SettingsScreen* showRoot()
    {
        root = new settings_ui::SettingsScreen(host.get());
        root->setGeometry(host->rect());
        host->show();
        root->show();
        return root;
    }

    // The page on top of the screens' own stack.
    settings_ui::SettingsScreen* top() const
    {
        const auto pages = settings_ui::SettingsNavigation::fallbackStack();
        return pages.isEmpty() ? nullptr : qobject_cast<settings_ui::SettingsScreen*>(pages.last());
    }

    // The row of the screen whose item has the key name (or, for sub-screens, ends with it).
    static int rowOf(const settings_ui::SettingsScreen* screen, const QString& key)
    {
        const auto rows = screen->orderedVisibleItems();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->keyName() == key || rows[i]->keyName().endsWith(QLatin1Char('.') + key))
                return i;
        return -1;
    }

    // Opens the sub-screen or choice list with that key from the screen.
    settings_ui::SettingsScreen* open(settings_ui::SettingsScreen* from, const QString& key)
    {
        const int row = rowOf(from, key);
        EXPECT_GE(row, 0) << key.toStdString();
        if (row < 0)
            return nullptr;
        if (from->orderedVisibleItems()[row]->type() == settings::ssiitChoose)
            from->didSelectChoose(row);
        else
            from->didSelectScreenProxy(row);
        return top();
    }

    // The settings file's account editor over the stand-in's values, pushed over the root as the
    // log-in and profile screens push it.
    settings_ui::SettingsScreen* openAccountScreen()
    {
        if (!account) {
            account = std::make_shared<AccountValuesStandIn>();
            account->values = settings::SettingsWrapper::valueForKey(QStringLiteral("account")).toMap();
            settings::SettingsWrapper::registerDataProvider(account);
        }
        settings_ui::SettingsScreen* from = root ? root : showRoot();
        auto* screen = new settings_ui::SettingsScreen(nullptr, QStringLiteral("account"), true);
        settings_ui::SettingsNavigation::push(screen, from);
        return screen;
    }

    // The visible field a screen reader finds under the name.
    static QLineEdit* fieldNamed(const QWidget* screen, const QString& name)
    {
        for (QLineEdit* field : screen->findChildren<QLineEdit*>())
            if (field->accessibleName() == name && field->isVisibleTo(screen))
                return field;
        return nullptr;
    }

    // Clicks into the field and types, as a user does; `replace` first selects what it holds.
    static void typeInto(QLineEdit* field, const QString& text, bool replace = false)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        if (replace)
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    static QString screenshotPath(const QString& name)
    {
        QDir().mkpath(testing_support::screenshotDir());
        return (testing_support::screenshotDir() + QLatin1Char('/')) + name + QStringLiteral(".png");
    }

    std::shared_ptr<settings::MemoryDefaultsStore> store;
    std::shared_ptr<ReloadCounter> engine;
    std::shared_ptr<ReloadCounter> alwaysOn;
    std::unique_ptr<QWidget> host;
    settings_ui::SettingsScreen* root = nullptr;
    std::shared_ptr<AccountValuesStandIn> account;
};

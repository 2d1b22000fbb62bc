#pragma once
// A navigation shell started as the boot starts it, over a badge service with its own folder,
// and user defaults cleared of every key the shell reads or writes.
#include "core/Askable.h"
#include "core/BadgeInfoProvider.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "widgets/GradientView.h"
#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace shell_testing {

inline void clearShellDefaults()
{
    auto& defaults = platform::UserDefaults::standard();
    for (const QString& key : defaults.dictionaryRepresentation().keys())
        defaults.removeObject(key);
}

// Writes the top-level entries of a property-list fixture into the user defaults, as the
// settings import does.
inline void importSettingsFixture(const QString& name)
{
    QString error;
    const QVariantMap values
        = platform::PropertyList::read(
              testing_support::sourcePath(QStringLiteral("tests/shell/fixtures")) + QLatin1Char('/') + name, &error)
              .toMap();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        platform::UserDefaults::standard().setObject(it.key(), it.value());
}

// A registry value for the length of a test.
class ScopedRegistration {
public:
    ScopedRegistration(const std::shared_ptr<QObject>& value, const QString& key)
        : key_(key)
    {
        core::Askable::registerConstValue(value, key);
    }
    ~ScopedRegistration() { core::Askable::unregisterKey(key_); }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;

private:
    QString key_;
};

inline void spinEvents() { EXPECT_TRUE(testing_support::drainEvents()); }

// A badge source with a fixed value.
class Counter : public core::BadgeInfoProvider {
public:
    Counter(QString key, qint64 value)
        : key(std::move(key))
        , value(value)
    {
    }
    QString badgeKey() const override { return key; }
    qint64 currentBadgeValue() override { return value; }
    QString key;
    qint64 value;
};

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgets::Environment::reset();
        widgets::Environment::setAnimationsEnabled(false);
        clearShellDefaults();
        badges = std::make_shared<core::BadgesManager>(badgeFolder.path());
        core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
    }

    void TearDown() override
    {
        stopShell();
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        badges.reset();
        clearShellDefaults();
        widgets::Environment::reset();
    }

    // Construction, setup and, unless mode is "push-call", the finalize phase of the boot.
    void startShell(const QString& mode = QStringLiteral("normal"))
    {
        views = std::make_shared<shell::DorvoViews>();
        core::Askable::registerConstValue(views, shell::kDorvoViewsInstance.text());
        views->bootSetup(mode);
        views->bootFinalize(mode);
        spinEvents();
    }

    void stopShell()
    {
        if (!views)
            return;
        core::Askable::unregisterKey(shell::kDorvoViewsInstance);
        views.reset();
        spinEvents();
    }

    shell::CustomToolBarViewController* bar() const { return views->requestTopBar(); }

    QString saveScreenshot(const QString& name, QWidget* view)
    {
        QDir().mkpath(testing_support::screenshotDir());
        const QString path = testing_support::screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        view->grab().save(path);
        return path;
    }

    QTemporaryDir badgeFolder;
    std::shared_ptr<core::BadgesManager> badges;
    std::shared_ptr<shell::DorvoViews> views;
};

} // namespace shell_testing

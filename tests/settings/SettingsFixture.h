#pragma once
// Every settings test starts from an empty in-memory store, no providers, no rules and an empty
// registry, and can import a fixture file or a settings text of its own.
#include "core/Askable.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsWrapper.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<settings::MemoryDefaultsStore>();
        settings::DefaultsStore::setStandard(store);
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
    }

    void TearDown() override
    {
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(nullptr);
    }

    static QString fixture(const QString& name)
    {
        return testing_support::sourcePath(QStringLiteral("tests/settings/fixtures/")) + name;
    }

    bool importFixture(const QString& name)
    {
        return settings::SettingsImporter(fixture(name),
                                          testing_support::sourcePath(QStringLiteral("tests/settings/fixtures")))
            .importIfNeeded();
    }

    // Writes the text as a file of a temporary resources folder (next to any written before).
    QString writeResource(const QString& name, const QByteArray& text)
    {
        QFile file(resources.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return file.fileName();
    }

    bool importText(const QByteArray& text)
    {
        return settings::SettingsImporter(writeResource(QStringLiteral("settings.xml"), text), resources.path())
            .importIfNeeded();
    }

    // A new launch: the process-wide state is gone, the store stays.
    void relaunch()
    {
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
    }

    QVariant stored(const QString& key) const { return store->value(key); }

    std::shared_ptr<settings::MemoryDefaultsStore> store;
    QTemporaryDir resources;
};

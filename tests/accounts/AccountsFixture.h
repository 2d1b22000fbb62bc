#pragma once
// Accounts tests run over the real files of the test's data root: the accounts folder of the
// Library, a user-defaults property list and the keychain file, all emptied before each test.
#include "accounts/FileMembersSerializer.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "settings/UserDefaultsStore.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

class AccountsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        settings::SettingsWrapper::reset();
        QDir(folder()).removeRecursively();
        QFile::remove(defaultsPath());
        QFile::remove(platform::Keychain::standard().path());
        relaunchDefaults();
    }

    void TearDown() override
    {
        manager.reset();
        settings::SettingsWrapper::reset();
        settings::DefaultsStore::setStandard(nullptr);
        core::Askable::destroy();
    }

    // A new process as far as the settings are concerned: a fresh store over the same files.
    void relaunchDefaults()
    {
        defaults = std::make_shared<settings::UserDefaultsStore>(defaultsPath(), platform::Keychain::standard().path());
        settings::DefaultsStore::setStandard(defaults);
    }

    // A new manager over a new file store, loaded from disk the way start-up does.
    std::shared_ptr<accounts::MembersManager> launch()
    {
        manager.reset();
        relaunchDefaults();
        manager = std::make_shared<accounts::MembersManager>();
        store = std::make_shared<accounts::FileMembersSerializer>(QStringLiteral("accounts"));
        manager->addSerializer(store, QStringLiteral("files"));
        manager->reloadAll();
        return manager;
    }

    static QString folder() { return platform::Paths::library() + QStringLiteral("/accounts"); }
    static QString defaultsPath() { return platform::Paths::preferences() + QStringLiteral("/accounts-test.plist"); }

    static QByteArray fileText(const QString& name)
    {
        QFile file(folder() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& name, const QByteArray& text)
    {
        QDir().mkpath(folder());
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    static std::shared_ptr<accounts::Member> member(int uid, const QString& user,
                                                    const QString& password = QStringLiteral("pw"),
                                                    const QString& server = QStringLiteral("sip.example.org"))
    {
        return accounts::Member::create(uid, user, password, server);
    }

    std::shared_ptr<settings::UserDefaultsStore> defaults;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<accounts::FileMembersSerializer> store;
};

#pragma once
#include "settings/DefaultsStore.h"

#include <memory>

namespace platform {
class Keychain;
class UserDefaults;
} // namespace platform

namespace settings {

// The settings in the platform's user-defaults store; secrets in its keychain (service
// "settings", the secret's name as account), never among the plain values.
class UserDefaultsStore : public DefaultsStore {
public:
    // The application's own user defaults and keychain.
    UserDefaultsStore();
    // Stores of their own at these files (tests, a second profile).
    UserDefaultsStore(const QString& defaultsPath, const QString& keychainPath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList allKeys() const override;
    QVariant secret(const QString& name) const override;
    bool setSecret(const QString& name, const QString& value) override;
    void removeSecret(const QString& name) override;
    void beginBatch() override;
    void endBatch() override;

    platform::UserDefaults& defaults() const { return *defaults_; }
    platform::Keychain& keychain() const { return *keychain_; }

private:
    std::shared_ptr<platform::UserDefaults> ownDefaults;
    std::shared_ptr<platform::Keychain> ownKeychain;
    platform::UserDefaults* defaults_;
    platform::Keychain* keychain_;
};

} // namespace settings

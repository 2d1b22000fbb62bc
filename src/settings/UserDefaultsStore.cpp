/*
 * Forwards plain settings to a user-defaults object and secrets to a keychain object, both reached
 * through raw pointers. These point either at the platform's standard instances or at instances
 * the store holds itself. Failed writes are logged, and setSecret also tells its caller.
 * beginBatch and endBatch bracket a group of writes by deferring and resuming the saves of both
 * objects.
 */
#include "settings/UserDefaultsStore.h"

#include "core/Log.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace settings {

namespace {
const QString kSecretService = QStringLiteral("settings");
} // namespace

UserDefaultsStore::UserDefaultsStore()
    : defaults_(&platform::UserDefaults::standard())
    , keychain_(&platform::Keychain::standard())
{
}

// The owning pointers are declared before the raw ones in the class, so they are already filled
// when get() is called here.
UserDefaultsStore::UserDefaultsStore(const QString& defaultsPath, const QString& keychainPath)
    : ownDefaults(std::make_shared<platform::UserDefaults>(defaultsPath))
    , ownKeychain(std::make_shared<platform::Keychain>(keychainPath))
    , defaults_(ownDefaults.get())
    , keychain_(ownKeychain.get())
{
}

QVariant UserDefaultsStore::value(const QString& key) const { return defaults_->object(key); }

void UserDefaultsStore::setValue(const QString& key, const QVariant& value)
{
    if (!defaults_->setObject(key, value))
        LOGE("Settings value %@ cannot be kept in the user defaults", key);
}

void UserDefaultsStore::remove(const QString& key) { defaults_->removeObject(key); }

QStringList UserDefaultsStore::allKeys() const { return defaults_->dictionaryRepresentation().keys(); }

QVariant UserDefaultsStore::secret(const QString& name) const
{
    const auto stored = keychain_->genericPassword(kSecretService, name);
    // An invalid QVariant means there is no such secret; a stored empty secret comes back as a
    // valid, empty text.
    return stored ? QVariant(QString::fromUtf8(*stored)) : QVariant();
}

bool UserDefaultsStore::setSecret(const QString& name, const QString& value)
{
    QString error;
    if (keychain_->setGenericPassword(kSecretService, name, value.toUtf8(), &error))
        return true;
    LOGE("Settings secret %@ cannot be kept: %@", name, error);
    return false;
}

void UserDefaultsStore::beginBatch()
{
    defaults_->deferSaves();
    keychain_->deferSaves();
}

void UserDefaultsStore::endBatch()
{
    defaults_->resumeSaves();
    QString error;
    // The deferred keychain save can fail here, after setSecret has returned, so the failure is
    // logged and not handed to the caller.
    if (!keychain_->resumeSaves(&error))
        LOGE("Settings secrets cannot be kept: %@", error);
}

void UserDefaultsStore::removeSecret(const QString& name) { keychain_->deleteGenericPassword(kSecretService, name); }

} // namespace settings

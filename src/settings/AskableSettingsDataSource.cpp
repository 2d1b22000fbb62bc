/*
 * Serves settings keys that start with one prefix: the prefix is cut off, and the rest names a
 * registry entry or, on reads where it contains "$_", a key path in the defaults store.
 */
#include "settings/AskableSettingsDataSource.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"

namespace settings {

const QString AskableSettingsDataSource::prefix = QStringLiteral(":asds/");

bool AskableSettingsDataSource::acceptsKey(const QString& key) const { return key.startsWith(prefix); }

QVariant AskableSettingsDataSource::valueForKey(const QString& key) const
{
    // A foreign key reads as an invalid QVariant, and setValue ignores it.
    if (!acceptsKey(key))
        return {};
    const QString rest = key.mid(prefix.size());
    if (rest.contains(QLatin1String("$_")))
        return keypath::valueIn(*DefaultsStore::standard(), rest);
    return core::Askable::askForObject(rest);
}

void AskableSettingsDataSource::setValue(const QVariant& value, const QString& key)
{
    if (!acceptsKey(key))
        return;
    const QString rest = key.mid(prefix.size());
    core::Askable::unregisterKey(rest);
    core::Askable::registerConstValue(value, rest);
    // The value of a secret key is masked so that it does not reach the log.
    LOGV("Change askable value via Settings data source %@ = %@", rest,
         core::Askable::isSecretKey(rest) ? QStringLiteral("***") : core::describe(value));
}

} // namespace settings

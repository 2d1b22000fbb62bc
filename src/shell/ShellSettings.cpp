/*
 * Looks a setting up in the facade first and, when that gives an invalid or null value, in the
 * user defaults, where "a!b" is read as the path "a.b".
 */
#include "shell/ShellSettings.h"

#include "core/Utils.h"
#include "widgets/ShellEnvironment.h"

namespace shell {

QVariant ShellSettings::value(const QString& key)
{
    const QVariant fromFacade = widgets::Environment::settingValue(key);
    if (fromFacade.isValid() && !fromFacade.isNull())
        return fromFacade;
    QString path = key;
    path.replace(QLatin1Char('!'), QLatin1Char('.'));
    return userDefault(path);
}

QVariant ShellSettings::userDefault(const QString& keyPath)
{
    return core::Utils::objectFromUserDefaultsForPath(keyPath);
}

bool ShellSettings::userDefaultBool(const QString& keyPath)
{
    const QVariant value = userDefault(keyPath);
    // Text needs its own rule, since QVariant would turn "NO" into true. Here "YES", "true" and
    // "1" are true, while "NO", "0" and, because case counts, "yes" are false.
    if (value.typeId() == QMetaType::QString)
        return value.toString() == QLatin1String("YES") || value.toString() == QLatin1String("true")
            || value.toString().toInt() != 0;
    return value.toBool();
}

} // namespace shell

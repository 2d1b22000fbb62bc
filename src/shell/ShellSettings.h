#pragma once
// The shell's reads of the settings facade. Until the settings subsystem installs its reader, a
// key is looked up in the user defaults as a dotted key path ("!" standing for ".").
#include <QString>
#include <QVariant>

namespace shell {

class ShellSettings {
public:
    ShellSettings() = delete;
    // Invalid when the key has no value.
    static QVariant value(const QString& key);
    // The user-defaults value at a dotted key path, invalid when none.
    static QVariant userDefault(const QString& keyPath);
    static bool userDefaultBool(const QString& keyPath);
};

} // namespace shell

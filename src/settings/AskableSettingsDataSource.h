#pragma once
#include "settings/SettingsDataProvider.h"

namespace settings {

// ":asds/<registry key>": the value bound in the registry; companions ("$_t", ...) of such keys
// live in the defaults store under the registry key name.
class AskableSettingsDataSource : public SettingsDataProvider {
public:
    static const QString prefix;

    bool acceptsKey(const QString& key) const override;
    QVariant valueForKey(const QString& key) const override;
    // Replaces an earlier binding of the key, so the setting can be changed more than once.
    void setValue(const QVariant& value, const QString& key) override;
};

} // namespace settings

#pragma once
// A provider answers a whole key space of the settings facade from somewhere other than the
// defaults store (":asds/" the registry, ":msds/" the accounts).
#include <QString>
#include <QVariant>

namespace settings {

class SettingsDataProvider {
public:
    virtual ~SettingsDataProvider() = default;
    virtual bool acceptsKey(const QString& key) const = 0;
    virtual QVariant valueForKey(const QString& key) const = 0;
    virtual void setValue(const QVariant& value, const QString& key) = 0;
};

} // namespace settings

#pragma once
#include "settings/DefaultsStore.h"

namespace settings {

// The values in an XML property list under the Preferences folder ("<bundle id>.plist"); each
// secret in a file of its own, readable by the user alone, in Library/Secrets.
class PlistDefaultsStore : public DefaultsStore {
public:
    PlistDefaultsStore();
    PlistDefaultsStore(const QString& plistPath, const QString& secretsFolder);
    ~PlistDefaultsStore() override;

    QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList allKeys() const override { return values.keys(); }
    bool synchronize() override;
    QVariant secret(const QString& name) const override;
    bool setSecret(const QString& name, const QString& value) override;
    void removeSecret(const QString& name) override;

    QString path() const { return plistPath; }

private:
    QString secretPath(const QString& name) const;

    QString plistPath;
    QString secretsFolder;
    QVariantMap values;
    bool dirty = false;
};

} // namespace settings

#pragma once
#include "settings/DefaultsStore.h"

#include <QHash>

namespace settings {

// A store that lives in memory only: for tests and for runs that must not touch the disk.
class MemoryDefaultsStore : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override { values.remove(key); }
    QStringList allKeys() const override { return values.keys(); }
    bool synchronize() override;
    QVariant secret(const QString& name) const override;
    bool setSecret(const QString& name, const QString& value) override;
    void removeSecret(const QString& name) override { secrets.remove(name); }

    int synchronizeCount() const { return synchronizations; }

private:
    QVariantMap values;
    QHash<QString, QString> secrets;
    int synchronizations = 0;
};

} // namespace settings

#pragma once
// The seam between the settings model and the place settings are kept: typed values by top-level
// key, plus a separate store for secrets (password values never sit among the plain values).
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace settings {

class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // An invalid QVariant when the key has no value.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList allKeys() const = 0;
    // Writes the values to disk; true when they are safe.
    virtual bool synchronize() { return true; }

    // The secret of that name as a QString, or an invalid QVariant.
    virtual QVariant secret(const QString& name) const = 0;
    virtual bool setSecret(const QString& name, const QString& value) = 0;
    virtual void removeSecret(const QString& name) = 0;

    // While one lives, the plain values and the secrets are each written to disk once, when it
    // ends, not once per change.
    class Batch {
    public:
        explicit Batch(DefaultsStore& store)
            : store(store)
        {
            store.beginBatch();
        }
        ~Batch() { store.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        DefaultsStore& store;
    };
    virtual void beginBatch() {}
    virtual void endBatch() {}

    // Every plain value by key (the secrets are not part of it).
    QVariantMap dictionaryRepresentation() const;

    // The process-wide store the settings model works on; the property-list one unless replaced.
    static std::shared_ptr<DefaultsStore> standard();
    static void setStandard(std::shared_ptr<DefaultsStore> store);
};

} // namespace settings

#pragma once
// The keychain: generic-password items by service and account, kept in one file that only the
// user may read (mode 0600, in a 0700 folder) under the data root. Values are never logged.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <mutex>
#include <optional>

namespace platform {

class Keychain {
public:
    // <data root>/Keychain/keychain.plist
    static Keychain& standard();

    explicit Keychain(const QString& path);

    std::optional<QByteArray> genericPassword(const QString& service, const QString& account) const;
    // Adds or replaces the item; false (with `error` set) when the file cannot be written.
    bool setGenericPassword(const QString& service, const QString& account, const QByteArray& value,
                            QString* error = nullptr);
    // False when there was no such item or the file cannot be written.
    bool deleteGenericPassword(const QString& service, const QString& account, QString* error = nullptr);

    QString path() const { return file; }

    // While one lives, changes are kept in memory (and read from there) and the file is written
    // once when the last one ends: a batch of secrets (a settings import) costs one write.
    class DeferredSave {
    public:
        explicit DeferredSave(Keychain& keychain);
        // A failed write at the end is reported on standard error; use resumeSaves for its reason.
        ~DeferredSave();
        DeferredSave(const DeferredSave&) = delete;
        DeferredSave& operator=(const DeferredSave&) = delete;

    private:
        Keychain& keychain;
    };
    // What DeferredSave does, for holders that cannot keep a scope (one resume per defer). The
    // resume that writes the file answers false, with `error` set, when it could not.
    void deferSaves();
    bool resumeSaves(QString* error = nullptr);
    // How often the file was written by this object.
    int saveCount() const;

private:
    QVariantMap readLocked(QString* error) const;
    bool writeLocked(const QVariantMap& items, QString* error);
    bool writeFileLocked(const QVariantMap& items, QString* error);

    QString file;
    int deferrals = 0;
    // The items as they will be written when the deferral ends.
    std::optional<QVariantMap> pending;
    int saves = 0;
    mutable std::mutex mutex;
};

} // namespace platform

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

private:
    QVariantMap readLocked(QString* error) const;
    bool writeLocked(const QVariantMap& items, QString* error);

    QString file;
    mutable std::mutex mutex;
};

} // namespace platform

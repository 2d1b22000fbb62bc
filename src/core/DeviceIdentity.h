#pragma once
// The installation's identity, kept in the keychain: a per-application and a global identifier,
// each 16 bytes as 32 upper-case hexadecimal characters, made once. Also the hardware model and
// the link-level address.
#include <QString>
#include <QVariantMap>
#include <memory>

namespace platform {
class Keychain;
}

namespace core {

class DeviceIdentity {
public:
    static QString uniqueDeviceIdentifier();
    static QString uniqueGlobalDeviceIdentifier();
    // 4 secure random bytes, the current absolute time as a double (8 bytes), 4 random bytes.
    static QString generateUID();

    // The address of "en0", else of the first interface (not loopback) that has one;
    // "%02X:%02X:%02X:%02X:%02X:%02X", null when none can be read.
    static QString macAddress();
    // The hardware model, as uname(2) reports it.
    static QString machine();

    static QString deviceItemKey();
    static constexpr const char* globalItemKey = "uniqueGlobalDeviceIdentifier";

    static QVariantMap getKeychainQuery(const QString& key);
    // Replaces the item of the key with the archive of `data`; false (logged) when it fails.
    static bool save(const QString& key, const QVariantMap& data);
    // The unarchived value, empty when missing or unreadable.
    static QVariantMap load(const QString& key);

    // The identifier stored under `key`, made and stored when missing. While the keychain cannot
    // be written (logged, `stored` false) the run keeps answering the identifier it made.
    static QString identifierFor(const QString& key, bool* stored = nullptr);

    // Tests point the identity at another keychain; null goes back to the standard one.
    static void useKeychain(std::shared_ptr<platform::Keychain> keychain);
};

} // namespace core

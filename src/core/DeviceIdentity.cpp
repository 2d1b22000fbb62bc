/*
 * Makes and keeps identifiers in the keychain, and reads the machine type and a network address
 * from the system. A request goes through identifierFor, which loads the stored item and, when
 * there is none, makes an identifier and saves it. If saving fails, the identifier stays in a
 * table in memory, so later calls in the same run get the same answer. Two levels of locks keep
 * this consistent: one per key around the whole sequence, and one shared lock around each access
 * to the keychain and the table.
 */
#include "core/DeviceIdentity.h"

#include "core/Log.h"
#include "core/SecureRandom.h"
#include "platform/Bundle.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <sys/utsname.h>

namespace core {

namespace {

// Guards testKeychain, madeThisRun and the keychain calls. It is not recursive, and load and save
// take it themselves, so it must not be held when they are called. A key's lock is taken before
// it, never after.
std::mutex identityMutex;
std::shared_ptr<platform::Keychain> testKeychain;
QHash<QString, QString> madeThisRun;

// One lock per key, held from the load to the save, so that concurrent first callers agree on
// the identifier one of them made. Never freed: there are only a few keys.
std::mutex keyLocksMutex;
std::mutex& keyLock(const QString& key)
{
    static QHash<QString, std::shared_ptr<std::mutex>> locks;
    std::lock_guard lock(keyLocksMutex);
    auto& entry = locks[key];
    // Held by pointer so that the mutex stays at its address when the hash grows; callers use the
    // reference after keyLocksMutex is released.
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return *entry;
}

// Call with identityMutex held for as long as the reference is used, since useKeychain may replace
// the test keychain.
platform::Keychain& keychain() { return testKeychain ? *testKeychain : platform::Keychain::standard(); }

// Seconds since 1 January 2001 00:00 UTC.
double absoluteTime()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

// Expects an entry whose address is present and of family AF_PACKET, as macAddress checks first;
// the cast relies on it.
QString macOf(const ifaddrs* a)
{
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6)
        return {};
    const unsigned char* m = ll->sll_addr;
    // An address of six zero bytes counts as none, so the search moves on to another interface.
    if (!(m[0] | m[1] | m[2] | m[3] | m[4] | m[5]))
        return {};
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace

QString DeviceIdentity::deviceItemKey() { return format("uniqueDeviceIdentifier_%@", platform::Bundle::identifier()); }

QString DeviceIdentity::uniqueDeviceIdentifier() { return identifierFor(deviceItemKey()); }

QString DeviceIdentity::uniqueGlobalDeviceIdentifier() { return identifierFor(QString::fromLatin1(globalItemKey)); }

QString DeviceIdentity::generateUID()
{
    QByteArray bytes = SecureRandom::bytes(32);
    // The copy below writes bytes 4 to 11 and the result takes the first 16, so a shorter answer
    // from the random source ends here with a null string.
    if (bytes.size() < 16)
        return {};
    const double now = absoluteTime();
    static_assert(sizeof(double) == 8);
    // The double is copied in the machine's own byte order and shows up as characters 8 to 23 of
    // the text.
    std::memcpy(bytes.data() + 4, &now, 8);
    return QString::fromLatin1(bytes.left(16).toHex().toUpper());
}

QVariantMap DeviceIdentity::getKeychainQuery(const QString& key)
{
    return {
        {QStringLiteral("class"), QStringLiteral("genericPassword")},
        {QStringLiteral("service"), key},
        {QStringLiteral("account"), key},
        {QStringLiteral("accessible"), QStringLiteral("afterFirstUnlock")},
    };
}

bool DeviceIdentity::save(const QString& key, const QVariantMap& data)
{
    std::lock_guard lock(identityMutex);
    auto& chain = keychain();
    // The old item is removed and the new one written under one lock, so a load on another thread
    // cannot fall between the two.
    chain.deleteGenericPassword(key, key);
    QString error;
    if (!chain.setGenericPassword(key, key, platform::PropertyList::toXml(data), &error)) {
        LOGE("Keychain write of %@ failed: %@", key, error);
        return false;
    }
    return true;
}

QVariantMap DeviceIdentity::load(const QString& key)
{
    std::optional<QByteArray> data;
    {
        std::lock_guard lock(identityMutex);
        data = keychain().genericPassword(key, key);
    }
    // A missing item is normal on first use and is not logged, unlike one that cannot be parsed.
    if (!data)
        return {};
    QString error;
    // Parsing works on the bytes already fetched, so the shared lock is no longer needed.
    const QVariant value = platform::PropertyList::fromXml(*data, &error);
    if (value.typeId() != QMetaType::QVariantMap) {
        LOGE("Unarchive of %@ failed: %@", key, error.isEmpty() ? QStringLiteral("not a dictionary") : error);
        return {};
    }
    return value.toMap();
}

QString DeviceIdentity::identifierFor(const QString& key, bool* stored)
{
    std::lock_guard sameKey(keyLock(key));
    const QVariantMap item = load(key);
    const QString uid = item.value(QStringLiteral("uid")).toString();
    if (!item.isEmpty() && !uid.isEmpty()) {
        if (stored)
            *stored = true;
        return uid;
    }
    QString made;
    {
        // An identifier left from an earlier failed save is taken up again before a new one is
        // made.
        std::lock_guard lock(identityMutex);
        made = madeThisRun.value(key);
        if (made.isEmpty()) {
            made = generateUID();
            madeThisRun.insert(key, made);
        }
    }
    // identityMutex has been released because save locks it; the lock of the key is still held, so
    // no second caller can make another identifier meanwhile.
    const bool ok = save(key, {{QStringLiteral("uid"), made}});
    if (ok) {
        // Kept only while the keychain fails; once stored, the keychain is the one source.
        std::lock_guard lock(identityMutex);
        madeThisRun.remove(key);
    }
    if (stored)
        *stored = ok;
    return made;
}

void DeviceIdentity::useKeychain(std::shared_ptr<platform::Keychain> chain)
{
    std::lock_guard lock(identityMutex);
    testKeychain = std::move(chain);
    // Identifiers made while the previous keychain was in use must not be written into the new
    // one.
    madeThisRun.clear();
}

QString DeviceIdentity::macAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString en0;
    QString first;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs may list an interface without an address. The AF_PACKET entries are the ones
        // that carry a hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const QString mac = macOf(a);
        if (mac.isEmpty())
            continue;
        // "en0" wins wherever it stands in the list, so the loop runs to the end instead of
        // stopping at the first address.
        if (std::strcmp(a->ifa_name, "en0") == 0)
            en0 = mac;
        else if (first.isEmpty())
            first = mac;
    }
    ::freeifaddrs(list);
    return en0.isEmpty() ? first : en0;
}

QString DeviceIdentity::machine()
{
    utsname names{};
    if (::uname(&names) != 0)
        return {};
    // This is the machine field, for example "x86_64" or "aarch64".
    return QString::fromUtf8(names.machine);
}

} // namespace core

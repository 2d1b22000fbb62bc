/*
 * Checks that the two device identifiers are created once, kept in a keychain and handed out
 * unchanged afterwards. Persistence is tested with real processes: a test starts this same binary
 * again with its own data root, and the child test writes both identifiers to a file that the
 * parent reads back. The other tests swap in a keychain through useKeychain, which affects the
 * whole process, so each of them has to set it back to nullptr before its folder goes away.
 */
#include "core/DeviceIdentity.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <thread>
#include <vector>

using core::DeviceIdentity;

namespace {
// Sixteen bytes as 32 uppercase hex digits; lowercase digits or separators do not match.
const QRegularExpression identifierForm(QStringLiteral("^[0-9A-F]{32}$"));

// Both identifiers as a child process with the given data root reports them.
QStringList identifiersInProcess(const QString& home)
{
    // Lives until the function returns, so the file is read before its folder is removed.
    QTemporaryDir out;
    const QString file = out.filePath("ids.txt");
    QProcess child;
    // Starts from the parent's environment, so the child keeps everything else it needs to run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SOFTPHONE_HOME", home);
    env.insert("DEVICE_IDENTITY_OUT", file);
    child.setProcessEnvironment(env);
    // The filter matters: without it the child would also run the tests that start children, and
    // so on without end.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DeviceIdentityChild.*"});
    // Every failure ends in an empty list, which the caller's check for two entries catches. A
    // child that skips its test still exits with 0, but then there is no file to open.
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n');
}

// The member order counts: dir is built first because the path of chain comes from it. The
// destructor body runs before the members go, so DeviceIdentity has let go of the keychain by the
// time the folder is deleted.
struct TemporaryKeychain {
    TemporaryKeychain()
        : chain(std::make_shared<platform::Keychain>(dir.filePath("keychain.plist")))
    {
        DeviceIdentity::useKeychain(chain);
    }
    ~TemporaryKeychain() { DeviceIdentity::useKeychain(nullptr); }
    QTemporaryDir dir;
    std::shared_ptr<platform::Keychain> chain;
};
} // namespace

// Runs only inside the child process that the tests below start.
TEST(DeviceIdentityChild, ReportsTheIdentifiers)
{
    // Set only by identifiersInProcess; an ordinary run of the whole binary skips here.
    const QString out = qEnvironmentVariable("DEVICE_IDENTITY_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Device identifier first, global one second, with no newline at the end, so that the parent's
    // split gives exactly two entries.
    f.write(
        (DeviceIdentity::uniqueDeviceIdentifier() + '\n' + DeviceIdentity::uniqueGlobalDeviceIdentifier()).toUtf8());
}

TEST(DeviceIdentity, StableAcrossProcessesOfOneHomeAndDifferentBetweenHomes)
{
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    const QStringList first = identifiersInProcess(homeA.path());
    const QStringList second = identifiersInProcess(homeA.path());
    const QStringList other = identifiersInProcess(homeB.path());
    // Must stop the test on failure, since the indexing below would run past an empty list.
    ASSERT_EQ(first.size(), 2);
    for (const QString& id : first)
        EXPECT_TRUE(identifierForm.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(second, first);
    ASSERT_EQ(other.size(), 2);
    EXPECT_NE(other[0], first[0]);
    EXPECT_NE(other[1], first[1]);
    EXPECT_NE(first[0], first[1]);
    // Kept in the keychain file, not in the application's files.
    EXPECT_TRUE(QFile::exists(homeA.filePath("Keychain/keychain.plist")));
}

TEST(DeviceIdentity, NewIdentifiersCarryTheTimeBetweenRandomBytes)
{
    const QString a = DeviceIdentity::generateUID();
    const QString b = DeviceIdentity::generateUID();
    EXPECT_TRUE(identifierForm.match(a).hasMatch());
    EXPECT_NE(a, b);
    // Bytes 4 to 11 of the 16 hold a double in the machine's own byte order, counting seconds from
    // 978307200 s after the Unix epoch. The margin of 60 s covers the time between generating and
    // checking.
    const QByteArray bytes = QByteArray::fromHex(a.toLatin1());
    double seconds = 0;
    std::memcpy(&seconds, bytes.constData() + 4, 8);
    const double expected = double(QDateTime::currentSecsSinceEpoch() - 978307200);
    EXPECT_NEAR(seconds, expected, 60);
}

// Walks one keychain item through four states: fresh, deleted, readable but without a "uid", and
// unreadable. Each loss must give a new well-formed identifier instead of an empty one.
TEST(DeviceIdentity, MissingEmptyOrBrokenItemsAreReplaced)
{
    TemporaryKeychain keychain;
    const QString key = "uniqueGlobalDeviceIdentifier";
    const QString first = DeviceIdentity::uniqueGlobalDeviceIdentifier();
    EXPECT_EQ(DeviceIdentity::load(key).value("uid"), QVariant(first));
    EXPECT_EQ(DeviceIdentity::uniqueGlobalDeviceIdentifier(), first);
    EXPECT_NE(DeviceIdentity::uniqueDeviceIdentifier(), first);

    // The key serves as both service and account, as getKeychainQuery also builds it.
    ASSERT_TRUE(keychain.chain->deleteGenericPassword(key, key));
    const QString second = DeviceIdentity::uniqueGlobalDeviceIdentifier();
    EXPECT_NE(second, first);
    EXPECT_EQ(DeviceIdentity::uniqueGlobalDeviceIdentifier(), second);

    ASSERT_TRUE(keychain.chain->setGenericPassword(key, key, platform::PropertyList::toXml(QVariantMap())));
    const QString third = DeviceIdentity::uniqueGlobalDeviceIdentifier();
    EXPECT_TRUE(identifierForm.match(third).hasMatch());
    EXPECT_NE(third, second);

    // Captured only from here on, so the single expected error belongs to the unreadable item and
    // not to the empty map before it.
    testing_support::LogCapture capture;
    ASSERT_TRUE(keychain.chain->setGenericPassword(key, key, "not an archive"));
    const QString fourth = DeviceIdentity::uniqueGlobalDeviceIdentifier();
    EXPECT_TRUE(identifierForm.match(fourth).hasMatch());
    EXPECT_EQ(capture.messages(core::LogError).filter("Unarchive of uniqueGlobalDeviceIdentifier failed: ").size(), 1);
    EXPECT_EQ(DeviceIdentity::uniqueGlobalDeviceIdentifier(), fourth);
}

TEST(DeviceIdentity, AFailedKeychainWriteIsReportedAndTheRunKeepsItsIdentifier)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("keychain.plist"))); // a folder where the file should be
    DeviceIdentity::useKeychain(std::make_shared<platform::Keychain>(dir.filePath("keychain.plist")));
    testing_support::LogCapture capture;
    // Starts as true so that the check below proves the call itself wrote false.
    bool stored = true;
    const QString first = DeviceIdentity::identifierFor("uniqueGlobalDeviceIdentifier", &stored);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(identifierForm.match(first).hasMatch());
    EXPECT_EQ(capture.messages(core::LogError).filter("Keychain write of uniqueGlobalDeviceIdentifier failed").size(),
              1);
    // The identifier itself must not leak into any log message, whatever its level.
    EXPECT_FALSE(capture.messages().join('\n').contains(first));
    EXPECT_EQ(DeviceIdentity::uniqueGlobalDeviceIdentifier(), first);
    // No TemporaryKeychain here, so the reset is done by hand.
    DeviceIdentity::useKeychain(nullptr);
}

TEST(DeviceIdentity, ConcurrentFirstCallersGetOneIdentifier)
{
    constexpr int threads = 12;
    // Each round starts with an empty keychain, which gives the race for the first creation four
    // chances to show.
    for (int round = 0; round < 4; ++round) {
        TemporaryKeychain keychain;
        std::latch start(threads);
        std::vector<QString> device(threads);
        std::vector<QString> global(threads);
        std::vector<std::thread> callers;
        for (int i = 0; i < threads; ++i) {
            // i is captured by value because the loop changes it while threads run; each thread
            // writes only its own slot, so the vectors need no lock.
            callers.emplace_back([&, i] {
                start.arrive_and_wait();
                device[i] = DeviceIdentity::uniqueDeviceIdentifier();
                global[i] = DeviceIdentity::uniqueGlobalDeviceIdentifier();
            });
        }
        for (auto& t : callers)
            t.join();
        EXPECT_TRUE(identifierForm.match(device[0]).hasMatch());
        EXPECT_EQ(std::set(device.begin(), device.end()).size(), 1u) << "round " << round;
        EXPECT_EQ(std::set(global.begin(), global.end()).size(), 1u) << "round " << round;
        EXPECT_NE(device[0], global[0]);
        // The stored value must be the one all callers received; a late writer that replaced it
        // would show only here.
        EXPECT_EQ(DeviceIdentity::load(DeviceIdentity::deviceItemKey()).value("uid"), QVariant(device[0]));
        EXPECT_EQ(DeviceIdentity::load(DeviceIdentity::globalItemKey).value("uid"), QVariant(global[0]));
    }
}

TEST(DeviceIdentity, MachineAndQuery)
{
    EXPECT_FALSE(DeviceIdentity::machine().isEmpty());
    const QString mac = DeviceIdentity::macAddress();
    // A null address is accepted, so only a present one is checked for its form.
    if (!mac.isNull()) {
        EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(mac).hasMatch()) << mac.toStdString();
    }
    const QVariantMap query = DeviceIdentity::getKeychainQuery("k");
    EXPECT_EQ(query.value("service"), QVariant("k"));
    EXPECT_EQ(query.value("account"), QVariant("k"));
    EXPECT_TRUE(DeviceIdentity::deviceItemKey().startsWith("uniqueDeviceIdentifier_"));
}

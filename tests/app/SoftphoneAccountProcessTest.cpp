// The program with an account stored in its data root, registering at a real Kamailio on
// 127.0.0.1: registered at start, unregistered at exit, and shown as registered in the more menu.
#include "SoftphoneRun.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testing_support::Kamailio;
using testing_support::Sipp;

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// alice of the Kamailio, enabled and the default (an older file that still holds its password).
void storeAccount(const QString& home, int port)
{
    const QString folder = home + QStringLiteral("/Library/accounts");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/1.account",
              QStringLiteral(R"({"uid":1,"username":"alice","server":"127.0.0.1","port":%1,"password":"al1ce-pw",)"
                             R"("transportType":"udp","expiryTime":300})")
                  .arg(port)
                  .toUtf8());
    writeFile(folder + "/enabled.account", "[1]");
    writeFile(folder + "/default.account", "[1]");
    // The account was set up on an earlier start, whose log-in screen is over.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Library/Preferences")));
    platform::UserDefaults(home + QStringLiteral("/Library/Preferences/") + platform::Bundle::identifier()
                           + QStringLiteral(".plist"))
        .setObject(QStringLiteral("loginScreenShowed"), true);
}

// The time stamp of the first log line that holds the text; invalid when none does.
QDateTime stampOf(const QString& log, const QString& text)
{
    for (const QString& line : log.split('\n'))
        if (line.contains(text))
            return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return {};
}

bool sawExpiresZero(const Kamailio& kamailio)
{
    for (const QString& line : kamailio.traceOf("REGISTER"))
        if (line.contains("expires=0 "))
            return true;
    return false;
}

class SoftphoneAccountProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        storeAccount(home.path(), kamailio.port());
    }

    Kamailio kamailio{QList<Kamailio::User>{{"alice", "al1ce-pw"}, {"bob", "bobpass"}}};
    QTemporaryDir home;
};

TEST_F(SoftphoneAccountProcess, RegistersTheStoredAccountAtStartAndUnregistersItAtExit)
{
    auto process = app_test::startSoftphone(home.path(), {"--verbose"});
    QString log;
    ASSERT_TRUE(app_test::waitForLog(*process, log, "on_reg_state2 0 200", 30000)) << log.toStdString();
    // From the accounts manager handing the account over to the registrar's 200.
    const QDateTime handedOver = stampOf(log, "addAccountFromNsDict");
    const QDateTime registered = stampOf(log, "on_reg_state2 0 200");
    ASSERT_TRUE(handedOver.isValid() && registered.isValid());
    EXPECT_LT(handedOver.msecsTo(registered), 1000);
    EXPECT_LT(stampOf(log, "SIP start 0x").msecsTo(registered), 5000);
    EXPECT_FALSE(sawExpiresZero(kamailio));

    process->terminate();
    ASSERT_TRUE(process->waitForFinished(30000));
    log += QString::fromUtf8(process->readAllStandardError());
    EXPECT_EQ(process->exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(testing_support::waitUntil([&] { return sawExpiresZero(kamailio); }, 5000))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    EXPECT_FALSE(log.contains("al1ce-pw"));
}

TEST_F(SoftphoneAccountProcess, TheMoreMenuShowsTheAccountRegistered)
{
    const QString file = testing_support::buildPath(QStringLiteral("more-registered.png"));
    QFile::remove(file);
    const auto run = app_test::runSoftphone(home.path(), {"--verbose", "--screenshot", "more", file});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("on_reg_state2 0 200")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("No registration answer for the default account")) << run.err.toStdString();
    EXPECT_EQ(QImage(file).size(), QSize(320, 480));
}

// The profile page of the stored account with presence on, and the presence chooser open over it.
TEST_F(SoftphoneAccountProcess, TheProfilePageAndThePresenceChooserArePictured)
{
    const QString folder = home.path() + QStringLiteral("/Library/accounts");
    writeFile(folder + "/1.account",
              QStringLiteral(R"({"uid":1,"username":"alice","server":"127.0.0.1","port":%1,"password":"al1ce-pw",)"
                             R"("transportType":"udp","expiryTime":300,"enablePresence":1,"presenceStatus":4,)"
                             R"("presenceMsg":"Back at three"})")
                  .arg(kamailio.port())
                  .toUtf8());
    for (const char* name : {"profile", "presenceChooser"}) {
        const QString file = testing_support::screenshotDir() + QStringLiteral("/app_%1.png").arg(QLatin1String(name));
        QFile::remove(file);
        const auto run = app_test::runSoftphone(home.path(), {"--screenshot", QLatin1String(name), file});
        ASSERT_EQ(run.status, 0) << name << run.err.toStdString();
        EXPECT_EQ(QImage(file).size(), QSize(320, 480)) << name;
    }
}

// Another account calls the registered program through the challenging proxy: the program takes
// the call, rings (180) and the caller's CANCEL ends it with 487.
TEST_F(SoftphoneAccountProcess, AnIncomingCallRingsUntilTheCallerCancels)
{
    auto process = app_test::startSoftphone(home.path(), {"--verbose"});
    QString log;
    ASSERT_TRUE(app_test::waitForLog(*process, log, "on_reg_state2 0 200", 30000)) << log.toStdString();
    Sipp caller("invite_auth_ring_cancel_uac.xml",
                {"-s", "alice", "-key", "caller", "bob", "-au", "bob", "-ap", "bobpass",
                 QString("127.0.0.1:%1").arg(kamailio.port())});
    QString error;
    ASSERT_TRUE(caller.start(&error)) << error.toStdString();
    EXPECT_EQ(caller.waitFinished(20000), 0) << caller.output().toStdString();
    ASSERT_TRUE(app_test::waitForLog(*process, log, "on_incoming_call finally", 10000)) << log.toStdString();
    EXPECT_TRUE(log.contains("Incoming call from")) << log.toStdString();
    process->terminate();
    ASSERT_TRUE(process->waitForFinished(30000));
}

} // namespace

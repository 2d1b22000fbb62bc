/*
 * Starts the real program as a child process on a temporary data root and judges it by exit code,
 * log text and picture. runOnce boots it, lets it exit and hands back its standard error, in which
 * the tests look for the engine's start, the order of its stop and the settings import. The
 * rendering test starts its own processes with --screenshot instead.
 */
#include "support/TestPaths.h"
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The real program, started as a user or a script would start it; returns its log.
QString runOnce(const QString& home)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home);
    // Keeps a SOFTPHONE_SETTINGS set in the tester's own environment from reaching the program.
    env.remove("SOFTPHONE_SETTINGS");
    process.setProcessEnvironment(env);
    process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), {"--verbose", "--exit-after-boot"});
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a QString.
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // The exit code below means something only after a normal exit, not after a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("Boot ended")) << log.toStdString();
    return log;
}
} // namespace

TEST(SoftphoneProcess, ExitsCleanlyAfterBoot)
{
    QTemporaryDir home;
    runOnce(home.path());
}

TEST(SoftphoneProcess, BootsTheSipEngineOnItsTransportsAndStopsItAtExit)
{
    QTemporaryDir home;
    const QString log = runOnce(home.path());
    for (const char* line : {"SIP init called", "transport TLS", "transport TCP", "transport UDP", "SIP stop 0x",
                             "SIP stop sip_cleanup OK 1", "SIP dealloc called"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    EXPECT_FALSE(log.contains("SIP start failed")) << log.toStdString();
    // Termination stops the engine before the log engine closes.
    EXPECT_LT(log.indexOf("SIP stop sip_cleanup OK"), log.indexOf("Internal log buffer cleanup"));
}

TEST(SoftphoneProcess, ImportsTheBuildSettingsOnce)
{
    QTemporaryDir home;
    const QString first = runOnce(home.path());
    EXPECT_TRUE(first.contains("New settings imported")) << first.toStdString();
    // Runs on the same data root, so it finds what the first run stored there.
    const QString second = runOnce(home.path());
    EXPECT_TRUE(second.contains("No settings import needed")) << second.toStdString();
}

TEST(SoftphoneProcess, RendersANamedScreenToAPicture)
{
    QTemporaryDir home;
    const QString file = home.filePath("more.png");
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home.path());
    process.setProcessEnvironment(env);
    process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), {"--screenshot", "more", file});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QImage picture(file);
    // A missing or unreadable file gives a null image of size 0x0, so this also proves that a
    // picture was written.
    EXPECT_EQ(picture.size(), QSize(320, 480));

    QProcess unknown;
    unknown.setProcessEnvironment(env);
    unknown.start(testing_support::buildPath(QStringLiteral("src/app/softphone")),
                  {"--screenshot", "no-such-screen", home.filePath("x.png")});
    ASSERT_TRUE(unknown.waitForFinished(60000));
    EXPECT_NE(unknown.exitCode(), 0);
}

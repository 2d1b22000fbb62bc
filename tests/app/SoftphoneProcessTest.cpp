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
    env.remove("SOFTPHONE_SETTINGS");
    process.setProcessEnvironment(env);
    process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), {"--verbose", "--exit-after-boot"});
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString log = QString::fromUtf8(process.readAllStandardError());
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

TEST(SoftphoneProcess, ImportsTheBuildSettingsOnce)
{
    QTemporaryDir home;
    const QString first = runOnce(home.path());
    EXPECT_TRUE(first.contains("New settings imported")) << first.toStdString();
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
    EXPECT_EQ(picture.size(), QSize(320, 480));

    QProcess unknown;
    unknown.setProcessEnvironment(env);
    unknown.start(testing_support::buildPath(QStringLiteral("src/app/softphone")),
                  {"--screenshot", "no-such-screen", home.filePath("x.png")});
    ASSERT_TRUE(unknown.waitForFinished(60000));
    EXPECT_NE(unknown.exitCode(), 0);
}

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The real program, started as a user or a script would start it.
TEST(SoftphoneProcess, ExitsCleanlyAfterBoot)
{
    QTemporaryDir home;
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home.path());
    process.setProcessEnvironment(env);
    process.start(SOFTPHONE_BINARY, {"--exit-after-boot"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("Boot ended")) << log.toStdString();
}

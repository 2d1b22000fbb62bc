#include "support/TestPaths.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MediaScreenshotProcess, TheMediaScreensArePictured)
{
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home.path());
    for (const char* name :
         {"voice-recorder", "voice-player", "audio-player", "video-player", "camera-overlay", "qr-scanner"}) {
        const QString file = home.filePath(QString::fromLatin1(name) + ".png");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), {"--screenshot", name, file});
        ASSERT_TRUE(process.waitForFinished(60000)) << name;
        const QString output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << name << output.toStdString();
        EXPECT_EQ(QImage(file).size(), QSize(320, 480)) << name;
    }
}

/*
 * Has the program picture six media screens, one run per screen with a shared temporary home, and
 * checks that each run exits with 0 and yields a 320 by 480 picture.
 */
#include "SoftphoneRun.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MediaScreenshotProcess, TheMediaScreensArePictured)
{
    QTemporaryDir home;
    for (const char* name :
         {"voice-recorder", "voice-player", "audio-player", "video-player", "camera-overlay", "qr-scanner"}) {
        const auto shot = app_test::screenshot(home.path(), QString::fromLatin1(name));
        EXPECT_EQ(shot.run.status, 0) << name << (shot.run.err + shot.run.out).toStdString();
        EXPECT_EQ(shot.picture.size(), QSize(320, 480)) << name;
    }
}

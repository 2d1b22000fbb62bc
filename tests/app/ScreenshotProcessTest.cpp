/*
 * Runs the real program with --screenshot, one process per screen name, and checks how it ends and
 * whether a picture appears. The first test drives QProcess directly and expects an unknown name
 * to fail with a message and no file. The others go through app_test::screenshot, which has
 * NAME.png written into the data root and loads it back. Each test has its own temporary data
 * root, shared by the runs in its loop, so a later screen starts on whatever the earlier ones left
 * there.
 */
#include "SoftphoneRun.h"
#include "support/TestPaths.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ScreenshotProcess, AScreenThatDoesNotExistFailsWithAMessageAndNoPicture)
{
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home.path());
    for (const char* name : {"no-such-screen"}) {
        // The folder is new and empty, so a file found at this path after the run can only have
        // come from the program.
        const QString file = home.filePath(QString::fromLatin1(name) + ".png");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), {"--screenshot", name, file});
        // False both when the program could not be started and when it still runs after 60
        // seconds; the assertion then leaves the test, since exit code and output would tell
        // nothing.
        ASSERT_TRUE(process.waitForFinished(60000)) << name;
        // Both streams are joined, so the message counts wherever the program prints it.
        const QString output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 1) << name << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromLatin1(name))) << name << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << name;
    }
}

TEST(ScreenshotProcess, TheDialPadTheCallRecentsAndVoicemailScreensArePictured)
{
    QTemporaryDir home;
    for (const char* name : {"dialpad",
                             "call-incoming",
                             "call-active",
                             "calls-stacked",
                             "conference",
                             "messages",
                             "conversation",
                             "new-message",
                             "emoticons",
                             "conversation-edit",
                             "messages-groups",
                             "group-conversation",
                             "group-conversation-closed",
                             "group-settings-owner",
                             "group-settings-member",
                             "group-invitation",
                             "contact-search",
                             "recent",
                             "recentDetails",
                             "voicemail",
                             "voicemailList"}) {
        const auto shot = app_test::screenshot(home.path(), QString::fromLatin1(name));
        // The status stays -1 when the run times out or crashes, so 0 stands for a normal exit
        // with code 0.
        EXPECT_EQ(shot.run.status, 0) << name << (shot.run.err + shot.run.out).toStdString();
        EXPECT_FALSE(shot.picture.isNull()) << name;
    }
}

TEST(ScreenshotProcess, AConversationsAttachmentMenuAndAPictureOpenedFromItArePictured)
{
    QTemporaryDir home;
    for (const char* name : {"attachment-menu", "image-viewer"}) {
        const auto shot = app_test::screenshot(home.path(), QString::fromLatin1(name));
        EXPECT_EQ(shot.run.status, 0) << name << (shot.run.err + shot.run.out).toStdString();
        // QImage is null when the file is missing or cannot be decoded, so this catches a run that
        // ends with 0 but leaves no usable picture.
        EXPECT_FALSE(shot.picture.isNull()) << name;
    }
}

TEST(ScreenshotProcess, TheInCallToolsCallThroughCallbackAndDialingPlanScreensArePictured)
{
    QTemporaryDir home;
    for (const char* name : {"call-chat", "call-attachments", "call-transfer", "call-stats", "callthrough",
                             "callthrough-numbers", "callback", "dialing-plan", "dialing-rule"}) {
        const auto shot = app_test::screenshot(home.path(), QString::fromLatin1(name));
        // A failed EXPECT does not stop the loop, so one run of the test reports every broken
        // screen by its name.
        EXPECT_EQ(shot.run.status, 0) << name << (shot.run.err + shot.run.out).toStdString();
        EXPECT_FALSE(shot.picture.isNull()) << name;
    }
}

TEST(ScreenshotProcess, TheLogInAndSignUpScreensArePicturedTheWebPageInItsWebEngine)
{
    QTemporaryDir home;
    for (const char* name :
         {"login", "signup-web", "signup-consent", "signup-phone", "signup-code", "country-picker"}) {
        const auto shot = app_test::screenshot(home.path(), QString::fromLatin1(name));
        EXPECT_EQ(shot.run.status, 0) << name << (shot.run.err + shot.run.out).toStdString();
        EXPECT_FALSE(shot.picture.isNull()) << name;
    }
}

/*
 * Drives the log upload screen, and the switches screen that opens it, against real files in the
 * documents folder, a local HTTP server and a log engine that only records its calls. SetUp lays
 * out two log files among decoys and writes the defaults that name the logs and their receiver.
 * The screen lists the files while it is being constructed, so files and defaults have to be ready
 * before a test builds one. The tests then click or call the screen and compare the request
 * received, the files left on disk and the recorded engine calls.
 */
#include "WebViewControllerTestSupport.h"
#include "widgets/ShellTestSupport.h"

#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "platform/Paths.h"
#include "shell/EnableLogsViewController.h"
#include "shell/Keys.h"
#include "shell/LogEngineControl.h"
#include "shell/QNDebugUploadViewController.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextEdit>

using shell::QNDebugUploadViewController;
using testing_support::CannedAnswer;

namespace {

// The SIP engine's log engine as the screens drive it.
class RecordingLogEngine : public QObject, public shell::LogEngineControl {
public:
    // Holds the calls in the order they came, with the argument, so initLogEngine(5) is kept as
    // "init 5" and a whole sequence can be compared at once.
    QStringList calls;
    void initLogEngine(int mib) override { calls << QStringLiteral("init %1").arg(mib); }
    void logEngineCleanup() override { calls << QStringLiteral("cleanup"); }
};

// The names start with the value of the "Name" default and an underscore. The order matters too:
// the listing is compared with this list joined by line breaks.
const QStringList logFiles{"Softphone_2-15-12-2026-20-1-2.txt", "Softphone_3-16-12-2026-9-30-0.txt"};

class QNDebugUploadViewControllerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The server has to run before its address is written to the defaults below.
        ASSERT_TRUE(server.start());
        documents.setPath(platform::Paths::documents());
        // The folder is wiped so that leftovers cannot disturb the exact listings. This removes
        // the folder itself as well, hence the mkpath that follows.
        documents.removeRecursively();
        ASSERT_TRUE(documents.mkpath("."));
        // The three extra names must not pass for logs: one has the prefix in the wrong place, one
        // has the prefix but no number and date, and one has neither.
        for (const QString& name : logFiles + QStringList{"notes_Softphone.txt", "Softphone_x.txt", "other.txt"})
            write(name, "log of " + name.toUtf8());
        // A folder with a perfectly good log name, to show that the name alone is not enough to be
        // listed or deleted.
        ASSERT_TRUE(documents.mkdir("Softphone_1-1-1-2026-1-1-1.txt"));
        shell_testing::setDefault("Name", "Softphone");
        // The space and the ampersand make the upload query depend on correct percent-encoding.
        shell_testing::setDefault("Ver", "4.2 beta&x");
        shell_testing::setDefault("logUpload", "1");
        shell_testing::setDefault("logReceiverURL", server.url("/logs"));
        engine = std::make_shared<RecordingLogEngine>();
        core::Askable::registerConstValue(engine, shell::kSipManagerLogEngine.text());
    }
    void TearDown() override
    {
        // The registry outlives the fixture, so the key is taken out here and later tests do not
        // meet this recorder.
        core::Askable::unregisterKey(shell::kSipManagerLogEngine);
        shell_testing::clearDefaults({"Name", "Ver", "logUpload", "logReceiverURL", "logToFiles", "logToConsole"});
        documents.removeRecursively();
        ShellTest::TearDown();
    }

    // A failed assertion leaves only this helper: it is reported as a failure, but the caller
    // carries on.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(documents.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Clicks upload and waits up to ten seconds for uploadDone. A false return means the signal
    // did not come and delivered was left as it was; otherwise delivered takes the signal's first
    // argument.
    bool uploadAndWait(QNDebugUploadViewController& screen, bool* delivered)
    {
        // The spy is attached before the click, and its list is checked before waiting, because
        // wait() only notices signals that arrive after it is called.
        QSignalSpy done(&screen, &QNDebugUploadViewController::uploadDone);
        screen.uploadButton()->click();
        if (done.isEmpty() && !done.wait(10000))
            return false;
        *delivered = done.first().first().toBool();
        return true;
    }

    // Reports the surviving logs in the order of logFiles, so the result equals logFiles exactly
    // when nothing was deleted.
    QStringList present() const
    {
        QStringList names;
        for (const QString& name : logFiles)
            if (documents.exists(name))
                names << name;
        return names;
    }

    testing_support::OperatorHttpServer server;
    QDir documents;
    std::shared_ptr<RecordingLogEngine> engine;
};

TEST_F(QNDebugUploadViewControllerTest, ListsOnlyTheLogFiles)
{
    QNDebugUploadViewController screen;
    EXPECT_EQ(screen.resultView()->toPlainText(), "Files:\n" + logFiles.join("\n"));
    EXPECT_EQ(screen.resultView()->geometry(), QRect(10, 10, 300, 240));
    EXPECT_EQ(screen.uploadButton()->geometry(), QRect(10, 290, 140, 60));
    EXPECT_EQ(screen.deleteButton()->geometry(), QRect(170, 290, 140, 60));

    // Without a name there is no prefix to match, so the list is empty although the files are
    // still on disk.
    shell_testing::clearDefaults({"Name"});
    screen.listFiles();
    EXPECT_EQ(screen.resultView()->toPlainText(), "Files:");
}

TEST_F(QNDebugUploadViewControllerTest, DeliveredUploadDeletesTheFiles)
{
    server.setAnswer("/logs", CannedAnswer::text("OK", 200));
    QNDebugUploadViewController screen;
    // The test server speaks plain HTTP, which the screen refuses unless it is allowed here.
    screen.setAllowPlainHttp(true);
    bool delivered = false;
    ASSERT_TRUE(uploadAndWait(screen, &delivered));
    EXPECT_TRUE(delivered);
    // Comparing the whole list makes a missing, repeated or swapped call fail.
    EXPECT_EQ(engine->calls, (QStringList{"cleanup", "init 5"}));

    ASSERT_EQ(server.requests("/logs").size(), 1);
    const testing_support::RecordedRequest request = server.requests("/logs").first();
    EXPECT_EQ(request.method, "POST");
    // "4.2 beta&x" must arrive as 4.2%20beta%26x; a bare ampersand would start another query
    // parameter.
    EXPECT_EQ(request.query, "udid=" + core::DeviceIdentity::uniqueDeviceIdentifier() + "&ver=4.2%20beta%26x");
    const QByteArray type = request.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data")) << type.constData();
    // The 9 is the length of "boundary=", so the value starts right after the equals sign.
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    EXPECT_EQ(boundary.size(), 36);
    // Counts one opening delimiter for each of the two files. The closing delimiter has two more
    // dashes before its line break and is not counted.
    EXPECT_EQ(request.body.count("--" + boundary + "\r\n"), 2);
    for (const QString& name : logFiles) {
        const QByteArray disposition = "form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + name.toUtf8() + "\"";
        EXPECT_TRUE(request.body.contains(disposition)) << name.toStdString();
        EXPECT_TRUE(request.body.contains("log of " + name.toUtf8()));
    }
    EXPECT_TRUE(request.body.contains("Content-Type: text/plain"));
    EXPECT_FALSE(request.body.contains("notes_Softphone"));
    EXPECT_FALSE(request.header("Authorization").size());

    EXPECT_TRUE(present().isEmpty());
    EXPECT_TRUE(documents.exists("notes_Softphone.txt"));
    EXPECT_EQ(screen.resultView()->toPlainText(), "Files:");
}

TEST_F(QNDebugUploadViewControllerTest, FailedUploadKeepsTheFiles)
{
    server.setAnswer("/logs", CannedAnswer::text("broken", 500));
    QNDebugUploadViewController screen;
    screen.setAllowPlainHttp(true);
    // Starts as true so that the check below passes only if the signal really carried false.
    bool delivered = true;
    ASSERT_TRUE(uploadAndWait(screen, &delivered));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(server.requests("/logs").size(), 1);
    EXPECT_EQ(present(), logFiles);
    EXPECT_EQ(screen.request_loc(), nullptr);
}

// Each case spoils one condition and leaves the others good, so the refusal can be put down to
// that condition. The engine calls are the same as for a real upload, but no request is made and
// the files stay.
TEST_F(QNDebugUploadViewControllerTest, WhatKeepsTheUploadFromGoing)
{
    struct Case {
        const char* name;
        QVariant logUpload;
        bool allowHttp;
        QString receiver;
    };
    const Case cases[] = {
        {"uploads off", "0", true, server.url("/logs")},
        {"plain http not allowed", "1", false, server.url("/logs")},
        {"not a web address", "1", true, "ftp://127.0.0.1/logs"},
        {"no receiver", "1", true, QString()},
    };
    for (const Case& c : cases) {
        shell_testing::setDefault("logUpload", c.logUpload);
        shell_testing::setDefault("logReceiverURL", c.receiver);
        QNDebugUploadViewController screen;
        screen.setAllowPlainHttp(c.allowHttp);
        // The engine is shared by all the cases, so its record is emptied before each upload.
        engine->calls.clear();
        screen.upload();
        // Lets queued work run, so that a request started late would still show up in the checks.
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_EQ(screen.request_loc(), nullptr) << c.name;
        EXPECT_EQ(engine->calls, (QStringList{"cleanup", "init 5"})) << c.name;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(present(), logFiles);
    // The receiver's own query is replaced, not extended: "x=1" is gone from the result. An https
    // address is accepted even with the last argument false.
    EXPECT_EQ(QNDebugUploadViewController::uploadUrl("https://logs.example.org/in?x=1", "AB", "1 2", false)
                  .toString(QUrl::FullyEncoded),
              "https://logs.example.org/in?udid=AB&ver=1%202");
}

TEST_F(QNDebugUploadViewControllerTest, DeleteLogsRemovesOnlyLogFiles)
{
    QNDebugUploadViewController screen;
    screen.deleteButton()->click();
    EXPECT_TRUE(present().isEmpty());
    EXPECT_TRUE(documents.exists("notes_Softphone.txt"));
    EXPECT_TRUE(documents.exists("Softphone_1-1-1-2026-1-1-1.txt"));
    EXPECT_EQ(screen.resultView()->toPlainText(), "Files:");
    EXPECT_EQ(engine->calls, (QStringList{"cleanup", "init 5"}));
}

// Switch 0 is logging to files, switch 1 logging to the console and switch 2 uploading, and row 3
// opens the upload screen. That row reacts only while uploading is on, so it is selected once
// before and once after switch 2 is clicked.
TEST_F(QNDebugUploadViewControllerTest, SwitchesAndTheUploadRow)
{
    shell_testing::setDefault("logUpload", "0");
    shell_testing::setDefault("logToFiles", "1");
    shell::EnableLogsViewController logs;
    EXPECT_EQ(logs.windowTitle(), "Enable Logs");
    EXPECT_TRUE(logs.switchAt(0)->isChecked());
    EXPECT_FALSE(logs.switchAt(1)->isChecked());
    EXPECT_FALSE(logs.uploadRowEnabled());
    EXPECT_EQ(logs.mainTableView()->item(3, 0)->data(Qt::UserRole).toInt(), 101);
    logs.didSelectRow(3);
    EXPECT_EQ(presenter->depth(), 0);

    logs.switchAt(1)->click();
    // Switch states are stored as the strings "1" and "0", not as booleans.
    EXPECT_EQ(platform::UserDefaults::standard().object("logToConsole"), "1");
    EXPECT_EQ(engine->calls, (QStringList{"cleanup", "init 5"}));
    logs.switchAt(2)->click();
    EXPECT_EQ(platform::UserDefaults::standard().object("logUpload"), "1");
    EXPECT_TRUE(logs.uploadRowEnabled());
    logs.didSelectRow(3);
    EXPECT_EQ(presenter->top(), logs.qnDebugView());
    presenter->dismissFullScreen();
    logs.switchAt(0)->click();
    EXPECT_EQ(platform::UserDefaults::standard().object("logToFiles"), "0");
}

// Checks only that a picture was written; its contents are left to the eye.
TEST_F(QNDebugUploadViewControllerTest, Screenshot)
{
    auto* screen = new QNDebugUploadViewController(host->size(), host.get());
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, QColor(60, 70, 90));
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    screen->progressIndicator()->setValue(40);
    host->show();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(QFile::exists(saveScreenshot("log_upload_screen")));
}

} // namespace

/*
 * Runs the softphone as a process of its own and judges it by its exit status and console output.
 * The data root is a temporary folder or a path inside one, so the tests share no lock, socket or
 * preferences. runSoftphone waits for the end and returns the status with both streams, while
 * startSoftphone leaves the process running and waitForLog follows its output until a text
 * appears. A running process is signalled, or joined by a second start, only after "Boot ended"
 * has been seen.
 */
#include "SoftphoneRun.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using app_test::runSoftphone;
using app_test::startSoftphone;
using app_test::waitForLog;

namespace {

struct OptionCase {
    const char* name;
    QStringList arguments;
    int status;
    const char* stdoutHas; // empty: nothing expected there
    const char* stderrHas;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class CommandLineOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOptions, AnswerWithTheirStatus)
{
    const auto& c = GetParam();
    QTemporaryDir home;
    const auto run = runSoftphone(home.path(), c.arguments, 20000);
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    // A string always contains the empty string, so a case without an expected text makes no
    // demand on that stream.
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.stdoutHas))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.stderrHas))) << run.err.toStdString();
}

// Answered options leave with 0 and wrong arguments with 2, which keeps them apart from the 1 of
// an unusable data root further down.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineOptions,
    ::testing::Values(OptionCase{"help", {"--help"}, 0, "--push FILE.json", ""},
                      OptionCase{"shortHelp", {"-h"}, 0, "--exit-after-boot", ""},
                      OptionCase{"version", {"--version"}, 0, "1.0 (build 1)", ""},
                      OptionCase{"shortVersion", {"-v"}, 0, "Softphone", ""},
                      OptionCase{"qtOptionsLeftToQt", {"-platform", "offscreen", "--version"}, 0, "Softphone", ""},
                      OptionCase{"unknown", {"--no-such-option"}, 2, "", "unknown option --no-such-option"},
                      OptionCase{"pushWithoutFile", {"--push"}, 2, "", "--push needs a JSON file"},
                      OptionCase{"pushFollowedByAnOption", {"--push", "--verbose"}, 2, "", "--push needs a JSON file"},
                      OptionCase{"url", {"sip:alice@example.org"}, 2, "", "unexpected argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts lines, not occurrences: a text found twice in one line counts once.
qsizetype linesWith(const QString& log, const QString& text)
{
    qsizetype n = 0;
    for (const QString& line : log.split('\n'))
        n += line.contains(text) ? 1 : 0;
    return n;
}

// The signal was taken, the termination steps ran and the process left with status 0.
void expectNormalTermination(QProcess& process, QString& log, const char* signalLine)
{
    ASSERT_TRUE(process.waitForFinished(30000));
    // Adds the rest of the output to what the caller has gathered so far, so the checks below
    // cover the whole run.
    log += QString::fromUtf8(process.readAllStandardError());
    // A process ended by the signal itself would be reported as crashed, so this shows that the
    // signal was handled.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(signalLine)) << log.toStdString();
    EXPECT_TRUE(log.contains("applicationWillTerminate")) << log.toStdString();
}

} // namespace

TEST(DesktopProcess, ASecondStartRaisesTheFirstAndHandsOverItsPush)
{
    QTemporaryDir home;
    auto first = startSoftphone(home.path(), {"--verbose"});
    QString log;
    ASSERT_TRUE(waitForLog(*first, log, "Boot ended")) << log.toStdString();

    // The same data root makes this a second start: it ends by itself with 0 while the first keeps
    // running.
    const auto second = runSoftphone(home.path(), {}, 20000);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    // The line break matters. With a push the message goes on after "raising the window", so only
    // the plain form matches here.
    EXPECT_TRUE(waitForLog(*first, log, "Another start of this data root: raising the window\n")) << log.toStdString();

    QFile payload(home.filePath("push.json"));
    ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
    payload.write(R"({"aps":{"alert":{"loc-key":"ic"}},"ci":"c7"})");
    // Closing writes the buffered bytes out before the third start reads the file.
    payload.close();
    const auto third = runSoftphone(home.path(), {"--push", payload.fileName()}, 20000);
    EXPECT_EQ(third.status, 0) << third.err.toStdString();
    EXPECT_TRUE(waitForLog(*first, log, "raising the window and taking its push")) << log.toStdString();
    EXPECT_TRUE(waitForLog(*first, log, "onPushRecieved")) << log.toStdString();

    // SIGTERM, as a session's end sends it: the termination steps run.
    first->terminate();
    expectNormalTermination(*first, log, "Signal 15 received: terminating");
}

TEST(DesktopProcess, SigintEndsThroughTheNormalTermination)
{
    QTemporaryDir home;
    auto running = startSoftphone(home.path(), {"--verbose"});
    QString log;
    ASSERT_TRUE(waitForLog(*running, log, "Boot ended")) << log.toStdString();

    // Ctrl+C in the terminal it was started from.
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGINT), 0);
    expectNormalTermination(*running, log, "Signal 2 received: terminating");
}

TEST(DesktopProcess, ACrashedRunDoesNotBlockTheNextStart)
{
    QTemporaryDir home;
    auto crashed = startSoftphone(home.path(), {"--verbose"});
    QString log;
    ASSERT_TRUE(waitForLog(*crashed, log, "Boot ended")) << log.toStdString();
    crashed->kill(); // SIGKILL: its lock file and socket stay behind
    // Without this wait the next start could still meet the old process alive.
    ASSERT_TRUE(crashed->waitForFinished(10000));

    const auto next = runSoftphone(home.path(), {"--verbose", "--exit-after-boot"});
    EXPECT_EQ(next.status, 0) << next.err.toStdString();
    // Status 0 alone would not do, since a start that hands over to a running one also leaves with
    // 0. This line shows that the process booted itself.
    EXPECT_TRUE(next.err.contains("Exiting after boot as asked")) << next.err.toStdString();
}

TEST(DesktopProcess, AnUnusableDataRootEndsWithOneClearLine)
{
    QTemporaryDir scratch;
    QFile plainFile(scratch.filePath("a-file"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    // One root is a plain file, the other a path below that file, where no folder can be created.
    struct {
        QString root;
        const char* reason;
    } cases[] = {{plainFile.fileName(), "Not a directory"}, {plainFile.fileName() + "/below", "Not a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        const auto run = runSoftphone(c.root, {}, 20000);
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        // Exactly one line, so a repeated message fails as well as a missing one.
        EXPECT_EQ(linesWith(run.err, "Cannot use the data folder"), 1) << run.err.toStdString();
        EXPECT_EQ(linesWith(run.err, c.reason), 1) << run.err.toStdString();
    }
}

TEST(DesktopProcess, AReadOnlyDataRootEndsWithOneClearLine)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where a folder's mode does not stop writes";
    QTemporaryDir scratch;
    const QString root = scratch.filePath("read-only");
    ASSERT_TRUE(QDir().mkdir(root));
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner)); // 0500
    const auto run = runSoftphone(root, {}, 20000);
    // Given back before the checks, so that the temporary folder can be cleared away whatever they
    // find.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_EQ(linesWith(run.err, "Cannot use the data folder"), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Permission denied")) << run.err.toStdString();
}

TEST(DesktopProcess, ADamagedPreferencesFileIsKeptAsideWithItsBytes)
{
    QTemporaryDir home;
    // QFile does not create missing folders, so the path has to exist before the damaged file is
    // written.
    ASSERT_TRUE(QDir().mkpath(home.filePath("Library/Preferences")));
    const QString preferences = home.filePath("Library/Preferences/" + platform::Bundle::identifier() + ".plist");
    // Breaks off inside an open element, so it cannot be read as well-formed XML.
    const QByteArray damaged = "<plist><dict><key>half";
    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    const auto run = runSoftphone(home.path(), {"--exit-after-boot"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A warning: shown on the console even without --verbose.
    EXPECT_EQ(linesWith(run.err, "could not be read"), 1) << run.err.toStdString();
    // The pattern leaves the end of the name open, so only the prefix and the number of copies are
    // fixed.
    const QStringList aside
        = QDir(home.filePath("Library/Preferences")).entryList({platform::Bundle::identifier() + ".plist.corrupt-*"});
    ASSERT_EQ(aside.size(), 1) << run.err.toStdString();
    QFile kept(home.filePath("Library/Preferences/" + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy must hold the original bytes, unchanged by the failed attempt to read them.
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_TRUE(QFile::exists(preferences)); // a fresh one, written by this start
}

TEST(DesktopProcess, TheDesktopEntryValidates)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const QStringList entries = QDir(testing_support::buildPath("desktop")).entryList({"*.desktop"});
    // With exactly one entry in the build folder, the first is certain to be the one to validate.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first(), platform::Bundle::identifier() + ".desktop");
    QProcess validate;
    validate.start(validator, {testing_support::buildPath("desktop/" + entries.first())});
    ASSERT_TRUE(validate.waitForFinished(10000));
    const QString said = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    EXPECT_EQ(validate.exitCode(), 0) << said.toStdString();
    // The validator can print warnings and still exit with 0, so its silence is required too.
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
}

// The stack's log at run time: its level, the SIP message switch, the engine's writer and a log
// file, with credentials masked in every line.
#include "stack/StackLog.h"
#include "common/StackFixture.h"
#include "core/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <mutex>

using namespace stack_test;
using testing_support::Kamailio;

namespace {

// Pairs each line the engine's writer hands over with its level, so a check can tell an
// information line from a message dump. One mutex covers the appending and both readers, so lines
// may come in on another thread while the test looks.
class Lines {
public:
    stack::StackLogWriter writer()
    {
        return [this](int level, const QString& line) {
            std::lock_guard lock(mutex);
            lines.append({level, line});
        };
    }
    // pred runs with the mutex held, and std::mutex isn't recursive: a predicate that called any()
    // or all() on the same object would deadlock.
    bool any(const std::function<bool(int, const QString&)>& pred)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return pred(l.first, l.second); });
    }
    QString all()
    {
        std::lock_guard lock(mutex);
        QString out;
        for (const auto& l : lines)
            out += l.second + QLatin1Char('\n');
        return out;
    }

private:
    std::mutex mutex;
    QList<QPair<int, QString>> lines;
};

// The first three fields set the log up, the last two say what the writer must have got.
// GoogleTest takes the name as the test's suffix, so it must be unique and hold just letters,
// digits and underscores.
struct LogCase {
    const char* name;
    int level;
    bool messages;
    bool expectMessages;
    bool expectInfo;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LogCase; without it a failing case is printed as raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class StackLogBase : public testing::Test {
protected:
    void SetUp() override
    {
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}});
        QString error;
        // A failed start skips the test's body, but TearDown still runs.
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // Level, switch and writer are set through free functions and would outlast the test. They
        // are put back here rather than at a test's end, so a failed assertion can't skip it.
        stack::setStackLogWriter({});
        stack::setStackLogLevel(3);
        stack::setSipMessageLogging(true);
    }
    // One REGISTER through a digest challenge.
    void registerOnce()
    {
        // Declared before the endpoint and so destroyed after it: the listener is still there when
        // a failed ASSERT leaves early. Such a failure leaves just this helper, and the calling
        // test goes on to its own checks.
        Recorder recorder;
        auto endpoint = makeEndpoint();
        endpoint->setListener(&recorder);
        int index = -1;
        ASSERT_EQ(endpoint->addAccount(account("alice", "secret", kamailio->uri()), true, &index),
                  stack::Status::Success);
        ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
        ASSERT_TRUE(recorder.waitRegistrations(200, 1, 10000));
        endpoint->destroy(stack::DestroyMode::Offline);
    }
    std::unique_ptr<Kamailio> kamailio;
};

class StackLog : public StackLogBase, public testing::WithParamInterface<LogCase> {};

TEST_P(StackLog, LevelAndMessageSwitchDecideWhatTheWriterGets)
{
    const LogCase& c = GetParam();
    Lines lines;
    // Level and switch come before the writer, so what it collects was logged under the case's
    // settings.
    stack::setStackLogLevel(c.level);
    stack::setSipMessageLogging(c.messages);
    stack::setStackLogWriter(lines.writer());
    registerOnce();
    const bool messages = lines.any([](int, const QString& l) { return l.contains(QLatin1String("REGISTER sip:")); });
    // Message dumps are left out here, or a dump logged at information level would satisfy this
    // check with no other line present.
    const bool info = lines.any([](int level, const QString& l) {
        return level == core::LogInfo && !l.contains(QLatin1String("REGISTER sip:"));
    });
    EXPECT_EQ(messages, c.expectMessages) << lines.all().left(4000).toStdString();
    EXPECT_EQ(info, c.expectInfo) << lines.all().left(4000).toStdString();
    // The digest answer never shows.
    EXPECT_FALSE(lines.any([](int, const QString& l) { return l.contains(QLatin1String("response=")); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, StackLog,
                         testing::Values(LogCase{"InfoWithMessages", 3, true, true, true},
                                         LogCase{"InfoWithoutMessages", 3, false, false, true},
                                         LogCase{"ErrorsOnly", 1, false, false, false}),
                         [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// What reaches our own log, with no writer: a line per request at the default level, the whole
// message only at level 4.
class OwnLog : public core::LogSink {
public:
    void write(const core::LogRecord& record) override
    {
        std::lock_guard lock(mutex);
        text += record.message + QLatin1Char('\n');
    }
    QString all()
    {
        std::lock_guard lock(mutex);
        return text;
    }

private:
    std::mutex mutex;
    QString text;
};

// One flag drives both text checks, since the challenge's header and the "new bytes from" line
// must appear or stay away together.
struct OwnLogCase {
    const char* name;
    int level;
    bool whole;
};

void PrintTo(const OwnLogCase& c, std::ostream* os) { *os << c.name; }

class StackOwnLog : public StackLogBase, public testing::WithParamInterface<OwnLogCase> {};

TEST_P(StackOwnLog, WholeMessagesOnlyAtLevelFourAndOneLineEachBelow)
{
    const OwnLogCase& c = GetParam();
    const auto sink = std::make_shared<OwnLog>();
    core::Log::addSink(sink);
    stack::setStackLogLevel(c.level);
    registerOnce();
    // Flushed before the sink is taken off, so records still waiting in the log reach it; the text
    // is read after that, when it no longer grows.
    core::Log::flush();
    core::Log::removeSink(sink);
    const QString text = sink->all();
    // The challenge's answer, whole, and belle-sip's line with each message it read.
    EXPECT_EQ(text.contains(QLatin1String("WWW-Authenticate")), c.whole) << text.left(4000).toStdString();
    EXPECT_EQ(text.contains(QLatin1String("new bytes from")), c.whole) << text.left(4000).toStdString();
    // Either way the registration's own lines tell what happened.
    EXPECT_TRUE(text.contains(QLatin1String("registration answer 200"))) << text.left(4000).toStdString();
    // Matters most at level 4, where the REGISTER that carries the digest answer is logged whole.
    EXPECT_FALSE(text.contains(QLatin1String("response=")));
}

INSTANTIATE_TEST_SUITE_P(Cases, StackOwnLog,
                         testing::Values(OwnLogCase{"Information", 3, false}, OwnLogCase{"Everything", 4, true}),
                         [](const testing::TestParamInfo<OwnLogCase>& info) { return std::string(info.param.name); });

TEST_F(StackLogBase, LinesGoToTheFileGivenAndAnUnopenableOneIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stack.log"));
    ASSERT_TRUE(stack::setStackLogFile(path));
    registerOnce();
    // The folder "missing" doesn't exist, so the file can't be created and the call has to report
    // that.
    EXPECT_FALSE(stack::setStackLogFile(dir.filePath(QStringLiteral("missing/stack.log"))));
    // An empty path ends logging to the file, so it is read after the last line and before the
    // temporary folder goes.
    ASSERT_TRUE(stack::setStackLogFile({}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("REGISTER sip:")) << text.left(2000).toStdString();
    // Shows that the header was written with its value masked; without this, the next check would
    // also pass if the answering REGISTER were not in the file.
    EXPECT_TRUE(text.contains("Authorization: ***")) << text.left(4000).toStdString();
    EXPECT_FALSE(text.contains("response="));
}

} // namespace

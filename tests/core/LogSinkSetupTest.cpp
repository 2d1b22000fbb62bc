/*
 * Checks how a bit mask turns into a set of log sinks and what the individual sinks write. Some
 * tests install sinks through the setup call and log with the macros; others build one sink and
 * hand it records directly, so that level, text and time are known. Datagrams are read back from a
 * loopback socket, file sinks from temporary folders. The installed sinks and the user defaults
 * are shared by the whole process, so the fixture puts them back after each test. The redactor is
 * tested on plain strings first and then through the log itself.
 */
#include "core/LogSinkSetup.h"
#include "core/LogRedactor.h"
#include "core/RollingFileSink.h"
#include "core/ScrambledFileSink.h"
#include "core/SyslogDatagramSink.h"
#include "core/SystemLogSink.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// A UDP socket on 127.0.0.1 with a port of the system's choice.
struct UdpReceiver {
    // The port is left at 0, so the system picks a free one at the bind, and getsockname reads
    // back which. It is converted from network to host byte order, as the sinks take it as a plain
    // number.
    UdpReceiver()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~UdpReceiver() { ::close(fd); }
    // The next datagram, or null after `ms`.
    QByteArray receive(int ms = 5000)
    {
        // Poll gives 1 when a datagram is waiting, 0 on a timeout and -1 on an error, and the last
        // two both end as a null array. An empty datagram would come back empty but not null, so
        // callers test for silence with isNull().
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return {};
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n >= 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    int fd = -1;
    quint16 port = 0;
};

core::LogRecord record(int level, const QString& message)
{
    core::LogRecord r;
    r.level = level;
    r.message = message;
    // Kept in the record, so a test can work out the expected stamp from the same moment the sink
    // formats.
    r.time = QDateTime::currentDateTime();
    r.file = "/src/Here.cpp";
    r.function = "here";
    r.line = 7;
    return r;
}

class LogSinks : public ::testing::Test {
protected:
    // Without this, a later test would log to the sinks, or read the host, port or step, that this
    // one left behind.
    void TearDown() override
    {
        core::Log::setSinks({std::make_shared<core::ConsoleLogSink>()});
        platform::UserDefaults::standard().removeObject(core::LogSinkSetup::hostKey);
        platform::UserDefaults::standard().removeObject(core::LogSinkSetup::portKey);
        platform::UserDefaults::standard().removeObject(core::ScrambledFileSink::stepKey);
    }
};

QStringList typesOf(const std::vector<std::shared_ptr<core::LogSink>>& sinks)
{
    QStringList names;
    for (const auto& s : sinks) {
        // Through a reference to a polymorphic class, typeid gives the type of the actual object.
        // The match is exact, so a class derived from one of these would count as "other".
        const core::LogSink& sink = *s;
        if (typeid(sink) == typeid(core::ConsoleLogSink))
            names << "console";
        else if (typeid(sink) == typeid(core::SystemLogSink))
            names << "system";
        else if (typeid(sink) == typeid(core::RollingFileSink))
            names << "rolling";
        else if (typeid(sink) == typeid(core::SyslogDatagramSink))
            names << "datagram";
        else if (typeid(sink) == typeid(core::ScrambledFileSink))
            names << "scrambled";
        else
            names << "other";
    }
    return names;
}

// Counts files in subfolders too. A folder that doesn't exist yet lists nothing and counts as 0,
// so it can be called before any sink has created it.
int filesUnder(const QString& folder)
{
    int n = 0;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        n += info.isDir() ? filesUnder(info.filePath()) : 1;
    return n;
}

} // namespace

TEST_F(LogSinks, TheMaskChoosesTheSinks)
{
    // 3 and 28 have no bit in common and 31 is both together, so its list is the other two joined,
    // in the same order.
    const std::pair<int, QStringList> cases[] = {
        {0, {}},
        {3, {"console", "system"}},
        {28, {"rolling", "datagram", "scrambled"}},
        {31, {"console", "system", "rolling", "datagram", "scrambled"}},
    };
    for (const auto& [mask, expected] : cases) {
        // Counted before the setup, since building a file sink may already create its file.
        const int before = filesUnder(core::RollingFileSink::defaultFolder());
        const auto sinks = core::LogSinkSetup::setup(mask);
        EXPECT_EQ(typesOf(sinks), expected) << mask;
        LOGI("mask %d is set", mask);
        core::Log::flush();
        if (mask == 3) {
            EXPECT_EQ(filesUnder(core::RollingFileSink::defaultFolder()), before);
            // The shared console and system-log sinks are the same objects every time.
            EXPECT_EQ(core::LogSinkSetup::setup(3)[0], sinks[0]);
        }
        if (mask == 28) {
            // Of the three sinks in this mask two write files, which accounts for the two new
            // ones.
            EXPECT_EQ(filesUnder(core::RollingFileSink::defaultFolder()), before + 2);
        }
    }
}

TEST_F(LogSinks, DatagramsGoToTheConfiguredHostAndPort)
{
    UdpReceiver receiver;
    // The setup call takes just the mask, so host and port must be in the defaults before it
    // builds the sink.
    platform::UserDefaults::standard().setObject(core::LogSinkSetup::hostKey, "127.0.0.1");
    platform::UserDefaults::standard().setObject(core::LogSinkSetup::portKey, int(receiver.port));
    core::LogSinkSetup::setup(core::LogSinkSetup::SyslogDatagrams);
    LOGW("careful %d", 3);
    core::Log::flush();
    const QString datagram = QString::fromUtf8(receiver.receive());
    // Matches a line such as "<4>Jun 03, 2024 10:15:00 careful 3": the severity of a warning, the
    // stamp, then the formatted text. The clock supplies the stamp, so its shape is checked and
    // not its value.
    static const QRegularExpression form(
        QStringLiteral("^<4>[A-Z][a-z]{2} \\d{2}, \\d{4} \\d{2}:\\d{2}:\\d{2} careful 3$"));
    EXPECT_TRUE(form.match(datagram).hasMatch()) << datagram.toStdString();
}

TEST_F(LogSinks, DatagramSeverityStampAndDroppedRecords)
{
    UdpReceiver receiver;
    core::SyslogDatagramSink sink("127.0.0.1", receiver.port);
    ASSERT_TRUE(sink.isConnected());
    // Pairs of a log level and the severity expected in the datagram. Verbose comes out as 7, and
    // the bare level 16 as 0.
    const std::pair<int, int> levels[]
        = {{core::LogError, 3}, {core::LogWarning, 4}, {core::LogInfo, 6}, {core::LogVerbose, 8 - 1}, {16, 0}};
    for (const auto& [level, severity] : levels) {
        const core::LogRecord r = record(level, "text");
        // The record with no text goes first. If it were sent, the receive below would get it in
        // place of the "text" datagram.
        sink.write(record(level, QString()));
        sink.write(r);
        const QString stamp = QLocale::c().toString(r.time, "MMM dd, yyyy HH:mm:ss");
        EXPECT_EQ(QString::fromUtf8(receiver.receive()), QStringLiteral("<%1>%2 text").arg(severity).arg(stamp));
    }
    sink.setFormatter([](const core::LogRecord& r) { return r.message == "hide" ? QString() : "[" + r.message + "]"; });
    // The formatter gives a null string for this one, which drops it. The next datagram to arrive
    // must be "[show]", and the short wait at the end shows that nothing follows it.
    sink.write(record(core::LogInfo, "hide"));
    sink.write(record(core::LogInfo, "show"));
    EXPECT_TRUE(QString::fromUtf8(receiver.receive()).endsWith(" [show]"));
    EXPECT_TRUE(receiver.receive(100).isNull());
}

TEST_F(LogSinks, ScrambledLinesReadBackWithTheConfiguredStep)
{
    // Set before the sink is built, as the constructor isn't given a step. The sinks in "b" and
    // "c" below are built on either side of its removal and get 5 and the default.
    platform::UserDefaults::standard().setObject(core::ScrambledFileSink::stepKey, 5);
    QTemporaryDir dir;
    core::ScrambledFileSink sink(dir.path());
    EXPECT_EQ(sink.step(), 5);
    sink.write(record(core::LogWarning, QString::fromUtf8("first é")));
    sink.write(record(core::LogInfo, QString()));
    // The first two records were written without a formatter; from here on it decides the text.
    // The empty record and "hide" leave no line, so the file holds just "first é" and "second",
    // each behind its severity.
    sink.setFormatter([](const core::LogRecord& r) { return r.message == "hide" ? QString() : r.message; });
    sink.write(record(core::LogInfo, "hide"));
    sink.write(record(core::LogError, "second"));
    sink.flush();
    QFile file(sink.currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray scrambled = file.readAll();
    EXPECT_FALSE(scrambled.contains("first"));
    EXPECT_EQ(core::ScrambledFileSink::uncrypto(scrambled, 5), QString::fromUtf8("<4> first é\n<3> second\n").toUtf8());
    // The step is added to each byte and wraps at 256: 0xfe + 5 = 0x103 becomes 0x03, and 0x01 + 5
    // becomes 0x06.
    EXPECT_EQ(core::ScrambledFileSink::crypto(QByteArray("\xfe\x01", 2), 5), QByteArray("\x03\x06", 2));
    EXPECT_EQ(core::ScrambledFileSink(dir.path() + "/b").step(), 5);
    platform::UserDefaults::standard().removeObject(core::ScrambledFileSink::stepKey);
    EXPECT_EQ(core::ScrambledFileSink(dir.path() + "/c").step(), core::ScrambledFileSink::defaultStep);
}

TEST_F(LogSinks, RollingFilesKeepTheNewestSeven)
{
    QTemporaryDir dir;
    core::RollingFileSink sink(dir.path(), 0, 7); // a period of 0 s rolls at every line
    for (int i = 0; i < 10; ++i)
        sink.write(record(core::LogInfo, QStringLiteral("line %1").arg(i)));
    sink.flush();
    const QStringList files = sink.logFiles();
    ASSERT_EQ(files.size(), 7);
    QFile last(files.last());
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_TRUE(last.readAll().contains("line 9"));
    QFile first(files.first());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll().contains("line 3"));
}

TEST(LogRedactor, SecretsAreMaskedBeforeAnySink)
{
    // How far the mask reaches depends on the form. A header loses everything up to the line end,
    // with the line break and the next header kept; a query value ends at the '&'; a JSON value
    // ends at its closing quote, also where the quotes are themselves escaped. In the "turnSecret"
    // case the backslashes inside the value must not end it early.
    const std::pair<QString, QString> cases[] = {
        {"Authorization: Digest username=\"bob\", response=\"5f2a\"", "Authorization: ***"},
        {"INVITE sip:x SIP/2.0\r\nProxy-Authorization: Basic Ym9iOnB3\r\nVia: a",
         "INVITE sip:x SIP/2.0\r\nProxy-Authorization: ***\r\nVia: a"},
        {"login user=bob&password=hunter2&x=1", "login user=bob&password=***&x=1"},
        {"{\"sipPassword\": \"hunter2\", \"name\": \"bob\"}", "{\"sipPassword\": \"***\", \"name\": \"bob\"}"},
        {"<key>password</key><string>hunter2</string>", "<key>password</key><string>***</string>"},
        {"token: abc.def", "token: ***"},
        {R"(body "{\"password\":\"S\",\"user\":\"bob\"}")", R"(body "{\"password\":\"***\",\"user\":\"bob\"}")"},
        {R"({\"turnSecret\": \"a\\b\"})", R"({\"turnSecret\": \"***\"})"},
        {"nothing to hide here", "nothing to hide here"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(core::LogRedactor::redact(in), out);

    testing_support::LogCapture capture;
    // The password comes in as an argument, so masking can work only on the finished text, after
    // the arguments are filled in. The capture sees what a sink would be given.
    LOGI("account %@ password=%@", "bob", "hunter2");
    EXPECT_EQ(capture.messages(), QStringList{"account bob password=***"});
}

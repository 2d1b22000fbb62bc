#include "platform/AtomicFile.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::AtomicFile;

namespace {

// A store's file as an earlier run left it.
const QByteArray kOld = platform::PropertyList::toXml(QVariantMap{{"setting", "earlier"}});

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A folder holding `old.plist` (with kOld) in which the next writes are refused.
class Refusing {
public:
    virtual ~Refusing() = default;
    QString folder() const { return dir.path(); }
    QString oldFile() const { return dir.filePath("old.plist"); }
    // Writes succeed again (space freed, the limit or the read-only mount lifted).
    virtual void lift() = 0;
    // Empty when the refusal could be set up; else why not (the case is skipped).
    QString unavailable;

protected:
    QTemporaryDir dir;
};

// A small tmpfs, filled to the last byte after the old file was written.
class FullTmpfs : public Refusing {
public:
    explicit FullTmpfs(bool readOnly = false)
    {
        if (::mount("tmpfs", QFile::encodeName(folder()).constData(), "tmpfs", 0, "size=64k") != 0) {
            unavailable = QStringLiteral("cannot mount a tmpfs here");
            return;
        }
        mounted = true;
        writePlain(oldFile(), kOld);
        if (readOnly) {
            if (::mount(nullptr, QFile::encodeName(folder()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
                != 0)
                unavailable = QStringLiteral("cannot remount the tmpfs read-only");
            return;
        }
        QFile filler(dir.filePath("filler"));
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {}
    }
    void lift() override
    {
        QFile::remove(dir.filePath("filler"));
        ::mount(nullptr, QFile::encodeName(folder()).constData(), nullptr, MS_REMOUNT, nullptr);
    }
    ~FullTmpfs() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder()).constData(), MNT_DETACH);
    }

private:
    bool mounted = false;
};

// A process that may write no file beyond 4 KiB (the write fails with EFBIG instead of a signal).
class FileSizeLimit : public Refusing {
public:
    FileSizeLimit()
    {
        writePlain(oldFile(), kOld);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        small.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            unavailable = QStringLiteral("cannot limit the file size");
    }
    void lift() override { ::setrlimit(RLIMIT_FSIZE, &previous); }
    ~FileSizeLimit() override
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

// A folder whose permissions refuse new files (root is not refused by permissions: a read-only
// tmpfs for it).
std::unique_ptr<Refusing> readOnlyFolder()
{
    if (::geteuid() == 0)
        return std::make_unique<FullTmpfs>(true);
    struct Locked : Refusing {
        Locked()
        {
            writePlain(oldFile(), kOld);
            ::chmod(QFile::encodeName(folder()).constData(), 0555);
        }
        void lift() override { ::chmod(QFile::encodeName(folder()).constData(), 0755); }
        ~Locked() override { lift(); }
    };
    return std::make_unique<Locked>();
}

struct RefusalCase {
    const char* name;
    std::function<std::unique_ptr<Refusing>()> make;
    const char* reason; // part of the error
    const char* cause; // what the user is told
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Names every file in the folder but the filler, so a temporary one left behind shows.
QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll("filler");
    return names;
}

class RefusedWrite : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override
    {
        refusing = GetParam().make();
        if (!refusing->unavailable.isEmpty())
            GTEST_SKIP() << refusing->unavailable.toStdString();
        AtomicFile::setFailureListener(
            [this](const QString& path, const QString& cause) { heard << path + QStringLiteral(" | ") + cause; });
    }
    void TearDown() override
    {
        AtomicFile::setFailureListener(nullptr);
        refusing.reset();
    }

    std::unique_ptr<Refusing> refusing;
    QStringList heard;
};

// Larger than the file size limit and the full tmpfs's last page, smaller than the emptied tmpfs.
const QByteArray kNew(16 * 1024, 'n');

TEST_P(RefusedWrite, KeepsTheOldFileWholeAndSaysWhy)
{
    QString error;
    EXPECT_FALSE(AtomicFile::write(refusing->oldFile(), kNew, &error));
    EXPECT_TRUE(error.contains(GetParam().reason)) << error.toStdString();
    EXPECT_EQ(readAll(refusing->oldFile()), kOld);
    EXPECT_EQ(filesIn(refusing->folder()), QStringList{"old.plist"});
    // A write not meant for the user tells no one.
    EXPECT_TRUE(heard.isEmpty());
}

TEST_P(RefusedWrite, TellsTheUserOnceUntilAWriteSucceeds)
{
    const AtomicFile::Options told{.tellUser = true};
    EXPECT_FALSE(AtomicFile::write(refusing->oldFile(), kNew, nullptr, told));
    EXPECT_FALSE(AtomicFile::write(refusing->oldFile(), kNew, nullptr, told));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], refusing->oldFile() + " | " + GetParam().cause);

    refusing->lift();
    EXPECT_TRUE(AtomicFile::write(refusing->oldFile(), kNew, nullptr, told));
    EXPECT_EQ(readAll(refusing->oldFile()), kNew);
    EXPECT_EQ(filesIn(refusing->folder()), QStringList{"old.plist"});
    EXPECT_EQ(heard.size(), 1);
}

TEST_P(RefusedWrite, PreferencesKeepTheirFileAndReadItAfterwards)
{
    {
        platform::UserDefaults defaults(refusing->oldFile());
        EXPECT_EQ(defaults.string("setting"), "earlier");
        defaults.setObject("setting", QString(kNew));
        // The running program keeps what the user chose.
        EXPECT_EQ(defaults.string("setting"), QString(kNew));
    }
    EXPECT_EQ(readAll(refusing->oldFile()), kOld);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].startsWith(refusing->oldFile())) << heard[0].toStdString();
    refusing->lift();
    platform::UserDefaults after(refusing->oldFile());
    EXPECT_EQ(after.string("setting"), "earlier");
    EXPECT_EQ(filesIn(refusing->folder()), QStringList{"old.plist"});
}

TEST_P(RefusedWrite, TheKeychainKeepsItsFileAndNamesNoSecret)
{
    platform::Keychain keychain(refusing->oldFile());
    QString error;
    EXPECT_FALSE(keychain.setGenericPassword("svc", "acc", QByteArray(kNew.size(), 's') + "secret", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_EQ(readAll(refusing->oldFile()), kOld);
    EXPECT_EQ(filesIn(refusing->folder()), QStringList{"old.plist"});
}

INSTANTIATE_TEST_SUITE_P(
    AtomicFile, RefusedWrite,
    ::testing::Values(RefusalCase{"FullTmpfs", [] { return std::make_unique<FullTmpfs>(); }, "No space left on device",
                                  "No space left on device"},
                      RefusalCase{"FileSizeLimit", [] { return std::make_unique<FileSizeLimit>(); }, "File too large",
                                  "File too large"},
                      RefusalCase{"ReadOnlyFolder", readOnlyFolder, "cannot create",
                                  ::geteuid() == 0 ? "Read-only file system" : "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

/*
 * Tests the folder lookup, file naming and file operations of FileHelper against the real file
 * system. Folder lookups work below the data root, while naming and file operations mostly use a
 * temporary folder that vanishes with the test. Names that come from outside must never lead out
 * of the target folder, and failed copies and moves must leave the source in place and log one
 * error each.
 */
#include "core/FileHelper.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using core::FileHelper;

namespace {

// Leaves a file of one byte, replacing earlier content. A failed ASSERT here returns from touch
// only; the calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// A leading slash in the subfolder makes no difference, an empty or null one gives the base
// folder, and the unlisted type 9 falls back to Documents. The lookup also creates the folder,
// nested ones included.
TEST(FileHelperTest, FoldersByType)
{
    const QString root = platform::Paths::dataRoot();
    struct Case {
        QString sub;
        int type;
        QString expected;
    };
    const QList<Case> cases{
        {"attachments", 2, "/Documents/attachments/"},
        {"", 0, "/Library/"},
        {QString(), 1, "/Library/Caches/"},
        {"storage", 1, "/Library/Caches/storage/"},
        {"/storage", 1, "/Library/Caches/storage/"},
        {"attachments", 2, "/Documents/attachments/"}, // after types 0 and 1
        {"db", 0, "/Library/db/"},
        {QString(), 3, "/Documents/Caches/"},
        {"x/y", 3, "/Documents/Caches/x/y/"},
        {QString(), 9, "/Documents/"},
    };
    for (const Case& c : cases) {
        const QString path = FileHelper::prefferedPath(c.sub, c.type);
        EXPECT_EQ(path, root + c.expected) << c.sub.toStdString() << " " << c.type;
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
    }
    EXPECT_EQ(FileHelper::libraryPath("/a"), root + "/Library/a/");
    EXPECT_EQ(FileHelper::documentsPath(QString()), root + "/Documents/");
}

// Only the part after the last slash or backslash survives, so "dir/" gives nothing, as do "." and
// "..". An embedded null character is dropped and a percent sign is kept.
TEST(FileHelperTest, SafeNamesFromOutside)
{
    struct Case {
        QString name;
        QString safe;
    };
    const QList<Case> cases{
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir/", ""},
        {QString("a") + QChar(0) + "b.txt", "ab.txt"},
        {"50% off.txt", "50% off.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileHelper::safeFileName(c.name), c.safe) << c.name.toStdString();

    QTemporaryDir dir;
    testing_support::LogCapture log;
    EXPECT_EQ(FileHelper::pathInside(dir.path(), "ok.txt"), dir.path() + "/ok.txt");
    // pathInside refuses such a name outright, where safeFileName would shorten it to
    // "escape.txt".
    EXPECT_TRUE(FileHelper::pathInside(dir.path(), "../escape.txt").isEmpty());
    EXPECT_TRUE(FileHelper::pathInside(dir.path(), "..").isEmpty());
    EXPECT_EQ(log.count("Unsafe file name rejected: ../escape.txt", core::LogError), 1);
}

TEST(FileHelperTest, UniqueNamesStayInTheirFolderAndKeepPercentSigns)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString path = FileHelper::generateUniqueName("[gen]_50%25 off.txt", dir.path());
    EXPECT_TRUE(path.startsWith(folder));
    // "[gen]" becomes two hex groups joined by a dash. "%25" has to come through as it is; text
    // handed to QString::arg as a template would have it taken for a place marker.
    static const QRegularExpression shape("^[0-9a-f]+-[0-9a-f]+_50%25 off\\.txt$");
    EXPECT_TRUE(shape.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    // The file now exists, so the same template must lead to another path.
    touch(path);
    EXPECT_NE(FileHelper::generateUniqueName("[gen]_50%25 off.txt", dir.path()), path);

    const QString traversal = FileHelper::generateUniqueName("[gen]/../../evil.sh", dir.path());
    // Only "evil.sh" can remain of the template, directly inside the folder.
    EXPECT_EQ(QFileInfo(traversal).absolutePath(), QDir::cleanPath(dir.path()));
    EXPECT_TRUE(FileHelper::generateUniqueName("../..", dir.path()).isEmpty());

    const QString withExtension = FileHelper::generateUniqueNameAndExtensions(QString(), "jpg");
    // Without a template the name lands in the type 1 folder, the caches.
    EXPECT_TRUE(withExtension.startsWith(FileHelper::prefferedPath(QString(), 1)));
    EXPECT_TRUE(withExtension.endsWith(".jpg"));
}

// Paths and file URLs are interchangeable as arguments, which the calls below mix on purpose. The
// steps build on each other: a.txt and c.txt must both exist for the refused copy and move.
TEST(FileHelperTest, FileOperations)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt");
    const QString b = dir.filePath("b.txt");
    const QString c = dir.filePath("c.txt");
    touch(a);
    EXPECT_TRUE(FileHelper::fileExists(a));
    EXPECT_TRUE(FileHelper::fileExists(QUrl::fromLocalFile(a)));
    EXPECT_TRUE(FileHelper::copyFileFrom(a, QUrl::fromLocalFile(b)));
    EXPECT_TRUE(FileHelper::moveFileFrom(QUrl::fromLocalFile(b), c));
    EXPECT_FALSE(FileHelper::fileExists(b));
    EXPECT_EQ(FileHelper::listFolder(dir.path()), (QStringList{"a.txt", "c.txt"}));
    EXPECT_TRUE(FileHelper::listFolder(dir.filePath("none")).isEmpty());

    testing_support::LogCapture log;
    EXPECT_FALSE(FileHelper::copyFileFrom(a, c)); // onto an existing item
    EXPECT_FALSE(FileHelper::moveFileFrom(a, c));
    EXPECT_TRUE(FileHelper::fileExists(a));
    EXPECT_EQ(log.messages(core::LogError).filter("Error while coping file from: ").size(), 1);
    EXPECT_EQ(log.messages(core::LogError).filter("Error while moving file from: ").size(), 1);

    EXPECT_TRUE(FileHelper::deleteFile(QUrl::fromLocalFile(a)));
    EXPECT_FALSE(FileHelper::deleteFile(a));
    // Drops the errors logged so far, so the next check sees only what deleteFiles reports.
    log.clear();
    // Missing files count as deleted in a list and log no error, whereas deleteFile returns false
    // for a single missing file.
    EXPECT_TRUE(FileHelper::deleteFiles({dir.filePath("x"), dir.filePath("y")}));
    EXPECT_TRUE(log.messages(core::LogError).isEmpty());
    EXPECT_TRUE(FileHelper::deleteFiles({c, dir.filePath("y")}));
    EXPECT_FALSE(FileHelper::fileExists(c));

    touch(a);
    EXPECT_TRUE(FileHelper::createDirIfNeeded(a)); // a plain file is something
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_TRUE(FileHelper::createDirIfNeeded(dir.filePath("p/q/r")));
    EXPECT_TRUE(QFileInfo(dir.filePath("p/q/r")).isDir());
    // A URL with another scheme is not passed through: its whole text is taken as a local path.
    EXPECT_EQ(FileHelper::asFileURL(QUrl("http://host/x")), QUrl::fromLocalFile("http://host/x"));
}

} // namespace

/*
 * Checks that the program's folders lie under the root named by SOFTPHONE_HOME, that the bundle's
 * name, identifier and version are filled in, and that a root which cannot be used is refused with
 * a reason. The refusal tests switch the environment variable around one call of prepareDataRoot,
 * so they rely on it being read at each call.
 */
#include "platform/Paths.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(Paths, FoldersLiveUnderTheDataRootAndExist)
{
    const QString root = platform::Paths::dataRoot();
    // dataRoot gives the cleaned form, so a trailing slash or a ".." in the variable does not show
    // in it.
    EXPECT_EQ(root, QDir::cleanPath(qEnvironmentVariable("SOFTPHONE_HOME")));
    for (const QString& folder : {platform::Paths::library(), platform::Paths::caches(), platform::Paths::preferences(),
                                  platform::Paths::documents()}) {
        EXPECT_TRUE(folder.startsWith(root)) << folder.toStdString();
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    }
    EXPECT_TRUE(platform::Paths::caches().endsWith("/Library/Caches"));
}

TEST(Bundle, BuildInputsAreSet)
{
    EXPECT_FALSE(platform::Bundle::displayName().isEmpty());
    EXPECT_FALSE(platform::Bundle::identifier().isEmpty());
    EXPECT_FALSE(platform::Bundle::shortVersion().isEmpty());
}

namespace {
// Points SOFTPHONE_HOME elsewhere for one check and back.
bool prepareAt(const QString& root, QString* error)
{
    const QByteArray before = qgetenv("SOFTPHONE_HOME");
    qputenv("SOFTPHONE_HOME", root.toUtf8());
    const bool ok = platform::Paths::prepareDataRoot(error);
    // Put back before returning, because later tests in this process take their folders from the
    // same variable.
    qputenv("SOFTPHONE_HOME", before);
    return ok;
}
} // namespace

TEST(Paths, ADataRootThatCannotBeUsedSaysWhy)
{
    QTemporaryDir scratch;
    QFile plain(scratch.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The second root lies two levels below a plain file. Both must name that file as the
    // obstacle, not the deeper path that was asked for.
    for (const QString& root : {plain.fileName(), plain.fileName() + "/below/deeper"}) {
        SCOPED_TRACE(root.toStdString());
        QString error;
        EXPECT_FALSE(prepareAt(root, &error));
        EXPECT_EQ(error, plain.fileName() + ": Not a directory");
    }
    QString error;
    EXPECT_TRUE(prepareAt(scratch.filePath("new/root"), &error)) << error.toStdString();
    EXPECT_TRUE(QDir(scratch.filePath("new/root/Library/Preferences")).exists());
    // Names with a leading dot are listed only with QDir::Hidden; without it a leftover check file
    // would go unnoticed.
    EXPECT_TRUE(QDir(scratch.filePath("new/root")).entryList({".write-check-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST(Paths, AReadOnlyDataRootSaysPermissionDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where a folder's mode does not stop writes";
    QTemporaryDir scratch;
    const QString root = scratch.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(root));
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // created in it.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner);
    QString error;
    EXPECT_FALSE(prepareAt(root, &error));
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(error.endsWith("Permission denied")) << error.toStdString();
}

#include "platform/Keychain.h"

#include "support/QtPrinters.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::Keychain;

TEST(Keychain, ItemsByServiceAndAccountInAFileOnlyTheUserReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Keychain/keychain.plist");
    Keychain chain(path);
    EXPECT_FALSE(chain.genericPassword("svc", "acc"));
    ASSERT_TRUE(chain.setGenericPassword("svc", "acc", "one"));
    ASSERT_TRUE(chain.setGenericPassword("svc", "other", "two"));
    ASSERT_TRUE(chain.setGenericPassword("svc", "acc", "three"));

    Keychain reread(path);
    EXPECT_EQ(reread.genericPassword("svc", "acc"), QByteArray("three"));
    EXPECT_EQ(reread.genericPassword("svc", "other"), QByteArray("two"));
    EXPECT_FALSE(reread.genericPassword("other", "acc"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(reread.deleteGenericPassword("svc", "acc"));
    EXPECT_FALSE(reread.deleteGenericPassword("svc", "acc"));
    EXPECT_FALSE(chain.genericPassword("svc", "acc"));
}

TEST(Keychain, AFailedWriteIsReported)
{
    QTemporaryDir dir;
    // A folder where the file should be: the rename over it fails.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("chain.plist")));
    Keychain chain(dir.filePath("chain.plist"));
    QString error;
    EXPECT_FALSE(chain.setGenericPassword("svc", "acc", "secret", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_FALSE(chain.genericPassword("svc", "acc"));
}

TEST(Keychain, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("chain.plist");
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict>");
    broken.close();
    Keychain chain(path);
    EXPECT_FALSE(chain.genericPassword("svc", "acc"));
    ASSERT_TRUE(chain.setGenericPassword("svc", "acc", "new"));
    EXPECT_EQ(chain.genericPassword("svc", "acc"), QByteArray("new"));
    const QStringList kept = QDir(dir.path()).entryList({"chain.plist.corrupt-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile aside(dir.filePath(kept.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("<plist><dict>"));
}

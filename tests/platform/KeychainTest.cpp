/*
 * Runs the keychain against files in temporary folders and checks both what the object answers and
 * what reaches the disk. Items are found by service and account together, and a second Keychain on
 * the same path stands for a later run of the program. A failed save must return false, give a
 * reason without the secret in it, and leave the item unreadable. Deferral scopes nest, and the
 * file is written when the outermost one ends.
 */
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
    // Setting an existing pair replaces its value, so "one" must be gone below while "other" under
    // the same service stays.
    ASSERT_TRUE(chain.setGenericPassword("svc", "acc", "three"));

    Keychain reread(path);
    EXPECT_EQ(reread.genericPassword("svc", "acc"), QByteArray("three"));
    EXPECT_EQ(reread.genericPassword("svc", "other"), QByteArray("two"));
    EXPECT_FALSE(reread.genericPassword("other", "acc"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(reread.deleteGenericPassword("svc", "acc"));
    EXPECT_FALSE(reread.deleteGenericPassword("svc", "acc"));
    // The deletion went through the other object, so chain must not answer from an older copy of
    // its own.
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

TEST(Keychain, ADeferredSaveScopeWritesTheFileOnceAtItsEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Keychain/keychain.plist");
    Keychain chain(path);
    ASSERT_TRUE(chain.setGenericPassword("svc", "gone", "old"));
    ASSERT_EQ(chain.saveCount(), 1);
    {
        Keychain::DeferredSave outer(chain);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(chain.setGenericPassword("svc", QString::number(i), QByteArray::number(i)));
        {
            Keychain::DeferredSave inner(chain);
            // Leaving the inner scope must not save: the outer one is still open, so the count
            // stays at 1.
            EXPECT_TRUE(chain.deleteGenericPassword("svc", "gone"));
        }
        EXPECT_EQ(chain.saveCount(), 1);
        EXPECT_EQ(chain.genericPassword("svc", "9"), QByteArray("9")); // read from memory meanwhile
        // A fresh Keychain sees just the file, which still holds the item already deleted in
        // memory.
        EXPECT_EQ(Keychain(path).genericPassword("svc", "gone"), QByteArray("old"));
    }
    // Ten sets and one deletion add a single save to the first one, 1 + 1 = 2.
    EXPECT_EQ(chain.saveCount(), 2);
    Keychain reread(path);
    EXPECT_EQ(reread.genericPassword("svc", "9"), QByteArray("9"));
    EXPECT_FALSE(reread.genericPassword("svc", "gone"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        Keychain::DeferredSave nothingChanged(chain);
    }
    // A scope in which nothing changed adds no save.
    EXPECT_EQ(chain.saveCount(), 2);
}

TEST(Keychain, AFailedWriteAtTheEndOfADeferralIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/chain.plist");
    Keychain chain(path);
    chain.deferSaves();
    // While saves are deferred this succeeds without touching the disk, so a write error can first
    // show in resumeSaves.
    EXPECT_TRUE(chain.setGenericPassword("svc", "acc", "secret"));
    // The folder's place taken by a file: the write at the end cannot happen.
    QFile blocker(dir.filePath("sub"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(chain.resumeSaves(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_FALSE(chain.genericPassword("svc", "acc")); // not kept: nothing claims it was
}

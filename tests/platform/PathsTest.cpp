#include "platform/Paths.h"
#include "platform/Bundle.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Paths, FoldersLiveUnderTheDataRootAndExist)
{
    const QString root = platform::Paths::dataRoot();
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

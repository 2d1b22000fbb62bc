// Every media screen renders as a picture, as `softphone --screenshot NAME FILE` writes it.
#include "widgets/media/MediaScenes.h"
#include "support/TestPaths.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(MediaScenes, EveryNamedScreenRendersAndAnUnknownOneDoesNot)
{
    // The names come from the class under test, so a newly added screen is covered without a
    // change here.
    for (const QString& name : widgets::MediaScenes::names()) {
        const QImage picture = widgets::MediaScenes::render(name);
        // An ASSERT, because size and file mean nothing without a picture; it ends the whole test
        // at the first screen that fails.
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_EQ(picture.size(), QSize(320, 480)) << name.toStdString();
        const QString file = QDir(testing_support::screenshotDir()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(widgets::MediaScenes::save(name, file)) << name.toStdString();
    }
    // An unknown name must give a null image and no file, not a blank picture that looks like a
    // result.
    EXPECT_TRUE(widgets::MediaScenes::render(QStringLiteral("no-such-screen")).isNull());
    EXPECT_FALSE(widgets::MediaScenes::save(QStringLiteral("no-such-screen"), QStringLiteral("/tmp/x.png")));
}

} // namespace

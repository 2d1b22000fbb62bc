/*
 * Checks the descriptor listing through the log lines it writes, once for a direct call and once
 * for the repeating one, whose start and stop are judged by counting header and footer lines over
 * time.
 */
#include "core/LSOF.h"
#include "WaitFor.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using core::LSOF;

TEST(LSOF, ListsOpenDescriptorsWithTheirPaths)
{
    testing_support::LogCapture capture;
    QTemporaryDir dir;
    QFile file(dir.filePath("listed.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has to stay open during the listing, or its descriptor would not be in use.
    LSOF::lsof();
    const QStringList lines = capture.messages(core::LogInfo);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "#-# Listing FDs");
    EXPECT_EQ(lines.back(), "#-# End of listing FDs");
    const QString mine = QString("#-# File Descriptor %1 number ").arg(file.handle());
    bool found = false;
    int expectedCount = 1;
    for (int i = 1; i + 1 < lines.size(); ++i) {
        // Running count from 1, in descriptor order.
        EXPECT_TRUE(lines[i].contains(QString(" number %1 in use for: ").arg(expectedCount++)))
            << lines[i].toStdString();
        // The canonical path is compared because the temporary folder may be reached through a
        // symbolic link.
        if (lines[i].startsWith(mine) && lines[i].endsWith(QFileInfo(file.fileName()).canonicalFilePath()))
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(LSOF, RepeatedListingRunsOnItsOwnThreadAfterTwoSeconds)
{
    testing_support::LogCapture capture;
    LSOF::runInLoop(0.1);
    core_tests::spin(1500);
    EXPECT_EQ(capture.count("#-# Listing FDs"), 0);
    EXPECT_TRUE(core_tests::waitFor([&] { return capture.count("#-# End of listing FDs") >= 2; }, 8000));
    LSOF::stop();
    // A listing already under way at the stop may still finish in this pause. The count is taken
    // after it and must then hold through the second pause.
    core_tests::spin(300);
    const int listings = capture.count("#-# Listing FDs");
    core_tests::spin(300);
    EXPECT_EQ(capture.count("#-# Listing FDs"), listings);
}

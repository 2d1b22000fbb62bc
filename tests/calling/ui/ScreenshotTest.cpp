// Pictures of the dial pad and of the in-call screen, written to the build's screenshots folder.
#include "calling/ui/CallScreenScenes.h"
#include "calling/ui/DialpadViewController.h"
#include "calling/ui/SquareDialpadButton.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using calling_ui::CallScreenScenes;

TEST(CallingScreenshots, DialPadAndTheCallScreensSituations)
{
    const QString dir = testing_support::screenshotDir();
    // mkpath() also succeeds when the folder is already there, so repeated runs write over the
    // earlier pictures.
    QDir().mkpath(dir);
    calling_ui::DialpadViewController pad;
    // The number grows by one character at a time, "+", "+4" and so on, each time from what the
    // page itself holds.
    for (QChar c : QStringLiteral("+4822"))
        pad.setNumber(pad.number() + c);
    pad.show();
    EXPECT_TRUE(testing_support::drainEvents());
    const QString padFile = dir + QStringLiteral("/calling_dialpad.png");
    ASSERT_TRUE(pad.grab().save(padFile));
    // Read back from the disk, so a file that was not written properly fails here: an unreadable
    // one gives an empty size.
    EXPECT_EQ(QImage(padFile).size(), widgets::Environment::keyWindowBounds().size());

    for (const QString& name : CallScreenScenes::names()) {
        const QString file = dir + QStringLiteral("/calling_%1.png").arg(name);
        ASSERT_TRUE(CallScreenScenes::save(name, file)) << name.toStdString();
        const QImage picture(file);
        EXPECT_EQ(picture.size(), widgets::Environment::keyWindowBounds().size()) << name.toStdString();
    }
    // A name that is no scene has to be refused with false.
    EXPECT_FALSE(CallScreenScenes::save(QStringLiteral("nowhere"), dir + QStringLiteral("/calling_nowhere.png")));
}

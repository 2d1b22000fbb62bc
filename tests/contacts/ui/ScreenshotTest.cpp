/*
 * Renders each screen that ContactsScreens names and saves it as a PNG in the screenshot
 * directory.
 */
#include "ContactsUiFixture.h"

#include "contacts/ui/ContactsScreens.h"
#include "support/TestPaths.h"

#include <QDir>

namespace contacts_ui_tests {

struct ScreenshotTest : UiFixture {};

TEST_F(ScreenshotTest, EveryScreenIsPictured)
{
    // mkpath creates missing parent directories too and accepts one that exists.
    QDir().mkpath(testing_support::screenshotDir());
    for (const QString& name : contacts_ui::ContactsScreens::names()) {
        const QImage picture = contacts_ui::ContactsScreens::render(name);
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_TRUE(picture.save(testing_support::screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // An unknown name must give a null image, not a blank picture.
    EXPECT_TRUE(contacts_ui::ContactsScreens::render(QStringLiteral("nothing")).isNull());
}

} // namespace contacts_ui_tests

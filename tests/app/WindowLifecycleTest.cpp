// The main window's minimising and hiding as the phone's background, and back.
#include "app/WindowLifecycle.h"
#include "AppTestSupport.h"

#include <QApplication>
#include <QWidget>

namespace {

using platform::ApplicationState;

// Destruction runs in reverse order of declaration, so the lifecycle goes before the window that
// its callback returns.
TEST(WindowLifecycle, MinimisedOrHiddenIsTheBackgroundAndShownAgainTheFront)
{
    auto& app = platform::PlatformApplication::instance();
    // The application object is one per process, so the delegate and state left by earlier tests
    // are reset first.
    app.setDelegate(nullptr);
    app.becomeActive();
    QWidget window;
    QWidget other;
    app::WindowLifecycle lifecycle([&] { return &window; });
    // Installed on the application, the filter sees events of both windows and must pick out the
    // one its callback names.
    qApp->installEventFilter(&lifecycle);
    window.show();
    other.show();
    EXPECT_EQ(app.state(), ApplicationState::Active);
    other.hide();
    EXPECT_EQ(app.state(), ApplicationState::Active) << "another window changes nothing";
    window.showMinimized();
    // The minimised state may arrive through the event loop, hence the wait; hiding and showing
    // are checked at once.
    EXPECT_TRUE(app_test::waitUntil([&] { return app.state() == ApplicationState::Background; }));
    window.showNormal();
    EXPECT_TRUE(app_test::waitUntil([&] { return app.state() == ApplicationState::Active; }));
    window.hide();
    EXPECT_EQ(app.state(), ApplicationState::Background);
    window.show();
    EXPECT_EQ(app.state(), ApplicationState::Active);
    qApp->removeEventFilter(&lifecycle);
}

} // namespace

// A screen that fills the window covers what is under it: a screen reader does not read the
// covered page as showing, Tab does not reach it, and both come back when the screen goes.
#include "widgets/OverlayPresenter.h"

#include "widgets/OffWindowAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Window {
    Window()
    {
        host.resize(320, 480);
        presenter = std::make_unique<widgets::OverlayPresenter>(&host);
        // Each screen keeps the frame it was made with.
        presenter->setPlacement([](QWidget*) {});
        page = new QWidget(&host);
        page->setGeometry(host.rect());
        key = new QPushButton(QStringLiteral("1"), page);
        key->setGeometry(10, 60, 60, 60);
        key->setFocusPolicy(Qt::StrongFocus);
        host.show();
    }

    static QWidget* screen(QRect frame)
    {
        auto* screen = new QWidget;
        screen->setGeometry(frame);
        auto* end = new QPushButton(QStringLiteral("End call"), screen);
        end->setGeometry(10, 10, 40, 40);
        end->setFocusPolicy(Qt::StrongFocus);
        return screen;
    }

    static bool showing(QWidget* widget) { return !QAccessible::queryAccessibleInterface(widget)->state().invisible; }
    bool keyShowing() const { return showing(key); }

    QWidget host;
    QWidget* page = nullptr;
    QPushButton* key = nullptr;
    std::unique_ptr<widgets::OverlayPresenter> presenter;
};

TEST(OverlayPresenter, AScreenFillingTheWindowCoversThePageUntilItGoes)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.host));
    window.key->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(window.keyShowing());
    struct Case {
        QRect frame;
        bool covers;
    };
    const Case cases[] = {
        {QRect(0, 0, 320, 480), true}, // the call screen
        {QRect(0, 0, 320, 240), false}, // half the window: the page still shows below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.covers ? "filling" : "half");
        QWidget* screen = Window::screen(c.frame);
        window.presenter->pressentFullScreenViewController(screen);
        EXPECT_EQ(window.keyShowing(), !c.covers);
        auto* end = screen->findChild<QPushButton*>();
        // Covered, the keys leave the page for the screen.
        EXPECT_EQ(end->hasFocus(), c.covers);
        end->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([end] { return end->hasFocus(); }, 5000));
        for (int i = 0; i < 3 && c.covers; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The focus comes to rest on a control in sight: the screen's own, never the key.
            const auto atRest = [] {
                QWidget* focus = QApplication::focusWidget();
                return focus && !widgets::coveredBySibling(focus);
            };
            EXPECT_TRUE(QTest::qWaitFor(atRest, 5000));
            EXPECT_TRUE(end->hasFocus()) << "Tab reached a covered key";
        }
        window.presenter->dismissFullScreen();
        EXPECT_TRUE(window.keyShowing());
        // The keys go back to where they were before the screen came.
        if (c.covers) {
            EXPECT_TRUE(QTest::qWaitFor([&window] { return window.key->hasFocus(); }, 5000));
        }
        delete screen;
        window.key->setFocus(Qt::OtherFocusReason);
    }
}

TEST(OverlayPresenter, ScreensOverScreensUncoverOneAtATime)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.host));
    QWidget* calls = Window::screen(window.host.rect());
    QWidget* web = Window::screen(window.host.rect());
    window.presenter->pressentFullScreenViewController(calls);
    window.presenter->pressentFullScreenViewController(web);
    auto* end = calls->findChild<QPushButton*>();
    EXPECT_FALSE(window.keyShowing());
    EXPECT_FALSE(Window::showing(end));
    window.presenter->dismissFullScreen();
    EXPECT_TRUE(Window::showing(end));
    EXPECT_FALSE(window.keyShowing());
    window.presenter->dismissFullScreen();
    EXPECT_TRUE(window.keyShowing());
    delete calls;
    delete web;
}

TEST(OverlayPresenter, AScreenThatGoesAnyWayUncoversThePage)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.host));
    struct Case {
        const char* name;
        std::function<void(QWidget* screen)> leave;
    };
    const Case cases[] = {
        {"hidden", [](QWidget* screen) { screen->hide(); }},
        {"taken out of the window", [](QWidget* screen) { screen->setParent(nullptr); }},
        {"deleted", [](QWidget* screen) { delete screen; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> screen = Window::screen(window.host.rect());
        window.presenter->pressentFullScreenViewController(screen);
        EXPECT_FALSE(window.keyShowing());
        EXPECT_TRUE(window.page->isVisible()) << "the covered page is left as it is";
        c.leave(screen);
        EXPECT_TRUE(window.keyShowing());
        // Its entry is still taken off as usual.
        window.presenter->dismissFullScreen();
        EXPECT_TRUE(window.keyShowing());
        delete screen.data();
    }
}

} // namespace

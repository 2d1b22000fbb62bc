// A screen that fills the window covers what is under it: a screen reader does not read the
// covered page as showing, Tab does not reach it, and both come back when the screen goes.
#include "widgets/OverlayPresenter.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct Window {
    Window()
    {
        host.resize(320, 480);
        page = new QWidget(&host);
        page->setGeometry(host.rect());
        key = new QPushButton(QStringLiteral("1"), page);
        key->setGeometry(10, 60, 60, 60);
        key->setFocusPolicy(Qt::StrongFocus);
        host.show();
        presenter = std::make_unique<widgets::OverlayPresenter>(&host);
        // Each screen keeps the frame it was made with.
        presenter->setPlacement([](QWidget*) {});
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

    bool keyShowing() const { return !QAccessible::queryAccessibleInterface(key)->state().invisible; }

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
        end->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([end] { return end->hasFocus(); }, 5000));
        for (int i = 0; i < 3 && c.covers; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_FALSE(window.key->hasFocus()) << "Tab reached a covered key";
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
    EXPECT_FALSE(window.keyShowing());
    EXPECT_FALSE(calls->isVisible());
    window.presenter->dismissFullScreen();
    EXPECT_TRUE(calls->isVisible());
    EXPECT_FALSE(window.keyShowing());
    window.presenter->dismissFullScreen();
    EXPECT_TRUE(window.keyShowing());
    delete calls;
    delete web;
}

} // namespace

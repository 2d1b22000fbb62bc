/*
 * Opens web pages in the shell's own page view and follows their links, with a local HTTP server
 * that gives canned answers. The fixture replaces the URL opener with one that merely records, so
 * a test can see which addresses would leave the program. A link to the same site loads in the
 * view, a web link to another site goes to the opener, and other schemes need the user's consent
 * first. Loads finish in the event loop, so tests wait for the end of a load before they read the
 * text.
 */
#include "WebViewControllerTestSupport.h"
#include "widgets/ShellTestSupport.h"

#include "shell/WebViewController.h"
#include "support/OperatorHttpServer.h"
#include "widgets/PopupWrappingView.h"

#include <QApplication>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

using shell::WebViewController;
using testing_support::CannedAnswer;

namespace {

class WebViewControllerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(server.start());
        testing_support::CannedAnswer page = CannedAnswer::text(
            "<html><body><h1>Help</h1><a href=\"/second\">next</a> <a href=\"https://other.example.org/x\">away</a>"
            " <a href=\"file:///etc/passwd\">local</a><img src=\"passwd\"></body></html>");
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.setAnswer("/page", page);
        server.setAnswer("/second", CannedAnswer::text("<p>Second page</p>"));
        // Recording the address in place of opening it keeps a test run from starting a browser or
        // mail program. Returning true reports the opening as done.
        widgets::Environment::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        // isVisible is true for a widget only when all its ancestors are shown, so the visibility
        // checks need the host on screen.
        host->show();
    }

    // The spy sees just the signals sent after it was made. Call this right after the step that
    // starts a load, without running events in between, or the end of a quick load is missed and
    // the wait runs out after five seconds.
    bool waitForLoad(WebViewController* web)
    {
        QSignalSpy finished(web, &WebViewController::loadFinished);
        return finished.count() > 0 || finished.wait(5000);
    }

    testing_support::OperatorHttpServer server;
    QList<QUrl> opened;
};

TEST_F(WebViewControllerTest, OpensInAPopupAndReloadsEachTimeItIsShown)
{
    auto* web = new WebViewController();
    web->openURL(QUrl(server.url("/page")), nullptr);
    auto* popup = qobject_cast<widgets::PopupWrappingView*>(presenter->top());
    ASSERT_NE(popup, nullptr);
    // While the load runs the activity indicator takes the place of the page, and the two swap
    // when it ends.
    EXPECT_TRUE(web->activityIndicator()->isVisible());
    EXPECT_TRUE(web->webView()->isHidden());
    ASSERT_TRUE(waitForLoad(web));
    EXPECT_TRUE(web->webView()->isVisible());
    EXPECT_FALSE(web->activityIndicator()->isVisible());
    EXPECT_TRUE(web->webView()->toPlainText().contains("Help"));
    EXPECT_EQ(server.requests("/page").size(), 1);

    // Showing the page again fetches it anew, which the server sees as a second request for the
    // same path.
    web->hide();
    web->show();
    ASSERT_TRUE(waitForLoad(web));
    EXPECT_EQ(server.requests("/page").size(), 2);

    popup->onClose();
    EXPECT_EQ(presenter->depth(), 0);
}

TEST_F(WebViewControllerTest, EscLeavesThePageForTheScreenThatOpenedIt)
{
    auto* web = new WebViewController();
    web->openURL(QUrl(server.url("/page")), nullptr);
    ASSERT_TRUE(waitForLoad(web));
    ASSERT_EQ(presenter->depth(), 1);
    QWidget* window = web->window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(
        QTest::qWaitFor([web] { return web->hasFocus() || web->isAncestorOf(QApplication::focusWidget()); }, 2000));
    // The key goes to the widget that has the focus, as it would for a user. The waits before it
    // make sure that the window is active and the focus is inside the page, or Esc would reach
    // another widget.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return presenter->depth() == 0; }, 2000));
}

TEST_F(WebViewControllerTest, LinksBySiteAndScheme)
{
    auto* web = new WebViewController();
    web->openURL(QUrl(server.url("/page")), nullptr);
    ASSERT_TRUE(waitForLoad(web));

    // A link without a host is resolved against the address of the current page, so it stays on
    // the same site and loads in the view.
    web->followLink(QUrl("/second"));
    ASSERT_TRUE(waitForLoad(web));
    EXPECT_TRUE(web->webView()->toPlainText().contains("Second page"));

    web->followLink(QUrl("https://other.example.org/x"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://other.example.org/x")});

    opened.clear();
    // A scheme that is not a web one opens nothing by itself but brings up a question. Button 0
    // declines and leaves the list of opened addresses empty, and button 1 in the mailto case
    // below hands the address to the opener.
    web->followLink(QUrl("file:///etc/passwd"));
    EXPECT_TRUE(opened.isEmpty());
    widgets::SquareAlertView* confirm = shell_testing::topAlert(*presenter);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->tag(), WebViewController::ConfirmSchemeAlertTag);
    shell_testing::tapAlert(confirm, 0);
    EXPECT_TRUE(opened.isEmpty());

    web->followLink(QUrl("mailto:someone@example.org"));
    shell_testing::tapAlert(shell_testing::topAlert(*presenter), 1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("mailto:someone@example.org")});
    presenter->dismissFullScreen();
}

TEST_F(WebViewControllerTest, OnlyWebSchemesLoad)
{
    struct Case {
        const char* url;
        bool web;
    };
    // The scheme is compared without regard to case, so HTTP in capitals counts as a web address.
    const Case cases[] = {{"https://a.example.org", true},
                          {"HTTP://a.example.org", true},
                          {"file:///etc/passwd", false},
                          {"ftp://a.example.org", false},
                          {"javascript:alert(1)", false}};
    for (const Case& c : cases)
        EXPECT_EQ(WebViewController::isWebScheme(QUrl(c.url)), c.web) << c.url;

    auto* web = new WebViewController();
    web->openURL(QUrl("file:///etc/passwd"), nullptr);
    // The refused address starts no load and leaves the view empty. It is kept as the pending
    // external address, the one that waits for the user's answer.
    EXPECT_FALSE(web->isLoading());
    EXPECT_TRUE(web->webView()->toPlainText().isEmpty());
    EXPECT_EQ(web->pendingExternalUrl(), QUrl("file:///etc/passwd"));
}

} // namespace

/*
 * Checks the help screen: switches in the settings decide which panels show, links open in a web
 * screen on the presenter, and feedback goes out through Composer. With a mail handler installed,
 * Composer passes it a draft and the result picks the alert; with just a URL opener, feedback
 * becomes a mailto address. Composer and the "Help" defaults outlive a test, so the fixture clears
 * both on either side of it.
 */
#include "WebViewControllerTestSupport.h"
#include "widgets/ShellTestSupport.h"

#include "platform/Composer.h"
#include "shell/HelpViewController.h"
#include "shell/WebViewController.h"
#include "support/LoopWaits.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using platform::Composer;
using shell::HelpViewController;

namespace {

class HelpViewControllerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        shell_testing::clearDefaults({"Help"});
        Composer::reset();
    }
    void TearDown() override
    {
        Composer::reset();
        shell_testing::clearDefaults({"Help"});
        ShellTest::TearDown();
    }

    // Builds the setting from the panel's name, so "faq" switches on Help.faqLink_visible. Call it
    // before the screen is constructed, as the panels are checked without a later update.
    void switchOn(const QStringList& panels)
    {
        for (const QString& panel : panels)
            shell_testing::setDefault("Help." + panel + "Link_visible", true);
    }
};

TEST_F(HelpViewControllerTest, PanelsFollowTheBuildsSwitches)
{
    struct Case {
        const char* name;
        QStringList on;
        // The stripe and the visit label belong to the social links: one of facebook or twitter is
        // enough to show them, as the "twitter only" case has it.
        bool faq, feedback, facebook, twitter, stripe;
    };
    const Case cases[] = {
        {"none", {}, false, false, false, false, false},
        {"all", {"faq", "feedback", "facebook", "twitter"}, true, true, true, true, true},
        {"no social links", {"faq", "feedback"}, true, true, false, false, false},
        {"twitter only", {"twitter"}, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        // Switches from the case before would otherwise stay on; "no social links" would still
        // have facebook and twitter from "all".
        shell_testing::clearDefaults({"Help"});
        switchOn(c.on);
        HelpViewController help;
        // The screen is never shown, so isVisible would be false for every panel; isHidden tells
        // the panel's own state.
        EXPECT_EQ(!help.FAQ()->isHidden(), c.faq) << c.name;
        EXPECT_EQ(!help.Feedback()->isHidden(), c.feedback) << c.name;
        EXPECT_EQ(!help.FBBtn()->isHidden(), c.facebook) << c.name;
        EXPECT_EQ(!help.facebookLabel()->isHidden(), c.facebook) << c.name;
        EXPECT_EQ(!help.TwitterBtn()->isHidden(), c.twitter) << c.name;
        EXPECT_EQ(!help.twitterLabel()->isHidden(), c.twitter) << c.name;
        EXPECT_EQ(!help.BottomStripe()->isHidden(), c.stripe) << c.name;
        EXPECT_EQ(!help.visitLabel()->isHidden(), c.stripe) << c.name;
        EXPECT_EQ(help.visitLabel()->text(), "Visit us and ask your questions");
        EXPECT_EQ(help.feedbackLabel()->text(), "Feedback");
    }
}

TEST_F(HelpViewControllerTest, FeedbackMailResultsGiveTheirAlerts)
{
    shell_testing::setDefault("Help.feedbackLink", "support@example.org");
    switchOn({"feedback"});
    struct Case {
        Composer::MailResult result;
        // A null title means that no alert is expected for this result.
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {Composer::MailResult::Cancelled, nullptr, nullptr},
        {Composer::MailResult::Saved, nullptr, nullptr},
        {Composer::MailResult::Sent, "Email has been sent.", ""},
        {Composer::MailResult::Failed, "Email error.", "Some error occcured."},
    };
    host->show();
    for (const Case& c : cases) {
        QList<platform::MailDraft> drafts;
        // The handler is replaced on each pass and answers with that pass's result. It holds
        // references to the loop's locals, so it must not be called after the pass ends. It
        // answers within the click, which is why the alert can be looked up directly afterwards.
        Composer::setMailHandler([&](const platform::MailDraft& draft) {
            drafts << draft;
            return c.result;
        });
        HelpViewController help;
        help.feedbackBtn()->click();
        // Stops here when nothing was sent, because first() on an empty list is not allowed.
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts.first().subject, "Feedback");
        EXPECT_EQ(drafts.first().recipients, QStringList{"support@example.org"});
        EXPECT_TRUE(drafts.first().body.isEmpty());
        widgets::SquareAlertView* alert = shell_testing::topAlert(*presenter);
        if (!c.title) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr) << c.title;
        EXPECT_EQ(alert->alertTitle(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitle(), "OK");
        // The alert must be gone before the next pass, or topAlert would find the old one; a depth
        // of 0 confirms it.
        shell_testing::tapAlert(alert, 0);
        EXPECT_EQ(presenter->depth(), 0);
    }
}

TEST_F(HelpViewControllerTest, TheDesktopGetsAMailtoAddress)
{
    QList<QUrl> opened;
    // SetUp reset Composer and no mail handler is installed here, so the feedback arrives at this
    // opener. Returning true reports the address as opened, and no alert follows.
    Composer::setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    shell_testing::setDefault("Help.feedbackLink", "support@example.org");
    HelpViewController help;
    help.onFeedbackBtn();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), "mailto:support@example.org?subject=Feedback");
    EXPECT_EQ(shell_testing::topAlert(*presenter), nullptr);

    // An address with a query of its own cannot add recipients or headers.
    opened.clear();
    // The same screen is used again, so the setting is read at the press and not at construction.
    // An address holding a query is dropped whole: the recipient is left empty and just the
    // subject remains.
    shell_testing::setDefault("Help.feedbackLink", "support@example.org?bcc=evil@example.org");
    help.onFeedbackBtn();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), "mailto:?subject=Feedback");
}

TEST_F(HelpViewControllerTest, LinksOpenTheWebScreen)
{
    shell_testing::setDefault("Help.faqLink", "https://help.example.org/faq");
    switchOn({"faq"});
    HelpViewController help;
    // The argument is the name of the setting, not the address; the screen looks the address up
    // itself.
    shell::WebViewController* web = help.openLink("Help.faqLink");
    EXPECT_EQ(web->loadURL(), QUrl("https://help.example.org/faq"));
    EXPECT_EQ(presenter->depth(), 1);
    presenter->dismissFullScreen();
}

TEST_F(HelpViewControllerTest, Screenshot)
{
    auto customizer = std::make_shared<widgets::GUICustomizer>();
    // The customizer is registered before the screen is built, so that it can already be found
    // during construction.
    core::Askable::registerConstValue(customizer, widgets::kGuiCustomizerObj.text());
    switchOn({"faq", "feedback", "facebook", "twitter"});
    // The host is the parent and deletes the screen, so there is no delete here.
    auto* help = new HelpViewController(host.get());
    help->setGeometry(host->rect());
    host->show();
    // Pending layout and paint events are handled before the picture is taken. As an EXPECT, a
    // failure here still lets the test reach unregisterKey below; an ASSERT would leave the
    // customizer registered for later tests.
    EXPECT_TRUE(testing_support::drainEvents());
    const QString path = saveScreenshot("help_screen");
    core::Askable::unregisterKey(widgets::kGuiCustomizerObj);
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace

/*
 * Walks through the flow that shares an invitation text by mail, SMS or a social network. share()
 * shows the channel menu as an alert, and each tap leads on to a composer, a further menu or a
 * confirmation. Mail and SMS results come from handlers set on Composer, and the delegate counts
 * how often the flow reports its end. In the alerts, button 0 is the cancel or back button and the
 * other buttons count from 1, so their indexes depend on which channels are offered.
 */
#include "WebViewControllerTestSupport.h"
#include "widgets/ShellTestSupport.h"

#include "core/Askable.h"
#include "messaging/Keys.h"
#include "platform/Bundle.h"
#include "platform/Composer.h"
#include "shell/Keys.h"
#include "shell/ShareWithFriends.h"
#include "shell/ShareWithFriendsDelegate.h"
#include "shell/WebViewController.h"

#include <QTest>

using platform::Composer;
using shell::ShareWithFriends;

namespace {

struct Host : shell::ShareWithFriendsDelegate {
    int ends = 0;
    void endShareWithFriends() override { ++ends; }
};

// Stands in for the shell's presenter and only notes which full-screen widgets it is given. It
// does not show, own or delete them.
class RecordingPresenter : public QObject, public widgets::ViewPresenter {
public:
    QList<QWidget*> presented;
    void presentView(QWidget*, int) override {}
    QWidget* currentModalView() const override { return nullptr; }
    void pressentFullScreenViewController(QWidget* controller) override { presented << controller; }
    void dismissFullScreen() override {}
    void fixPosAndSizes(QWidget*, int) override {}
};

class ShareWithFriendsTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Composer::reset();
        // The telephony setting and the composer handlers are static, so they are reset before and
        // after each test to keep one test from affecting the next.
        ShareWithFriends::setSupportsTelephony(false);
        host->show();
        // The space, ampersand, question mark and exclamation mark all need escaping when the text
        // goes into a link.
        flow = std::make_unique<ShareWithFriends>(host.get(), QStringLiteral("Call me for free & fast? Yes!"));
        flow->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // The flow was built over the host, so it is released before the base class tears down.
        flow.reset();
        Composer::reset();
        ShareWithFriends::setSupportsTelephony(false);
        // Not every test registers this key, so it is looked up before it is removed.
        if (core::Askable::keyRegistered(messaging::kSipManagerSIPReachabilityCheck))
            core::Askable::unregisterKey(messaging::kSipManagerSIPReachabilityCheck);
        ShellTest::TearDown();
    }

    // Looks up the topmost alert anew each time, because a tap may close one alert and open
    // another. A pointer kept across a tap may be stale.
    widgets::SquareAlertView* alert() { return shell_testing::topAlert(*presenter); }

    Host delegate;
    std::unique_ptr<ShareWithFriends> flow;
};

TEST_F(ShareWithFriendsTest, ChannelMenuWithoutTelephony)
{
    flow->share();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), ShareWithFriends::ChannelMenuTag);
    EXPECT_EQ(alert()->alertTitle(), "Tell friends about " + platform::Bundle::displayName());
    EXPECT_EQ(alert()->message(), "via:");
    EXPECT_EQ(alert()->buttonTitle(), "Cancel");
    EXPECT_EQ(alert()->otherButtonTitles(), (QStringList{"Email", "Social networks"}));
    shell_testing::tapAlert(alert(), 0);
    EXPECT_EQ(presenter->depth(), 0);
    // Cancelling the channel menu closes it without reporting an end to the delegate.
    EXPECT_EQ(delegate.ends, 0);

    // With telephony "SMS" takes index 2 and moves "Social networks" from 2 to 3.
    ShareWithFriends::setSupportsTelephony(true);
    EXPECT_EQ(flow->channelButtons(), (QStringList{"Email", "SMS", "Social networks"}));
}

// A case without a title expects no alert at all, as after a cancelled mail. The flow ends once
// whatever the result.
TEST_F(ShareWithFriendsTest, MailResultsGiveTheirAlertsAndEndTheFlow)
{
    struct Case {
        Composer::MailResult result;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {Composer::MailResult::Cancelled, nullptr, nullptr},
        {Composer::MailResult::Sent, "Email has been sent.", ""},
        {Composer::MailResult::Failed, "Email error.", "Some error occcured."},
    };
    for (const Case& c : cases) {
        QList<platform::MailDraft> drafts;
        // The handler refers to this pass's drafts and case, so each pass has to install its own.
        Composer::setMailHandler([&](const platform::MailDraft& draft) {
            drafts << draft;
            return c.result;
        });
        delegate.ends = 0;
        flow->share();
        shell_testing::tapAlert(alert(), 1);
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts.first().subject, "Invitation to use " + platform::Bundle::displayName() + "!");
        EXPECT_EQ(drafts.first().body, flow->text());
        // The end is already reported while the result alert is still waiting to be dismissed.
        EXPECT_EQ(delegate.ends, 1);
        if (!c.title) {
            EXPECT_EQ(presenter->depth(), 0);
            continue;
        }
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->alertTitle(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        shell_testing::tapAlert(alert(), 0);
    }
}

// No text handler is installed here, so the SMS channel can be chosen but ends in an alert.
TEST_F(ShareWithFriendsTest, SmsOnADesktopCannotBeSent)
{
    ShareWithFriends::setSupportsTelephony(true);
    flow->share();
    shell_testing::tapAlert(alert(), 2);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "You are unable to send SMS.");
    EXPECT_EQ(alert()->message(), "Your device might not support that.");
    EXPECT_EQ(alert()->buttonTitle(), "OK");
    EXPECT_EQ(delegate.ends, 1);
}

// Calls sendSMS directly, which skips the channel menu and works although telephony is off in this
// test.
TEST_F(ShareWithFriendsTest, MessageResults)
{
    struct Case {
        Composer::MessageResult result;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {Composer::MessageResult::Cancelled, nullptr, nullptr},
        {Composer::MessageResult::Sent, "Message has been sent.", "Thanks!"},
        {Composer::MessageResult::Failed, "Message", "Unknown error"},
    };
    for (const Case& c : cases) {
        Composer::setTextHandler([&](const platform::TextDraft& draft) {
            EXPECT_EQ(draft.body, flow->text());
            return c.result;
        });
        delegate.ends = 0;
        flow->sendSMS(flow->text());
        EXPECT_EQ(delegate.ends, 1);
        if (!c.title) {
            EXPECT_EQ(presenter->depth(), 0);
            continue;
        }
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->alertTitle(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        shell_testing::tapAlert(alert(), 0);
    }
}

TEST_F(ShareWithFriendsTest, SocialNetworksNeedAReachableServer)
{
    flow->share();
    shell_testing::tapAlert(alert(), 2);
    // Nothing answers the reachability key yet, so the tap closes the channel menu and no social
    // menu follows.
    EXPECT_EQ(presenter->depth(), 0);

    core::Askable::registerConstValue(true, messaging::kSipManagerSIPReachabilityCheck.text());
    flow->share();
    shell_testing::tapAlert(alert(), 2);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), ShareWithFriends::SocialMenuTag);
    EXPECT_EQ(alert()->alertTitle(), "Choose social network:");
    EXPECT_EQ(alert()->buttonTitle(), "Back");
    // "Back" shows the channel menu again.
    shell_testing::tapAlert(alert(), 0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), ShareWithFriends::ChannelMenuTag);
    shell_testing::tapAlert(alert(), 2);

    // Twitter, confirmed: the tweet link opens in the web screen.
    shell_testing::tapAlert(alert(), 2);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), ShareWithFriends::ConfirmationTag);
    EXPECT_EQ(alert()->message(), flow->text());
    // The web screen goes to a presenter that does not show it, so the test stays off the network.
    auto recorder = std::make_shared<RecordingPresenter>();
    // The flow finds its presenter under this key. The recorder takes the key just for the
    // confirming tap, and the real presenter must be back before any further alert is shown.
    core::Askable::unregisterKey(shell::kDorvoViewsInstance);
    core::Askable::registerConstValue(recorder, shell::kDorvoViewsInstance.text());
    shell_testing::tapAlert(alert(), 1);
    core::Askable::unregisterKey(shell::kDorvoViewsInstance);
    core::Askable::registerConstValue(presenter, shell::kDorvoViewsInstance.text());
    presenter->dismissFullScreen();
    ASSERT_NE(flow->lastWebScreen(), nullptr);
    EXPECT_EQ(recorder->presented, QList<QWidget*>{flow->lastWebScreen()});
    // The text must reach the link fully encoded: spaces as %20, the ampersand as %26, the
    // question mark as %3F and the exclamation mark as %21.
    EXPECT_EQ(flow->lastWebScreen()->loadURL().toString(QUrl::FullyEncoded),
              "https://twitter.com/intent/tweet?text=Call%20me%20for%20free%20%26%20fast%3F%20Yes%21");
    // The recorder kept only a pointer, so the test has to delete the web screen itself.
    delete flow->lastWebScreen();

    // Facebook has no share link: the flow ends without sharing.
    flow->share();
    shell_testing::tapAlert(alert(), 2);
    shell_testing::tapAlert(alert(), 1);
    EXPECT_EQ(flow->socialTagToShow(), ShareWithFriends::Facebook);
    shell_testing::tapAlert(alert(), 1);
    EXPECT_EQ(presenter->depth(), 0);
    // The count is not reset during this test, so this is the total for all the runs above.
    EXPECT_EQ(delegate.ends, 1);
}

// Runs the same texts through both encoders. They differ on a space, which becomes %20 in one and
// a plus sign in the other, and on a full stop, which only the second one escapes, as %2E. Other
// characters are encoded from their UTF-8 bytes, so the accented e gives %C3%A9 in both.
TEST_F(ShareWithFriendsTest, Escaping)
{
    struct Case {
        const char* text;
        const char* html;
        const char* linkedIn;
    };
    const Case cases[] = {
        {"a&b?c=d+e", "a%26b%3Fc%3Dd%2Be", "a%26b%3Fc%3Dd+e"},
        {"Hi there, (me)!", "Hi%20there%2C%20%28me%29%21", "Hi+there%2C+%28me%29%21"},
        {"caf\u00e9.", "caf%C3%A9.", "caf%C3%A9%2E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareWithFriends::stringToHtmlString(QString::fromUtf8(c.text)), c.html) << c.text;
        EXPECT_EQ(ShareWithFriends::stringToLinkedInString(QString::fromUtf8(c.text)), c.linkedIn) << c.text;
    }
}

} // namespace

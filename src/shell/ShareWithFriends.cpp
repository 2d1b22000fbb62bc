/*
 * Runs the invitation as a chain of menus that share one callback, squareAlertView(), which tells
 * them apart by the alert's tag. The channel menu leads to the mail composer, the SMS composer or
 * the social menu; the social menu stores the chosen network and leads to a confirmation, which
 * opens the tweet link in a web screen. Composer results go through their own handlers, which
 * report to the user and then call end() to notify the delegate.
 */
#include "shell/ShareWithFriends.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "messaging/Keys.h"
#include "platform/Bundle.h"
#include "shell/ShareWithFriendsDelegate.h"
#include "shell/WebViewController.h"
#include "widgets/ScreenSupport.h"

namespace shell {

namespace {
// One flag for the whole process. It starts false, so the channel menu has no SMS button until
// setSupportsTelephony(true) is called.
bool& telephony()
{
    static bool supported = false;
    return supported;
}

QString applicationName() { return platform::Bundle::displayName(); }
} // namespace

ShareWithFriends::ShareWithFriends(QWidget* inView, const QString& text, QObject* parent)
    : QObject(parent)
    , inView_(inView)
    , text_(text)
{
}

bool ShareWithFriends::supportsTelephony() { return telephony(); }
void ShareWithFriends::setSupportsTelephony(bool supported) { telephony() = supported; }

// Encodes the text as one query value: a space becomes %20, and the characters that would split or
// end the value are escaped. "a b&c" gives "a%20b%26c".
QString ShareWithFriends::stringToHtmlString(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "?=&+"));
}

// Writes spaces as "+" and also escapes the full stop, which percent-encoding would otherwise
// leave alone. "Hi, v1.2" first becomes "Hi,+v1.2" and then "Hi%2C+v1%2E2".
QString ShareWithFriends::stringToLinkedInString(const QString& text)
{
    QString spaced = text;
    spaced.replace(QLatin1Char(' '), QLatin1Char('+'));
    // "+" stands for the spaces and must stay as it is.
    return QString::fromLatin1(QUrl::toPercentEncoding(spaced, "+", "?=&.,()!"));
}

QUrl ShareWithFriends::tweetUrl(const QString& text)
{
    const QString prefix = QStringLiteral("https://") + twitterHost() + QStringLiteral("/intent/tweet?text=");
    return QUrl(prefix + stringToHtmlString(text), QUrl::StrictMode);
}

QUrl ShareWithFriends::linkedInUrl(const QString& text, const QString& title, const QString& web)
{
    // The three-argument arg() fills the placeholders in a single pass. Chained calls would take
    // the "%2" of an encoded comma, "%2C", for the next placeholder.
    return QUrl(QStringLiteral("https://www.linkedin.com/shareArticle?summary=%1&title=%2&url=%3")
                    .arg(stringToLinkedInString(text), stringToLinkedInString(title), stringToLinkedInString(web)),
                QUrl::StrictMode);
}

// Used both to build the menu and to turn a tapped index back into a channel, so the order here
// decides what a tap means.
QStringList ShareWithFriends::channelButtons() const
{
    QStringList buttons{widgets::localized("Email")};
    if (supportsTelephony())
        buttons << widgets::localized("SMS");
    buttons << widgets::localized("Social networks");
    return buttons;
}

void ShareWithFriends::showMenu(qint64 tag, const QString& title, const QString& message, const QString& cancel,
                                const QStringList& others)
{
    // The alert needs a registered presenter; without one the menu is only logged.
    if (!widgets::ViewPresenter::fromRegistry()) {
        LOGE("No navigation shell for the menu %@", title);
        return;
    }
    auto* alert = new widgets::SquareAlertView();
    alert->setTag(tag);
    alert->setAlertTitle(title);
    alert->setMessage(message);
    alert->setButtonTitle(cancel);
    alert->setOtherButtonTitles(others);
    alert->setDelegate(this);
    alert->show();
}

void ShareWithFriends::share()
{
    showMenu(ChannelMenuTag, widgets::localized("Tell friends about") + QStringLiteral(" %1").arg(applicationName()),
             widgets::localized("via:"), widgets::localized("Cancel"), channelButtons());
}

void ShareWithFriends::showSocialMenu()
{
    showMenu(SocialMenuTag, widgets::localized("Choose social network:"), widgets::localized("to share your profile."),
             widgets::localized("Back"), {widgets::localized("Facebook"), widgets::localized("Twitter")});
}

void ShareWithFriends::showConfirmation()
{
    showMenu(ConfirmationTag, widgets::localized("Confirm"), text_, widgets::localized("Cancel"),
             {widgets::localized("OK")});
}

bool ShareWithFriends::sipServerReachable() const
{
    // The SIP engine answers this live value once it runs; until then the server counts as unreachable.
    return core::Askable::askForBool(messaging::kSipManagerSIPReachabilityCheck, false);
}

void ShareWithFriends::squareAlertView(widgets::SquareAlertView* alert, qint64 index)
{
    switch (alert->tag()) {
    case ChannelMenuTag: {
        if (index == 0)
            return;
        // Index 0 is "Cancel", so the list starts at index 1. Index 2 means "SMS" with telephony
        // and "Social networks" without it, which is why the label is compared and not the number.
        // An index past the end gives an empty string.
        const QString choice = channelButtons().value(int(index - 1));
        if (choice == widgets::localized("Email"))
            showEmailModalView(widgets::localized("Invitation to use") + QStringLiteral(" %1!").arg(applicationName()),
                               text_);
        else if (choice == widgets::localized("SMS"))
            sendSMS(text_);
        else if (choice == widgets::localized("Social networks") && sipServerReachable())
            showSocialMenu();
        return;
    }
    case SocialMenuTag:
        // "Back" returns to the channel menu by starting the flow again.
        if (index == 0) {
            share();
            return;
        }
        // The menu's indexes are one higher than the SocialTag values: index 1 is Facebook (0),
        // index 2 is Twitter (1). The choice is kept in a member because the confirmation arrives
        // in a later callback.
        socialTagToShow_ = index == 1 ? Facebook : Twitter;
        showConfirmation();
        return;
    case ConfirmationTag:
        if (index != 1)
            return;
        if (socialTagToShow_ == Twitter) {
            lastWebScreen_ = new WebViewController();
            // The flow stays open while the web screen is up; end() is not called on this branch.
            lastWebScreen_->openURL(tweetUrl(text_), this);
        } else {
            // No share link for this network: the flow ends without sharing.
            LOGI("No share link for the social network %d", socialTagToShow_);
            end();
        }
        return;
    default: return;
    }
}

void ShareWithFriends::end()
{
    // The delegate is a plain pointer that is not owned, so the host must outlive this object or
    // clear it first. Callers in this class do nothing more with the flow after end().
    if (delegate_)
        delegate_->endShareWithFriends();
}

void ShareWithFriends::showEmailModalView(const QString& subject, const QString& text)
{
    if (!platform::Composer::canSendMail())
        return;
    platform::MailDraft draft;
    draft.subject = subject;
    draft.body = text;
    // The composer hands its result straight back, so the result handler and end() have run by the
    // time this method returns.
    mailComposeController(platform::Composer::composeMail(draft));
}

void ShareWithFriends::sendSMS(const QString& body, const QStringList& recipients)
{
    if (!platform::Composer::canSendText()) {
        widgets::showOkAlert(widgets::localized("You are unable to send SMS."),
                             widgets::localized("Your device might not support that."));
        // No composer result will follow to finish the flow, so it is finished here.
        end();
        return;
    }
    messageComposeViewController(platform::Composer::composeText({body, recipients}));
}

void ShareWithFriends::mailComposeController(platform::Composer::MailResult result)
{
    widgets::showMailResultAlert(result);
    end();
}

void ShareWithFriends::messageComposeViewController(platform::Composer::MessageResult result)
{
    using Result = platform::Composer::MessageResult;
    switch (result) {
    // Cancelling shows no alert. Results other than Cancelled and Sent are reported as an unknown
    // error, and all of them end the flow.
    case Result::Cancelled: break;
    case Result::Sent:
        widgets::showOkAlert(widgets::localized("Message has been sent."), widgets::localized("Thanks!"));
        break;
    default: widgets::showOkAlert(widgets::localized("Message"), widgets::localized("Unknown error")); break;
    }
    end();
}

} // namespace shell

#pragma once
// The invitation flow over a host screen: tell friends about the application by e-mail, by SMS
// or through a social network link opened in the web screen.
#include "platform/Composer.h"
#include "widgets/SquareAlertView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace shell {

class ShareWithFriendsDelegate;
class WebViewController;

class ShareWithFriends : public QObject, public widgets::SquareAlertViewDelegate {
    Q_OBJECT
public:
    enum AlertTag : qint64 { ChannelMenuTag = 101, SocialMenuTag = 102, ConfirmationTag = 103 };
    enum SocialTag : int { Facebook = 0, Twitter = 1 };

    ShareWithFriends(QWidget* inView, const QString& text, QObject* parent = nullptr);

    void share();
    void end();
    void endLink() { end(); }
    void showEmailModalView(const QString& subject, const QString& text);
    void sendSMS(const QString& body, const QStringList& recipients = {});

    static QString stringToHtmlString(const QString& text);
    static QString stringToLinkedInString(const QString& text);
    // The tweet-composing address for a text.
    static QUrl tweetUrl(const QString& text);
    static QUrl linkedInUrl(const QString& text, const QString& title, const QString& web);
    // The service's public web host.
    static QString twitterHost() { return QStringLiteral("twitter.com"); }

    void squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex) override;
    void mailComposeController(platform::Composer::MailResult result);
    void messageComposeViewController(platform::Composer::MessageResult result);

    QWidget* inView() const { return inView_; }
    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    QString web() const { return web_; }
    void setWeb(const QString& web) { web_ = web; }
    ShareWithFriendsDelegate* delegate() const { return delegate_; }
    void setDelegate(ShareWithFriendsDelegate* delegate) { delegate_ = delegate; }
    int socialTagToShow() const { return socialTagToShow_; }
    // The buttons of the channel menu after "Cancel", as shown.
    QStringList channelButtons() const;
    // The web screen the last confirmed share opened.
    WebViewController* lastWebScreen() const { return lastWebScreen_; }

    // Whether the device has telephony (never on a desktop, unless a test says so).
    static bool supportsTelephony();
    static void setSupportsTelephony(bool supported);

private:
    void showMenu(qint64 tag, const QString& title, const QString& message, const QString& cancel,
                  const QStringList& others);
    void showSocialMenu();
    void showConfirmation();
    bool sipServerReachable() const;

    QPointer<QWidget> inView_;
    QString text_;
    QString web_;
    ShareWithFriendsDelegate* delegate_ = nullptr;
    int socialTagToShow_ = Facebook;
    QPointer<WebViewController> lastWebScreen_;
};

} // namespace shell

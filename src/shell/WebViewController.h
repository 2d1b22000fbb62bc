#pragma once
// One web page full screen inside a closable popup. Pages come over http or https only and are
// shown as rich text; a link to another site opens in the desktop's browser, and any other
// scheme only after the user confirmed it.
#include "widgets/PopupProtocols.h"
#include "widgets/SquareAlertView.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;
#include <QNetworkReply>
class QProgressBar;
class QTextBrowser;

namespace shell {

class WebViewController : public QWidget,
                          public widgets::Wrappable,
                          public widgets::PopupWrappingViewDelegate,
                          public widgets::SquareAlertViewDelegate {
    Q_OBJECT
public:
    static constexpr qint64 MaximumPageBytes = 4 * 1024 * 1024;
    static constexpr qint64 ConfirmSchemeAlertTag = 201;

    explicit WebViewController(QWidget* parent = nullptr);
    ~WebViewController() override;

    // The second argument is not used.
    void openURL(const QUrl& url, QObject* inDelegate = nullptr);
    QUrl loadURL() const { return loadURL_; }
    void setLoadURL(const QUrl& url) { loadURL_ = url; }

    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    void backButtonAction();
    void squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex) override;

    // Loads loadURL into the page (as each appearance does).
    void reload();
    // A link of the shown page: same site loads here, another site opens in the browser, another
    // scheme asks first.
    void followLink(const QUrl& url);

    QTextBrowser* webView() const { return webView_; }
    QProgressBar* activityIndicator() const { return activityIndicator_; }
    bool isLoading() const { return reply_ != nullptr; }
    // The address waiting for the user's confirmation, if any.
    QUrl pendingExternalUrl() const { return pendingExternal_; }

    static bool isWebScheme(const QUrl& url);

signals:
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load(const QUrl& url);
    void webViewDidFinishLoad(QNetworkReply* reply);
    void askBeforeOpening(const QUrl& url);

    QTextBrowser* webView_ = nullptr;
    QProgressBar* activityIndicator_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QUrl loadURL_;
    QUrl shownURL_;
    QUrl pendingExternal_;
};

} // namespace shell

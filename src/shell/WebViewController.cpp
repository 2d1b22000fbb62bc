/*
 * Shows one remote page at a time in a text browser and decides where its links go. openURL only
 * stores the address and hands the widget to the presenter; the download starts when the widget is
 * shown, and its end fills the browser and emits loadFinished. loadURL_ is what the next
 * appearance loads, shownURL_ the base for links of the current page, and reply_ the one download
 * that counts.
 */
#include "shell/WebViewController.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/ReplyLimits.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QTextBrowser>

namespace shell {

namespace {
// Remote pages must not make the view read local files through relative image paths.
class PageBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // An empty result for every request also means that images and style sheets named by a page
    // are not fetched.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
} // namespace

WebViewController::WebViewController(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    auto* browser = new PageBrowser(this);
    webView_ = browser;
    webView_->setAccessibleName(widgets::localized("Web page"));
    // The browser must not navigate by itself: with both switches off a click only emits
    // anchorClicked, and followLink decides what happens.
    webView_->setOpenLinks(false);
    webView_->setOpenExternalLinks(false);
    connect(webView_, &QTextBrowser::anchorClicked, this, &WebViewController::followLink);
    activityIndicator_ = new QProgressBar(this);
    // Equal limits turn the bar into a busy indicator, as the length of a page may be unknown.
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->hide();
    network_ = new QNetworkAccessManager(this);
    // Esc leaves the page as its close button does.
    widgets::closeOnEscape(this, [this] { backButtonAction(); });
}

WebViewController::~WebViewController()
{
    if (reply_)
        reply_->abort();
}

bool WebViewController::isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void WebViewController::openURL(const QUrl& url, QObject*)
{
    // Stored before presenting, because showEvent loads whatever loadURL_ holds at that moment.
    loadURL_ = url;
    if (auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(this);
    else
        LOGE("No navigation shell to show the web page %@", core::loggableUrl(url));
}

void WebViewController::onPopupWrappingViewCloseButton(QWidget*)
{
    if (auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void WebViewController::backButtonAction()
{
    if (auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void WebViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keys go to the page shown over the screen that opened it (Esc among them).
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    reload();
}

void WebViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    webView_->setGeometry(rect());
    // Centres a bar of 70 by 10: in a view of 400 by 300 it starts at 165, 145.
    activityIndicator_->setGeometry(width() / 2 - 35, height() / 2 - 5, 70, 10);
}

void WebViewController::reload() { load(loadURL_); }

void WebViewController::load(const QUrl& url)
{
    if (reply_) {
        // Disconnect before aborting: abort emits finished at once, and the handler would
        // otherwise report the replaced download as a failed page.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    if (!isWebScheme(url)) {
        webView_->clear();
        webView_->show();
        activityIndicator_->hide();
        // An empty or invalid address just leaves a blank page; loadFinished is not emitted on
        // this path.
        if (url.isValid() && !url.isEmpty())
            askBeforeOpening(url);
        return;
    }
    shownURL_ = url;
    webView_->hide();
    activityIndicator_->show();
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    reply_ = network_->get(request);
    platform::capReply(reply_);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // The limit is 4 * 1024 * 1024 = 4194304 bytes. Going over it aborts the reply, which then
        // arrives in webViewDidFinishLoad as an error.
        if (received > MaximumPageBytes) {
            LOGE("Web page %@ is larger than %d bytes", core::loggableUrl(reply->url()), int(MaximumPageBytes));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { webViewDidFinishLoad(reply); });
}

void WebViewController::webViewDidFinishLoad(QNetworkReply* reply)
{
    reply->deleteLater();
    // Only the current download may touch the page; an older one is just deleted.
    if (reply != reply_)
        return;
    // Cleared before the signal below, so isLoading is already false for its receivers.
    reply_ = nullptr;
    const bool ok = reply->error() == QNetworkReply::NoError;
    if (ok) {
        const QByteArray body = reply->read(MaximumPageBytes);
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        if (type.startsWith(QLatin1String("text/plain")))
            webView_->setPlainText(QString::fromUtf8(body));
        else
            webView_->setHtml(QString::fromUtf8(body));
    } else {
        const QString error = core::loggableText(platform::replyError(reply));
        LOGE("Web page %@ did not load: %@", core::loggableUrl(reply->url()), error);
        webView_->setPlainText(error);
    }
    activityIndicator_->hide();
    webView_->show();
    emit loadFinished(ok);
}

void WebViewController::followLink(const QUrl& link)
{
    // Relative links are completed from the page being shown; an absolute link stays as it is.
    const QUrl url = shownURL_.resolved(link);
    if (!isWebScheme(url)) {
        askBeforeOpening(url);
        return;
    }
    // Only the host decides, without regard to case: another port or a change from http to https
    // stays here, while a subdomain counts as another site.
    if (url.host().compare(shownURL_.host(), Qt::CaseInsensitive) == 0) {
        // Remembered so that showing the view again reloads the page the user reached, not the
        // first one.
        loadURL_ = url;
        load(url);
        return;
    }
    if (!widgets::Environment::openUrl(url))
        LOGE("The browser could not open %@", core::loggableUrl(url));
}

void WebViewController::askBeforeOpening(const QUrl& url)
{
    if (!widgets::ViewPresenter::fromRegistry()) {
        LOGE("No navigation shell to confirm opening %@", core::loggableUrl(url));
        return;
    }
    // There is room for one waiting address, so a later question replaces an earlier one.
    pendingExternal_ = url;
    auto* alert = new widgets::SquareAlertView();
    alert->setTag(ConfirmSchemeAlertTag);
    alert->setAlertTitle(widgets::localized("Open outside the application?"));
    alert->setMessage(url.toDisplayString());
    alert->setButtonTitle(widgets::localized("Cancel"));
    alert->setOtherButtonTitles({widgets::localized("Open")});
    alert->setDelegate(this);
    alert->show();
}

void WebViewController::squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex)
{
    if (alert->tag() != ConfirmSchemeAlertTag)
        return;
    // Taken out and cleared whatever the answer is; only button 1 opens the address, any other
    // drops it.
    const QUrl url = pendingExternal_;
    pendingExternal_.clear();
    if (tappedButtonAtIndex == 1 && !widgets::Environment::openUrl(url))
        LOGE("Nothing could open %@", core::loggableUrl(url));
}

} // namespace shell

/*
 * Runs an operator sign-up inside a widget: it downloads the first page itself, hands the HTML to
 * the web view, and reads the body of each page that finishes loading for a result block. A
 * transaction block sets up an account at once; a purchase block starts a store purchase whose
 * outcome comes back through a notification. Two pieces of state steer the flow. The paidSignup_
 * timer is both the deadline and the mark that a purchase is awaited, so store answers count only
 * while it runs. The removed_ flag is set once, when the view closes, and stops later results from
 * being handled.
 */
#include "operator/ui/CreateAccountDelegate.h"

#include "accounts/Keys.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/NotificationCenter.h"
#include "core/Value.h"
#include "operator/Keys.h"
#include "operator/SignupBuildInfo.h"
#include "operator/SignupResults.h"
#include "operator/SignupStore.h"
#include "operator/ui/TopBarHandover.h"
#include "platform/Bundle.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"
#include "platform/WebPage.h"
#include "widgets/ScreenSupport.h"
#include "widgets/UIQNDAlertView.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

namespace operator_ui {

const QString CreateAccountDelegate::UserAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone Simulator; U; CPU iPhone OS 4_0_1 like Mac OS X; en-us) AppleWebKit/532.9 (KHTML, like "
    "Gecko) Mobile/8A306");
const QString CreateAccountDelegate::SignupEndNotification = QStringLiteral("addOns_signup_end");
const QString CreateAccountDelegate::EmptyDocument = QStringLiteral("<HTML><HEAD></HEAD><BODY></BODY></HTML>");

namespace {

QString localized(const char* key) { return widgets::localized(key); }

const char* CannotCreate = "Account cannot be created at the moment.\n Try again later.";

// The result shares ownership with the registered object but points at its SignupStore part, so
// the store stays alive while the caller holds it. It is null when nothing is registered or the
// registered object is no SignupStore.
std::shared_ptr<operator_services::SignupStore> signupStore()
{
    const core::ObjectRef registered = core::objectOf(core::Askable::askForObject(operator_services::kAddonsManager));
    auto* store = dynamic_cast<operator_services::SignupStore*>(registered.get());
    return store ? std::shared_ptr<operator_services::SignupStore>(registered, store) : nullptr;
}

} // namespace

CreateAccountDelegate::CreateAccountDelegate(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , page_(platform::WebPage::create())
    , network_(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("CreateAccountDelegate"));
    setGeometry(frame);
    setAutoFillBackground(true);
    if (page_) {
        page_->view()->setParent(this);
        page_->view()->setGeometry(rect());
        page_->setNavigationFilter([this](const QUrl& url) { return allowNavigation(url); });
        connect(page_.get(), &platform::WebPage::loadStarted, this, [this] { showWait(true); });
        connect(page_.get(), &platform::WebPage::loadFinished, this, &CreateAccountDelegate::onLoadFinished);
        connect(page_.get(), &platform::WebPage::loadFailed, this, &CreateAccountDelegate::onLoadFailed);
    } else {
        LOGE("No web view in this build: the sign-up page cannot be shown");
        // Put off to the event loop because the constructor is still running: whoever creates the
        // view can connect to removed() first, and the wait view built below exists by then.
        QTimer::singleShot(0, this, [this] {
            removeFromSuperview();
            showMessage(QStringLiteral("Create account error"),
                        localized("The sign-up page cannot be shown in this version."));
        });
    }

    waitView_ = new QWidget(this);
    waitView_->setObjectName(QStringLiteral("signupWait"));
    waitView_->setAttribute(Qt::WA_StyledBackground);
    waitView_->setStyleSheet(QStringLiteral("#signupWait { background: rgba(0,0,0,140); }"));
    waitText_ = new QLabel(waitView_);
    waitText_->setAlignment(Qt::AlignCenter);
    waitText_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    auto* cancelButton = new QPushButton(localized("Cancel"), waitView_);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #2a6fc0; color: white; font-weight: bold; border-radius: 6px; }"
                       "QPushButton:pressed { color: #c0c0c0; }"));
    connect(cancelButton, &QPushButton::clicked, this, &CreateAccountDelegate::cancel);
    // Called by hand to lay out the children just made; the handler never touches its event, so
    // null is fine. It uses waitView_ and waitText_ unchecked and therefore has to come after
    // both.
    resizeEvent(nullptr);
    showWait(true);

    // Product data is requested this early because buySignupProduct() accepts only identifiers the
    // store already lists as verified.
    if (const auto store = signupStore())
        store->fetchAvailableProducts();
    observer_ = core::NotificationCenter::defaultCenter().addObserver(
        SignupEndNotification, this, [this](const core::Notification& n) { onSignupNotification(n.userInfo); });
    // Being active is what marks a paid sign-up as waiting. Every path that ends the wait stops
    // this timer, and retries, purchase errors and notifications that come later are then ignored.
    paidSignup_.setSingleShot(true);
    paidSignup_.setInterval(SOFTPHONE_PAID_SIGNUP_TIMEOUT_MS);
    connect(&paidSignup_, &QTimer::timeout, this, [this] {
        LOGE("Paid sign-up of %@ ended without an answer", productIdentifier_);
        endPaidSignup(localized(CannotCreate));
    });
    if (page_)
        loadFirstPage();
}

// Takes the web view's widget out of the child list before QWidget's destructor deletes the
// children, so its lifetime is left to page_.
CreateAccountDelegate::~CreateAccountDelegate()
{
    core::NotificationCenter::defaultCenter().removeObserver(observer_);
    if (page_ && page_->view() && page_->view()->parent() == this)
        page_->view()->setParent(nullptr);
}

// The wait view covers the whole widget. In a 320 by 435 view the text starts at 217 - 40 = 177
// and is 60 high, and the Cancel button sits at x 80, y 287, 160 wide.
void CreateAccountDelegate::resizeEvent(QResizeEvent*)
{
    if (page_ && page_->view())
        page_->view()->setGeometry(rect());
    waitView_->setGeometry(rect());
    waitText_->setGeometry(0, height() / 2 - 40, width(), 60);
    if (auto* cancelButton = waitView_->findChild<QPushButton*>(QStringLiteral("cancel")))
        cancelButton->setGeometry(width() / 4, height() / 2 + 70, width() / 2, 45);
}

void CreateAccountDelegate::loadFirstPage()
{
    signupPage_ = QUrl(platform::UserDefaults::standard().string(QStringLiteral("createAccountURL")));
    // The host is tested as well because a relative text such as "signup/start" is a valid QUrl
    // but names no server.
    if (!signupPage_.isValid() || signupPage_.host().isEmpty()) {
        LOGE("No sign-up page address (createAccountURL)");
        return;
    }
    if (signupPage_.scheme() != QLatin1String("https"))
        LOGW("The sign-up page %@ is not served over https: its results will not be taken",
             operator_services::loggableSignupUrl(signupPage_));
    QNetworkRequest request(signupPage_);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
    // After 30 seconds without any transfer Qt aborts the request, which still emits finished, so
    // onFirstPage() reports it like any other error.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(request);
    platform::capReply(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirstPage(reply); });
}

// Shows the downloaded page, or closes the view with a message if the download failed. The reply
// is released first, but deleteLater() keeps it readable until control is back in the event loop.
void CreateAccountDelegate::onFirstPage(QNetworkReply* reply)
{
    reply->deleteLater();
    const QUrl address = reply->url();
    LOGI("absurl: %@", operator_services::loggableSignupUrl(address));
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's text holds the whole address, tokens in its query included: shown and logged without.
        const QString description = core::loggableText(platform::replyError(reply));
        LOGE("Create Account Error %@", description);
        removeFromSuperview();
        showMessage(QStringLiteral("Create account error"), description);
        return;
    }
    // Relative links of the page are resolved against this address. Query and fragment are cut
    // off: a path "/signup/start?id=7#top" becomes "/signup/start".
    baseurlAddress_ = address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    LOGI("base: %@", operator_services::loggableSignupUrl(QUrl(baseurlAddress_)));
    const QString text = QString::fromLatin1(reply->readAll());
    if (page_)
        page_->setHtml(text, QUrl(baseurlAddress_));
}

// Filter for the web view's navigations; false refuses one. "#exit" counts anywhere in the
// address, whatever the host, and other addresses are let through because the origin is checked
// only when a result is about to be read.
bool CreateAccountDelegate::allowNavigation(const QUrl& url)
{
    LOGI("Sign-up navigation to %@", operator_services::loggableSignupUrl(url));
    if (url.toString().contains(QLatin1String("#exit"))) {
        // Not from inside the engine's own call.
        QTimer::singleShot(0, this, [this] { removeFromSuperview(); });
        return false;
    }
    return true;
}

// Asks the loaded page for its body, which arrives later in pageFinished(). A page from another
// origin is simply uncovered, with no script run in it.
void CreateAccountDelegate::onLoadFinished()
{
    if (!page_)
        return;
    const QUrl shown = page_->url();
    if (!operator_services::isSignupOrigin(shown, signupPage_)) {
        if (!shown.isEmpty() && shown.scheme() != QLatin1String("about"))
            LOGI("Page %@ is not of the sign-up origin; no result taken", operator_services::loggableSignupUrl(shown));
        showWait(false);
        return;
    }
    // The script's answer can come after this view is deleted, hence the guarded pointer. The
    // address is captured with the request so that the body is judged by the page it was asked of.
    QPointer<CreateAccountDelegate> self(this);
    page_->runJavaScript(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                         [self, shown](const QVariant& body) {
                             if (self)
                                 self->pageFinished(shown, body.toString());
                         });
}

// Sorts a page body into transaction, purchase or ordinary page; an ordinary page is only
// uncovered so that the user can go on. The origin is tested again here because this method is
// public and can be called without onLoadFinished().
void CreateAccountDelegate::pageFinished(const QUrl& page, const QString& body)
{
    if (removed_)
        return;
    if (!operator_services::isSignupOrigin(page, signupPage_)) {
        showWait(false);
        return;
    }
    const auto result = operator_services::signupPageResult(body);
    if (result.kind == operator_services::SignupPageResult::Transaction)
        handleAsTransaction(result.block);
    else if (result.kind == operator_services::SignupPageResult::InAppPurchase)
        handleAsInAppPurchase(result.block);
    else {
        showWait(false);
        return;
    }
    // Reached with the view still open only after a purchase block, since handleAsTransaction()
    // always closes it. The page that carried the block is replaced by an empty one.
    if (page_ && !removed_)
        page_->setHtml(EmptyDocument, QUrl());
}

void CreateAccountDelegate::onLoadFailed(int code, const QString& description)
{
    LOGE("Create Account Error %@", description);
    // A cancelled load is not reported to the user: the view stays open and only the wait cover
    // goes. Any other code closes the view and shows the description.
    if (code == platform::WebPage::LoadCancelled) {
        showWait(false);
        return;
    }
    removeFromSuperview();
    showMessage(QStringLiteral("Create account error"), description);
}

// The dialpad is opened only when setupAccountForUser() reports success. The view closes in every
// case, whether the transaction was approved, refused or could not be stored.
void CreateAccountDelegate::handleAsTransaction(const QString& block)
{
    const auto transaction = operator_services::readSignupTransaction(block);
    if (transaction.approved) {
        if (const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance)) {
            if (operator_services::setupAccountForUser(*members, transaction.login, transaction.password))
                TopBarHandover::toDialpad();
        } else {
            LOGE("No accounts manager for the signed-up account");
        }
    } else {
        showMessage(QString(), localized("Unable to create account. Please try again."));
    }
    removeFromSuperview();
}

// Starts a paid sign-up from the page's purchase block. The transaction id is stored before the
// block is checked, so an incomplete block also replaces the stored id; it then shows a message
// and leaves the view open.
void CreateAccountDelegate::handleAsInAppPurchase(const QString& block)
{
    const auto purchase = operator_services::readSignupPurchase(block);
    platform::UserDefaults::standard().setObject(QStringLiteral("signup.transaction.id"), purchase.transactionId);
    if (!purchase.complete()) {
        showMessage(localized("Information"),
                    localized("Can't to receive Payment information from server at the moment.\n Try again later."));
        return;
    }
    productIdentifier_ = operator_services::signupProductIdentifier(platform::Bundle::identifier(), purchase);
    showWait(true, localized("Getting product\ninformation."));
    // Has to run before the purchase is attempted, as buySignupProduct() returns at once while the
    // timer is stopped. The attempt itself waits for the event loop, so pageFinished() can blank
    // the page first.
    paidSignup_.start();
    const QString identifier = productIdentifier_;
    QTimer::singleShot(0, this, [this, identifier] { buySignupProduct(identifier); });
}

// Buys the product once the store has finished fetching. While a fetch is reported it calls itself
// again every 4 seconds, and the paidSignup_ deadline bounds these retries: when it stops, the
// next call returns at the first test.
void CreateAccountDelegate::buySignupProduct(const QString& productIdentifier)
{
    if (!paidSignup_.isActive())
        return;
    if (core::Askable::askForBool(operator_services::kAddonsAddOnsManagerFetching, false)) {
        QTimer::singleShot(4000, this, [this, productIdentifier] { buySignupProduct(productIdentifier); });
        return;
    }
    const auto store = signupStore();
    if (store && store->verifiedProductIdentifiers().contains(productIdentifier)) {
        QPointer<CreateAccountDelegate> self(this);
        // This callback reports failures only; a completed purchase arrives in
        // onSignupNotification(). The identifier is compared so that a late failure of an earlier
        // product cannot end the sign-up of the current one.
        const bool started = store->buyProduct(productIdentifier, [self, productIdentifier](const QString& error) {
            if (!self || !self->paidSignup_.isActive() || productIdentifier != self->productIdentifier_)
                return;
            LOGE("Purchase of the sign-up product %@ failed: %@", productIdentifier, error);
            self->endPaidSignup(localized(CannotCreate));
        });
        if (started)
            return;
    }
    // Reached when there is no store, when the product is not among the verified ones, or when the
    // store did not start the purchase.
    LOGE("Bad signup payment configuration!");
    requestTimeOut();
}

// Unlike endPaidSignup(), this leaves the view open after the message, so the user is back at the
// page.
void CreateAccountDelegate::requestTimeOut()
{
    paidSignup_.stop();
    showMessage(
        localized("Request Timeout"),
        localized("Can't to receive information about Payment from Apple server at the moment.\n Try again later."));
    showWait(false);
}

void CreateAccountDelegate::endPaidSignup(const QString& message)
{
    paidSignup_.stop();
    showMessage(localized("Request Timeout"), message);
    showWait(false);
    removeFromSuperview();
}

// The notification is broadcast through the shared centre, so it is ignored unless this view is
// waiting for a purchase. The mere presence of "error" ends the sign-up, whatever its value.
void CreateAccountDelegate::onSignupNotification(const QVariantMap& userInfo)
{
    if (removed_ || !paidSignup_.isActive())
        return;
    if (userInfo.contains(QStringLiteral("error"))) {
        endPaidSignup(localized(CannotCreate));
        return;
    }
    handleAsSignupPayment(userInfo.value(QStringLiteral("addOns_os_response")).toString());
}

// Turns the server's reply to a paid sign-up into an account, a refusal message or a general
// failure. Created and Refused stop the timer themselves and close the view at the end; the first
// two kinds return early because endPaidSignup() has already closed it.
void CreateAccountDelegate::handleAsSignupPayment(const QString& text)
{
    using Reply = operator_services::SignupPaymentReply;
    const Reply reply = operator_services::readSignupPaymentReply(text);
    switch (reply.kind) {
    case Reply::NoStatus:
    case Reply::NoData:
        // A reply that makes no account ends the sign-up rather than leaving it waiting.
        endPaidSignup(localized(CannotCreate));
        return;
    case Reply::Created:
        paidSignup_.stop();
        showWait(false);
        if (const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance))
            if (operator_services::setupAccountForUser(*members, reply.username, reply.password))
                TopBarHandover::toDialpad();
        break;
    case Reply::Refused:
        paidSignup_.stop();
        showWait(false);
        // The server's message is used as a localization key with a prefix: "Name taken" is looked
        // up as "OS:Name taken".
        showMessage(QString(), widgets::localized((QStringLiteral("OS:") + reply.message).toUtf8().constData()));
        break;
    }
    removeFromSuperview();
}

void CreateAccountDelegate::cancel() { removeFromSuperview(); }

// Omitting the text clears the one from an earlier call. The view is raised because the web view
// is its sibling and could otherwise lie above it.
void CreateAccountDelegate::showWait(bool show, const QString& text)
{
    waitText_->setText(text);
    waitView_->setVisible(show);
    if (show)
        waitView_->raise();
}

void CreateAccountDelegate::showMessage(const QString& title, const QString& message)
{
    lastTitle_ = title;
    lastMessage_ = message;
    // The alert belongs to the parent widget, not to this view, so it stays on screen when the
    // view is deleted right after or before the call. It deletes itself when closed.
    auto* alert = new widgets::UIQNDAlertView(title, message, nullptr, QStringLiteral("OK"), {}, parentWidget());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

// The single way this view closes itself, effective once. The flag is set before removed() is
// emitted, so a slot that leads back here does nothing, and deletion is deferred because callers
// such as pageFinished() still read members after it returns.
void CreateAccountDelegate::removeFromSuperview()
{
    if (removed_)
        return;
    removed_ = true;
    paidSignup_.stop();
    hide();
    emit removed();
    deleteLater();
}

} // namespace operator_ui

/*
 * Shows the start screen with a welcome text and up to three ways in: log in, sign up by phone,
 * create an account. Logging in requests an empty account, opens the account screen on it and
 * watches that screen through an event filter; when it goes away the account is validated and then
 * added, or an alert offers to fix or drop it. A set addedAccount_ means such a log-in is
 * unfinished, and ssState_ holds how the account screen was left. The two sign-ups instead lay a
 * view over this screen, closed from the top bar or by the view itself.
 */
#include "operator/ui/LogInViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "operator/ui/CreateAccountDelegate.h"
#include "operator/ui/RegisterController.h"
#include "operator/ui/TopBarHandover.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "widgets/GUICustomizer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellImages.h"
#include "widgets/TopBarControl.h"
#include "widgets/UnderlayedStripe.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace operator_ui {

namespace {

// One set of hooks shared by all instances, created on first use. Until setAccountScreen() fills
// it, push is empty and logging in stops with a log line.
LogInViewController::AccountScreen& accountScreenHooks()
{
    static LogInViewController::AccountScreen hooks;
    return hooks;
}

bool setting(const char* key) { return platform::UserDefaults::standard().boolValue(QString::fromLatin1(key)); }

QString text(const char* key) { return widgets::localized(key); }

std::shared_ptr<accounts::MembersManager> manager() { return core::Askable::askFor(accounts::kAccountsMgrInstance); }

widgets::UnderlayedStripe* stripe(QWidget* parent, const QString& title)
{
    auto* s = new widgets::UnderlayedStripe(parent);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeSettingsHeader(s);
    s->setRightText(title);
    return s;
}

// The arrow beside a stripe shows only an image: it is read, and reached by Tab, as the stripe's text.
QPushButton* arrowButton(QWidget* parent, widgets::UnderlayedStripe* beside)
{
    auto* button = new QPushButton(parent);
    // The accessible name is copied from the stripe now, so the stripe needs its title before the
    // button is made; stripe() sets it.
    widgets::makeAccessibleButton(button, beside->rightText());
    button->setFlat(true);
    button->resize(34, 34);
    QImage image = widgets::ShellImages::named(QStringLiteral("right_icon_white"));
    if (!image.isNull())
        button->setIcon(QIcon(QPixmap::fromImage(image)));
    else
        button->setText(QStringLiteral("›"));
    button->setIconSize(QSize(30, 30));
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 24px; }"));
    return button;
}

} // namespace

void LogInViewController::setAccountScreen(AccountScreen screen) { accountScreenHooks() = std::move(screen); }

LogInViewController::LogInViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LogInViewController"));
    // The children do not exist yet, but Qt holds back the resize event of a hidden widget until
    // it is shown, so layoutStripes() does not run on null pointers here.
    resize(320, 435);
    welcome_ = new QLabel(this);
    welcome_->setWordWrap(true);
    welcome_->setAlignment(Qt::AlignCenter);
    welcome_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    QFont welcomeFont = welcome_->font();
    welcomeFont.setPixelSize(20);
    welcome_->setFont(welcomeFont);
    // The setting holds a localization key, not the text itself; without it the label stays empty.
    QString key = platform::UserDefaults::standard().string(QStringLiteral("loginScreenText_iPhone"));
    QString welcome = key.isEmpty() ? QString() : widgets::localized(key.toUtf8().constData());
    welcome.replace(QLatin1String("$NAME$"), platform::Bundle::displayName());
    // Replaces the two characters backslash and n, as they may stand in a localized text, by a
    // real line break.
    welcome.replace(QLatin1String("\\n"), QLatin1String("\n"));
    welcome_->setText(welcome);

    logInBtnHidden_ = !setting("LoginScreenLogInBtnVisible");
    createBtnHidden_ = !setting("LoginScreenCreateBtnVisible");
    // The phone sign-up has no switch of its own: it is offered exactly when a service address is
    // configured.
    phoneBtnHidden_ = platform::UserDefaults::standard().string(QStringLiteral("signupServiceURL")).isEmpty();
    createStripe_ = stripe(this, text("create account"));
    createButton_ = arrowButton(this, createStripe_);
    connect(createButton_, &QPushButton::clicked, this, &LogInViewController::createAccount);
    phoneStripe_ = stripe(this, text("sign up with phone number"));
    phoneButton_ = arrowButton(this, phoneStripe_);
    connect(phoneButton_, &QPushButton::clicked, this, &LogInViewController::signUpByPhone);
    logInStripe_ = stripe(this, text("log in"));
    logInButton_ = arrowButton(this, logInStripe_);
    connect(logInButton_, &QPushButton::clicked, this, &LogInViewController::logIn);
    layoutStripes();
}

// Stops watching the account screen before the members that eventFilter() uses are gone.
LogInViewController::~LogInViewController()
{
    if (ss_)
        ss_->removeEventFilter(this);
}

// Stacks the visible stripes upwards from the bottom, and a hidden one takes up no slot. At a
// height of 435 they start at y 325, 265 and 205; with the phone sign-up hidden, "create account"
// moves down to 265.
void LogInViewController::layoutStripes()
{
    const int h = height();
    welcome_->setGeometry(10, h / 2 - 110, width() - 20, 160);
    struct Row {
        widgets::UnderlayedStripe* stripe;
        QPushButton* button;
        bool hidden;
    };
    // Bottom first: "log in", then the phone sign-up, then "create account".
    const Row rows[] = {{logInStripe_, logInButton_, logInBtnHidden_},
                        {phoneStripe_, phoneButton_, phoneBtnHidden_},
                        {createStripe_, createButton_, createBtnHidden_}};
    int y = h - 110;
    for (const Row& row : rows) {
        row.stripe->setVisible(!row.hidden);
        row.button->setVisible(!row.hidden);
        if (row.hidden)
            continue;
        row.stripe->setGeometry(0, y, 250, 60);
        row.button->move(270, y + 6);
        row.button->raise();
        y -= 60;
    }
}

// The launch image starts 40 pixels above the widget and is 40 taller, so it still ends at the
// bottom edge. A grey layer at 75 % opacity (alpha 191) over it, or over the plain colour used
// without an image, keeps the white text readable.
void LogInViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage launch = widgets::ShellImages::named(QStringLiteral("Default"));
    if (!launch.isNull())
        painter.drawImage(QRect(0, -40, width(), height() + 40), launch);
    else
        painter.fillRect(rect(), QColor(40, 60, 90));
    painter.fillRect(rect(), QColor(77, 78, 83, int(0.75 * 255)));
}

void LogInViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStripes();
    // A sign-up view laid over this screen has no layout to follow, so it is resized by hand; the
    // pointers are null when no such view exists.
    for (QWidget* cover :
         {static_cast<QWidget*>(createAccountView_.data()), static_cast<QWidget*>(registerView_.data())})
        if (cover)
            cover->setGeometry(rect());
}

// Requires a password, a server and at least one of the two names: "authname" alone is enough,
// while a name and password without a server fail. Only emptiness is tested, so a single space
// counts as filled. A null account raises a ProgrammingError.
bool LogInViewController::validateNewAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (!account)
        core::ProgrammingError::raise("Internal error");
    const auto filled
        = [&](const char* key) { return !account->valueForKey(QString::fromLatin1(key)).toString().isEmpty(); };
    return (filled("username") || filled("authname")) && filled("password") && filled("server");
}

void LogInViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (widgets::TopBarControl* bar = TopBarHandover::topBar()) {
        bar->setMode(3);
        bar->setAuxLabelText(platform::Bundle::displayName());
    }
    // Second way back from the account screen: if that screen no longer exists, the event filter
    // has nothing to watch, and the pending account is dealt with when this screen appears again.
    if (addedAccount_ && !ss_)
        returnFromAccountScreen();
}

// The top bar is shared with other screens, so the close button set for a sign-up view must not
// remain there once this screen is hidden.
void LogInViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (widgets::TopBarControl* bar = TopBarHandover::topBar())
        bar->setRightButtonAction(nullptr, {}, {}, {});
}

// Begins a log-in with an empty account, which is added only in returnFromAccountScreen(). The
// settings source gets the account before the screen is pushed, so that the screen opens on it.
// Nothing happens while the accounts are still loading.
void LogInViewController::logIn()
{
    const auto members = manager();
    if (!members || !members->afterInit()) {
        LOGW("Log-in ignored: the accounts are not loaded yet");
        return;
    }
    addedAccount_ = members->requestEmptyAccount();
    if (!addedAccount_) {
        LOGE("No new account to log in with");
        return;
    }
    if (const auto bridge = core::Askable::askFor(accounts::kAccountsBridgeSettings))
        bridge->setAccount(addedAccount_);
    else
        LOGW("No account settings source: the account screen cannot edit the new account");
    if (widgets::TopBarControl* bar = TopBarHandover::topBar())
        bar->setMode(1);
    pushAccountScreen();
}

// Opens the account screen, for a new log-in and again after "Fix". The filter is moved from the
// former screen to the new one, and the saved state is reset so that an earlier decline does not
// block the return from this screen.
void LogInViewController::pushAccountScreen()
{
    if (!accountScreenHooks().push) {
        LOGE("No account settings screen in this build");
        return;
    }
    if (ss_)
        ss_->removeEventFilter(this);
    ssState_ = 0;
    ss_ = accountScreenHooks().push(this);
    if (ss_)
        ss_->installEventFilter(this);
}

bool LogInViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The account screen hidden under a screen of its own (a choice list) has not come back yet.
    const auto covered = [this] {
        const widgets::ScreenStack* stack = widgets::ScreenStack::of(ss_);
        return stack && stack->holdsScreen(ss_);
    };
    // Leaving the screen can bring both a Hide and a Close event. The state is read at each of
    // them, while the screen still exists, but returnPending_ lets only one return be scheduled.
    // That return waits for the event loop so that the screen has finished hiding before its
    // visibility is tested.
    if (watched == ss_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close) && !covered()) {
        if (accountScreenHooks().saveState)
            ssState_ = accountScreenHooks().saveState(ss_);
        if (!returnPending_) {
            returnPending_ = true;
            QTimer::singleShot(0, this, [this] {
                returnPending_ = false;
                returnFromAccountScreen();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Finishes the log-in once the account screen is gone. It is reached from the event filter's timer
// and from showEvent(), so it must bear repeated calls: without a pending account, or with the
// screen visible again, it does nothing.
void LogInViewController::returnFromAccountScreen()
{
    if (!addedAccount_)
        return;
    if (ss_ && ss_->isVisible())
        return;
    // A declined screen adds nothing and raises no alert. The next logIn() replaces the pending
    // account.
    if (ssState_ == DeclinedState)
        return;
    // The account stays pending during the alert, so "Fix" can reopen the screen for the same one.
    // The test of alert_ prevents a second alert when this method runs again meanwhile.
    if (!validateNewAccount(addedAccount_)) {
        if (!alert_)
            showAccountAlert(QStringLiteral("New account must have at least username/authusername, password, domain."),
                             text("Drop"), {text("Fix")});
        return;
    }
    const auto members = manager();
    if (!members)
        return;
    // Taken out of the member before it is added, so neither a repeated call nor a refusal by the
    // manager can lead to a second attempt with the same account.
    const auto account = std::exchange(addedAccount_, nullptr);
    // The accounts can change while the account screen is open (a sign-up, an import): the
    // manager refuses what it cannot take, and the user hears that the log-in added nothing.
    try {
        members->addEnabledAccount(account);
    } catch (const core::ProgrammingError& error) {
        LOGE("The logged-in account was not added: %@", error.message());
        // "OK" has index 0, so squareAlertView() treats it like "Drop": nothing is pending any
        // more, and the user goes to the dialpad unless the setting keeps this screen.
        showAccountAlert(QStringLiteral("The account could not be added: %1").arg(error.message()), text("OK"), {});
        return;
    }
    LOGI("Logged in with account %d", account->uid());
    TopBarHandover::afterLogIn();
}

void LogInViewController::showAccountAlert(const QString& message, const QString& button, const QStringList& others)
{
    auto* alert = new widgets::SquareAlertView(this);
    alert->setAlertTitle(text("Account error"));
    alert->setMessage(message);
    alert->setButtonTitle(button);
    alert->setOtherButtonTitles(others);
    alert->setIsVertical(false);
    alert->setDelegate(this);
    alert_ = alert;
    alert->show();
}

// Index 0 is the alert's main button, "Drop" or "OK"; any other index is "Fix" and reopens the
// account screen. alert_ is cleared first, so that a still incomplete account can raise a new
// alert on the next return.
void LogInViewController::squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex)
{
    if (alert == alert_)
        alert_.clear();
    if (tappedButtonAtIndex != 0) {
        pushAccountScreen();
        return;
    }
    addedAccount_.reset();
    if (setting("LoginScreenStartAferDrop"))
        return;
    TopBarHandover::toDialpad();
}

// show() has to come after setParent(), because Qt hides a widget when its parent changes. Raising
// it puts it above the stripes and their arrows.
void LogInViewController::coverWith(QWidget* view)
{
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    view->raise();
    showCloseButton(view);
}

void LogInViewController::showCloseButton(QWidget* over)
{
    widgets::TopBarControl* bar = TopBarHandover::topBar();
    if (!bar)
        return;
    bar->setRightButtonAction(
        over, QStringLiteral("closeWebView:"), [this] { closeWebView(); },
        widgets::ShellImages::named(QStringLiteral("decline_icon_white")));
}

// Starts over with a fresh view each time, and an earlier one is deleted. When the view closes
// itself, the bar's close button is cleared here, as closeWebView() is not involved.
void LogInViewController::createAccount()
{
    if (createAccountView_)
        createAccountView_->deleteLater();
    createAccountView_ = new CreateAccountDelegate(rect(), this);
    connect(createAccountView_, &CreateAccountDelegate::removed, this, [this] {
        if (widgets::TopBarControl* bar = TopBarHandover::topBar())
            bar->setRightButtonAction(nullptr, {}, {}, {});
    });
    coverWith(createAccountView_);
}

void LogInViewController::signUpByPhone()
{
    if (registerView_)
        registerView_->deleteLater();
    // The callback runs inside the register view, so closeWebView() may only schedule that view's
    // deletion. The account passed in is not used here. The view is made without a parent and gets
    // one in coverWith().
    registerView_ = new RegisterController([this](const std::shared_ptr<accounts::Member>&) {
        closeWebView();
        TopBarHandover::toDialpad();
    });
    coverWith(registerView_);
}

// Closes whichever sign-up view is open. It hides and deletes the view directly, so
// CreateAccountDelegate does not emit removed(), and the bar's button has to be cleared here.
void LogInViewController::closeWebView()
{
    if (widgets::TopBarControl* bar = TopBarHandover::topBar())
        bar->setRightButtonAction(nullptr, {}, {}, {});
    for (QWidget* cover :
         {static_cast<QWidget*>(createAccountView_.data()), static_cast<QWidget*>(registerView_.data())})
        if (cover) {
            cover->hide();
            cover->deleteLater();
        }
}

} // namespace operator_ui

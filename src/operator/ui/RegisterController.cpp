/*
 * Runs a three-panel wizard that shows one panel at a time and is moved on by taps, a one-second
 * timer, alert answers and replies from the sign-up request. The country lives in UserDefaults
 * rather than in a member, so the picker, the carrier lookup and the number sent out meet in the
 * same stored keys. A request is started first and then noted in pending_, which the reply
 * callback reads and resets to choose the next step. The typed fields ask the screen before they
 * take a character, and the answer also switches the matching button on or off.
 */
#include "operator/ui/RegisterController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/CountryList.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Log.h"
#include "operator/SignupResults.h"
#include "operator/ui/Keys.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/ScreenSupport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace operator_ui {

namespace {

// Offset of the ordinary panels inside the container: they sit at y 50, while the consent panel
// starts at y 0. The container begins at 130 - 50 = 80, so an ordinary panel's top lands at 130 on
// the screen.
constexpr int PanelLift = 50;

QString localized(const char* key) { return widgets::localized(key); }

std::function<void(const QUrl&)>& pageOpener()
{
    // One opener for the whole process, shared by every instance of the screen; while it is empty,
    // openPage() falls back to the desktop's own handler.
    static std::function<void(const QUrl&)> opener;
    return opener;
}

QPushButton* button(QWidget* parent, const QString& title, const QString& color, const QRect& frame)
{
    auto* b = new QPushButton(title, parent);
    b->setGeometry(frame);
    b->setStyleSheet(core::format("QPushButton { background: %@; color: white; border-radius: 8px; font-weight: bold; }"
                                  "QPushButton:disabled { background: #b8b8b8; }",
                                  color));
    return b;
}

QLabel* label(QWidget* parent, const QString& text, const QRect& frame, int size = 14, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(frame);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(size);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// Takes typing and pasting through the screen's rule; other edits go as usual.
class FilteredField : public QLineEdit {
public:
    FilteredField(RegisterController* screen, QWidget* parent)
        : QLineEdit(parent)
        , screen(screen)
    {
        // Every change goes through the rule: no context-menu paste, no drops.
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The key is turned into the edit it would make, as a start, a length to remove and a
        // replacement, so that typing, Backspace and paste share apply(). A selection becomes the
        // removed range; without one the range is empty at the cursor.
        QString replacement;
        int start = cursorPosition();
        int length = 0;
        if (hasSelectedText()) {
            start = selectionStart();
            length = int(selectedText().size());
        }
        // Caught here because the base class would otherwise insert the clipboard itself, without
        // asking the screen.
        if (event->matches(QKeySequence::Paste)) {
            paste();
            return;
        }
        // Backspace removes the selection, or else the one character before the cursor: with the
        // cursor at 3 it gives start 2 and length 1. At the very start with nothing selected there
        // is nothing to remove.
        if (event->key() == Qt::Key_Backspace) {
            if (length == 0 && start == 0)
                return;
            if (length == 0) {
                start -= 1;
                length = 1;
            }
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            replacement = event->text();
        } else {
            // Keys without printable text, such as the arrows and Return, keep their normal
            // handling; the code field needs this, because its returnPressed signal comes from the
            // base class.
            QLineEdit::keyPressEvent(event);
            return;
        }
        apply(start, length, replacement);
    }

public:
    void paste()
    {
        const QString pasted = QGuiApplication::clipboard()->text();
        int start = cursorPosition();
        int length = 0;
        if (hasSelectedText()) {
            start = selectionStart();
            length = int(selectedText().size());
        }
        if (!pasted.isEmpty())
            apply(start, length, pasted);
    }

    // The screen is asked first and sets its button from the estimated text, so the field must
    // then make exactly that edit. setText() moves the cursor to the end, hence the explicit
    // position: replacing two characters at 1 of "1234" with "9" gives "194" and cursor 2.
    void apply(int start, int length, const QString& replacement)
    {
        if (!screen->textFieldShouldChange(this, start, length, replacement))
            return;
        QString value = this->text();
        value.replace(start, length, replacement);
        setText(value);
        setCursorPosition(start + int(replacement.size()));
    }

private:
    RegisterController* screen;
};

} // namespace

RegisterController::RegisterController(std::function<void(const std::shared_ptr<accounts::Member>&)> success,
                                       operator_services::SignupServiceConfig config, QWidget* parent)
    : QWidget(parent)
    , success_(std::move(success))
    , waitTimer_(new QTimer(this))
    , request_(new operator_services::RegisterRequest(std::move(config), this))
{
    setObjectName(QStringLiteral("RegisterController"));
    setWindowTitle(QStringLiteral("Registration"));
    request_->setShowWait(false);
    // Set before the children are made, because createLoadingView() centres its box from this
    // size: (320 - 150) / 2 = 85 across and (480 - 150) / 2 = 165 down.
    resize(320, 480);
    containerView_ = new QWidget(this);
    // 50 points taller upwards than the panels: the consent panel stands that much higher, and
    // children are clipped to their parent here.
    containerView_->setGeometry(10, 130 - PanelLift, 300, 287 + PanelLift);
    createStartView();
    createPhoneView();
    createCodeView();
    createLoadingView();
    showPanel(startView_);
    waitTimer_->setInterval(1000);
    connect(waitTimer_, &QTimer::timeout, this, &RegisterController::waitBeforeSendAgain);
    // The carrier's country, when known, is stored first and then read back like an earlier
    // choice. With nothing stored the field keeps its placeholder, while dialCode() still supplies
    // the build's default. The phone panel must exist by now, since countryChooseDone() writes
    // into it.
    getCountryCodeFromOperator();
    if (!platform::UserDefaults::standard().string(QStringLiteral("countryCode")).isEmpty())
        countryChooseDone();
}

RegisterController::~RegisterController()
{
    // Deleted here rather than by the QWidget destructor, which runs only after this class's part,
    // the picker's delegate, is gone.
    if (picker_)
        delete picker_;
}

void RegisterController::setPageOpener(std::function<void(const QUrl&)> opener) { pageOpener() = std::move(opener); }

QString RegisterController::messageForReplyCode(const QString& code)
{
    static const QHash<QString, const char*> texts{
        {QStringLiteral("401"), "Invalid password"},
        {QStringLiteral("402"), "Invalid login/phone number - must be a number"},
        {QStringLiteral("403"),
         "Looks we have a problem with sending an SMS to your number. Prepare something to "
         "write down the code and click OK when ready. We will call you."},
        {QStringLiteral("405"), "Invalid activation key"},
        {QStringLiteral("412"), "Too many attempts to send the activation code"},
        {QStringLiteral("415"), "You have three attempts left"},
    };
    // 413 shares the text of 403; the recursion ends after one step because 403 is in the table.
    if (code == QLatin1String("413"))
        return messageForReplyCode(QStringLiteral("403"));
    // value() gives a null pointer for a code missing from the table, which leads to the fallback:
    // "499" becomes the "Unknown error" text followed directly by 499.
    if (const char* text = texts.value(code))
        return localized(text);
    return localized("Unknown error") + code;
}

bool RegisterController::isCallBackCode(const QString& code)
{
    return code == QLatin1String("403") || code == QLatin1String("413");
}

QWidget* RegisterController::createCustomEmptyView()
{
    auto* panel = new QWidget(containerView_);
    panel->setGeometry(0, PanelLift, 300, 247);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The style rule is tied to this object name so that the white background and the border do
    // not spread to the labels and buttons inside the panel.
    panel->setObjectName(QStringLiteral("panel"));
    panel->setStyleSheet(
        QStringLiteral("#panel { background: white; border: 1px solid #808080; border-radius: 12px; }"));
    panel->hide();
    return panel;
}

void RegisterController::createStartView()
{
    startView_ = createCustomEmptyView();
    // Replaces the common frame: this panel starts at the container's top, 50 above the others, to
    // make room for the address book notice.
    startView_->setGeometry(0, 0, 300, 347);
    label(startView_, localized("By signing in I do accept the following:"), QRect(10, 8, 280, 44), 18, true);
    accessBox_ = new QWidget(startView_);
    accessBox_->setObjectName(QStringLiteral("accessBox"));
    accessBox_->setProperty("tag", 90);
    accessBox_->setAttribute(Qt::WA_StyledBackground);
    accessBox_->setStyleSheet(QStringLiteral("#accessBox { border: 1px solid #808080; border-radius: 8px; }"));
    accessBox_->setGeometry(10, 56, 280, 190);
    auto* text
        = label(accessBox_,
                core::format(localized("%@ checks the address book to find which of your contacts already use the "
                                       "app. It is required to provide you the free calling and messaging "
                                       "functionality."),
                             platform::Bundle::displayName()),
                QRect(6, 4, 268, 100), 13);
    text->setMaximumHeight(100);
    auto* learn = new QPushButton(localized("Learn more"), accessBox_);
    learn->setFlat(true);
    learn->setProperty("tag", 93);
    learn->setGeometry(90, 104, 100, 24);
    connect(learn, &QPushButton::clicked, this, &RegisterController::showAccess);
    auto* access = button(accessBox_, localized("Access to the phone contacts"), QStringLiteral("#7a4fb0"),
                          QRect(20, 136, 240, 40));
    connect(access, &QPushButton::clicked, this, &RegisterController::resizeAccess);
    termsButton_ = new QPushButton(localized("Terms and conditions"), startView_);
    termsButton_->setFlat(true);
    termsButton_->setProperty("tag", 91);
    termsButton_->setGeometry(50, 252, 200, 30);
    connect(termsButton_, &QPushButton::clicked, this, &RegisterController::showTerms);
    signInButton_ = button(startView_, localized("Sign in"), QStringLiteral("#3aa845"), QRect(20, 290, 260, 44));
    signInButton_->setProperty("tag", 92);
    connect(signInButton_, &QPushButton::clicked, this, &RegisterController::signIn);
}

void RegisterController::createPhoneView()
{
    phoneView_ = createCustomEmptyView();
    label(phoneView_, localized("Country code"), QRect(10, 8, 280, 24), 16, true);
    countryCode_ = new QLineEdit(phoneView_);
    countryCode_->setProperty("tag", int(CountryFieldTag));
    // Read-only, since the country is picked and not typed; the event filter below turns a press
    // on the field into textFieldShouldBeginEditing().
    countryCode_->setReadOnly(true);
    countryCode_->setGeometry(20, 38, 260, 34);
    countryCode_->setPlaceholderText(QStringLiteral("▾"));
    countryCode_->installEventFilter(this);
    telNum_ = new FilteredField(this, phoneView_);
    telNum_->setProperty("tag", int(NumberFieldTag));
    telNum_->setGeometry(20, 82, 260, 34);
    telNum_->setPlaceholderText(localized("enter phone number"));
    telNum_->setInputMethodHints(Qt::ImhDigitsOnly);
    label(phoneView_, localized("We will send you an SMS with the activation code"), QRect(10, 124, 280, 44), 13);
    getCodeButton_ = button(phoneView_, localized("Request SMS"), QStringLiteral("#3aa845"), QRect(20, 180, 260, 44));
    connect(getCodeButton_, &QPushButton::clicked, this, &RegisterController::requestActivationCode);
    // The empty number starts the button off disabled; getCodeButton_ must already exist here.
    setRegisterEnabledCell(QString());
}

void RegisterController::createCodeView()
{
    codeView_ = createCustomEmptyView();
    label(codeView_, localized("Your phone number"), QRect(10, 4, 280, 20), 14, true);
    fullTelNum_ = button(codeView_, QString(), QStringLiteral("#7a4fb0"), QRect(20, 26, 260, 34));
    label(codeView_, localized("Received activation code"), QRect(10, 64, 280, 20), 14, true);
    confirmationCode_ = new FilteredField(this, codeView_);
    confirmationCode_->setProperty("tag", int(CodeFieldTag));
    confirmationCode_->setGeometry(20, 86, 260, 34);
    confirmationCode_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Return in the field bypasses the Activate button and its disabled state, so activateSip()
    // has to check the code itself.
    connect(confirmationCode_, &QLineEdit::returnPressed, this, &RegisterController::activateSip);
    label(codeView_, localized("If you do not receive the SMS in few minutes tap the back button and try again"),
          QRect(10, 122, 280, 40), 12);
    waitLabel_ = label(codeView_, core::format("%@ 60 sec", localized("Please wait")), QRect(10, 162, 280, 22), 14);
    activateButton_ = button(codeView_, localized("Activate"), QStringLiteral("#3aa845"), QRect(20, 190, 125, 44));
    connect(activateButton_, &QPushButton::clicked, this, &RegisterController::activateSip);
    backButton_ = button(codeView_, localized("Back"), QStringLiteral("#c83a32"), QRect(155, 190, 125, 44));
    connect(backButton_, &QPushButton::clicked, this, &RegisterController::cancelActivation);
    // Both start disabled: Activate waits for four digits, Back for the end of the countdown.
    activateButton_->setEnabled(false);
    backButton_->setEnabled(false);
}

void RegisterController::createLoadingView()
{
    loading_ = new QWidget(this);
    loading_->setGeometry(rect());
    auto* box = new QWidget(loading_);
    box->setObjectName(QStringLiteral("waitBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#waitBox { background: rgba(0,0,0,153); border-radius: 15px; }"));
    box->setGeometry((width() - 150) / 2, (height() - 150) / 2, 150, 150);
    auto* text = label(box, localized("Please wait"), QRect(0, 20, 150, 30), 17, true);
    text->setStyleSheet(QStringLiteral("color: white;"));
    auto* spinner = new widgets::ActivityIndicator(box);
    spinner->setGeometry(55, 70, 40, 40);
    spinner->startAnimating();
    loading_->hide();
}

void RegisterController::showPanel(QWidget* panel)
{
    // One comparison sets the visibility of all three, so at most one panel is left showing.
    for (QWidget* p : {startView_, phoneView_, codeView_})
        if (p)
            p->setVisible(p == panel);
}

QWidget* RegisterController::currentPanel() const
{
    // isHidden() rather than isVisible(), because a child of a screen that is not yet on display
    // counts as invisible even when its panel has already been chosen.
    for (QWidget* p : {startView_, phoneView_, codeView_})
        if (p && !p->isHidden())
            return p;
    return nullptr;
}

void RegisterController::showLoadingView(bool show)
{
    // Refitted on each call because the screen may have been resized since. When shown, the cover
    // is also raised, so that it lies above siblings made later, such as the country picker, and
    // takes the clicks meant for what is below.
    loading_->setGeometry(rect());
    loading_->setVisible(show);
    if (show)
        loading_->raise();
}

QString RegisterController::dialCode() const
{
    // The result must begin with a single sign character, as in "+44", because callers strip it
    // with mid(1) to get "44". This is why the carrier lookup puts a plus before the calling code
    // when it stores one.
    const QString stored = platform::UserDefaults::standard().string(QStringLiteral("countryCode"));
    return stored.isEmpty() ? operator_services::SignupServiceConfig::defaultDialCode() : stored;
}

void RegisterController::getCountryCodeFromOperator()
{
    // A desktop has no SIM card: the carrier's country is the one the test or host sets.
    const QString carrier
        = core::Askable::askForObject(operator_ui::kCellularCarrierIsoCountryCode).toString().toLower();
    if (carrier.isEmpty())
        return;
    // Codes are compared in lower case on both sides. The first match overwrites a country stored
    // earlier; without a match the stored one stays.
    for (const auto& entry : calling::CountryList::entries()) {
        if (entry.isoCode.toLower() != carrier)
            continue;
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(QStringLiteral("countryCode"), QLatin1Char('+') + entry.callingCode);
        defaults.setObject(QStringLiteral("countryCodeDescription"), entry.name);
        return;
    }
}

void RegisterController::setRegisterEnabledCell(const QString& text)
{
    // Length alone decides, 5 to 11 characters inclusive; that they are digits is left to
    // textFieldShouldChange().
    getCodeButton_->setEnabled(text.size() >= 5 && text.size() <= 11);
}

void RegisterController::setVerifyEnabledCell(const QString& text)
{
    // A 412 reply outranks the length: with activationBlocked_ set, four digits no longer enable
    // the button.
    activateButton_->setEnabled(!activationBlocked_ && text.size() == 4);
}

bool RegisterController::textFieldShouldChange(QLineEdit* field, int start, int length, const QString& replacement)
{
    // The edit has not happened yet, so the button is set from an estimate and not from the
    // field's own text. With "123" in the code field, typing 4 at position 3 gives "1234", which
    // enables Activate just before the field changes. A refused edit returns before the estimate
    // and leaves the button as it was.
    const bool number = field == telNum_;
    if (!number && field != confirmationCode_)
        return true;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const int limit = number ? 11 : 4;
    // An empty replacement is a removal; it skips the digit and limit tests, so a full field can
    // still be shortened.
    const bool deletion = replacement.isEmpty();
    if (!deletion && !digits.match(replacement).hasMatch())
        return false;
    if (!deletion && field->text().size() >= limit)
        return false;
    QString estimate = field->text();
    estimate.replace(start, length, replacement);
    if (number)
        setRegisterEnabledCell(estimate);
    else
        setVerifyEnabledCell(estimate);
    return true;
}

void RegisterController::textFieldShouldBeginEditing(QLineEdit* field)
{
    if (field != countryCode_)
        return;
    // The pointer clears itself when the picker is destroyed, so a second tap cannot stack another
    // picker on one that still exists.
    if (picker_)
        return;
    picker_ = new CountryCodeController(this);
    picker_->setDelegate(this);
    picker_->setGeometry(rect());
    picker_->show();
    picker_->raise();
}

bool RegisterController::eventFilter(QObject* watched, QEvent* event)
{
    // The press is swallowed once the picker is up, so the field does not also treat it as a click
    // into its text.
    if (watched == countryCode_ && event->type() == QEvent::MouseButtonPress) {
        textFieldShouldBeginEditing(countryCode_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RegisterController::countryCodeControllerDismissed(const QString& dialCode, const QString& isoCode,
                                                        const QString& description)
{
    // Stored before countryChooseDone() runs, because that method takes its text from these keys
    // and not from arguments.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("countryCode"), dialCode);
    defaults.setObject(QStringLiteral("countryISOCode"), isoCode);
    defaults.setObject(QStringLiteral("countryCodeDescription"), description);
    countryChooseDone();
}

void RegisterController::countryChooseDone()
{
    const auto& defaults = platform::UserDefaults::standard();
    QString description = defaults.string(QStringLiteral("countryCodeDescription"));
    // The part in brackets is left out of the field: "+49" with "Germany (Deutschland)" is shown
    // as "+49 Germany". The stored description keeps its full text.
    const qsizetype paren = description.indexOf(QLatin1String(" ("));
    if (paren >= 0)
        description = description.left(paren);
    countryCode_->setText(defaults.string(QStringLiteral("countryCode")) + QLatin1Char(' ') + description);
    // There is no picker when the constructor calls this. When the picker itself reports the
    // choice, its own code is still on the call stack, so it is hidden at once and deleted later
    // from the event loop.
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
    }
}

void RegisterController::openPage(const QString& relative)
{
    // The slash makes the last part of the address count as a folder: under "app/" the page "eula"
    // resolves to "app/eula", whereas under "app" it would take the place of "app".
    const QUrl base(platform::UserDefaults::standard().string(QStringLiteral("signupServiceURL")) + QLatin1Char('/'));
    const QUrl page = base.resolved(QUrl(relative));
    // An unset address leaves a base of just "/", which has no scheme, so it stops here with a log
    // entry and opens nothing.
    if (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")) {
        LOGW("No sign-up service address to open %@ from", relative);
        return;
    }
    if (pageOpener())
        pageOpener()(page);
    else
        QDesktopServices::openUrl(page);
}

void RegisterController::showAccess() { openPage(QStringLiteral("privacy-policy")); }
void RegisterController::showTerms() { openPage(QStringLiteral("eula")); }

void RegisterController::resizeAccess()
{
    // Toggles between two heights, with 300 as the dividing line. The first call takes the panel
    // from 347 to 247, the box from 190 to 90 and the buttons from y 252 and 290 to 152 and 190;
    // the next call adds the same 100 back.
    const int delta = startView_->height() < 300 ? 100 : -100;
    startView_->resize(startView_->width(), startView_->height() + delta);
    accessBox_->resize(accessBox_->width(), accessBox_->height() + delta);
    termsButton_->move(termsButton_->x(), termsButton_->y() + delta);
    signInButton_->move(signInButton_->x(), signInButton_->y() + delta);
}

void RegisterController::signIn()
{
    showLoadingView(false);
    showPanel(phoneView_);
}

void RegisterController::showAlert(int tag, const QString& title, const QString& text, const QString& cancel,
                                   const QStringList& others)
{
    // One alert is tracked at a time, so an earlier one is released first. Tag, title and text are
    // kept as copies that outlast the alert; the tag also goes onto the alert itself, where
    // alertView() reads it.
    if (alert_)
        alert_->deleteLater();
    alertTag_ = tag;
    alertText_ = text;
    alertTitle_ = title;
    alert_ = new widgets::UIQNDAlertView(title, text, this, cancel, others, this);
    alert_->setProperty("tag", tag);
    alert_->show();
}

void RegisterController::requestActivationCode()
{
    telNum_->clearFocus();
    const QString text
        = widgets::localized(core::format("We will send you an SMS with your code to: %@%@. Is this number correct?",
                                          dialCode(), telNum_->text())
                                 .toUtf8()
                                 .constData());
    // "No" is the cancel button with index 0, which alertView() takes as a refusal; "Yes" is what
    // sends the request.
    showAlert(ConfirmNumberTag, QString(), text, localized("No"), {localized("Yes")});
}

void RegisterController::goToActivation()
{
    QString code = dialCode();
    // Shown without the sign: "+44" and "7123456" give "447123456", the same form that
    // accountCreated() uses for the user name.
    fullTelNum_->setText(code.mid(1) + telNum_->text());
    waitTimer_->stop();
    waitSeconds_ = CountdownSeconds;
    waitTimer_->start();
    // Called once by hand so that the label and the Back button are right before the first tick.
    // It already counts down, so the panel opens with 59 seconds and not 60.
    waitBeforeSendAgain();
    showPanel(codeView_);
}

bool RegisterController::countdownRunning() const { return waitTimer_->isActive(); }

void RegisterController::waitBeforeSendAgain()
{
    // The timer stops one tick after the count reaches zero: the step from 1 to 0 hides the label
    // and enables Back, and the following tick finds 0 and stops. countdownRunning() is therefore
    // still true for about a second after Back is enabled.
    if (waitSeconds_ > 0)
        --waitSeconds_;
    else
        waitTimer_->stop();
    refreshTimerLabel(waitSeconds_);
}

void RegisterController::refreshTimerLabel(int seconds)
{
    if (seconds > 0) {
        waitLabel_->setText(core::format("%@ %i sec", localized("Please wait"), seconds));
        waitLabel_->show();
        // Back stays disabled while seconds remain, which holds off another code request from the
        // phone panel.
        backButton_->setEnabled(false);
    } else {
        waitLabel_->hide();
        backButton_->setEnabled(true);
    }
}

void RegisterController::cancelActivation()
{
    // Back can be tapped while the last tick is still due, so the timer is stopped here as well.
    waitTimer_->stop();
    showPanel(phoneView_);
}

void RegisterController::activateSip()
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    const QString code = confirmationCode_->text();
    // Repeats the button's conditions, because Return also leads here, and adds the test that all
    // four characters are digits.
    if (code.isEmpty() || activationBlocked_ || !fourDigits.match(code).hasMatch())
        return;
    confirmationCode_->clearFocus();
    const QString dial = dialCode().mid(1);
    // A false result means that the request did not start; it is reported in the same way as a
    // failed connection.
    if (!request_->sendCode(dial, telNum_->text(), code, this)) {
        onRequestCommunicationError(request_, QString());
        return;
    }
    // Set only after sendCode() has returned, so the reply has to arrive later, from the event
    // loop; one delivered inside the call would still find the old value and be passed over.
    pending_ = Pending::Activation;
    showLoadingView(true);
}

void RegisterController::onRequestReply(operator_services::RegisterRequest* request, const QString&)
{
    showLoadingView(false);
    // Read and reset in one step before acting, so a further reply with nothing pending changes no
    // panel and makes no account.
    const Pending pending = std::exchange(pending_, Pending::None);
    if (pending == Pending::Code) {
        goToActivation();
    } else if (pending == Pending::Activation) {
        accountCreated();
        (void)request;
    }
}

void RegisterController::accountCreated()
{
    const auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
    if (!manager) {
        LOGE("No accounts manager to keep the signed-up account");
        return;
    }
    // Built from the stored country and the number field at the time of the reply, so both must
    // still be what sendCode() was given. The password comes from the request object, which holds
    // the one belonging to this activation.
    const QString userName = dialCode().mid(1) + telNum_->text();
    const auto account = operator_services::setupAccountForUser(*manager, userName, request_->pendingPassword());
    // A null account leaves the user on the code panel without running the action; with no action
    // given the account is still set up.
    if (account && success_)
        success_(account);
}

void RegisterController::onRequestEndWithError(operator_services::RegisterRequest*, const QString& code)
{
    showLoadingView(false);
    pending_ = Pending::None;
    // The call-back codes get an alert without a title and with their own tag, and leave before
    // the general warning.
    if (isCallBackCode(code)) {
        showAlert(CallBackTag, QString(), messageForReplyCode(code), QStringLiteral("OK"));
        return;
    }
    showAlert(ErrorTag, localized("Warning"), messageForReplyCode(code), QStringLiteral("OK"));
    // The block needs all three steps: the flag stops Return and later edits from getting through,
    // while disabling the button and the field shows it at once.
    if (code == QLatin1String("412")) {
        activationBlocked_ = true;
        activateButton_->setEnabled(false);
        confirmationCode_->setEnabled(false);
    }
}

void RegisterController::onRequestCommunicationError(operator_services::RegisterRequest*, const QString&)
{
    showLoadingView(false);
    pending_ = Pending::None;
    showAlert(ErrorTag, localized("Warning"), localized("Communication error"), QStringLiteral("OK"));
}

void RegisterController::alertView(widgets::UIQNDAlertView* alert, int clickedButtonAtIndex)
{
    // The tag is read from the alert that answered, not from alertTag_, which may already belong
    // to a newer one. A null alert gives 0, which matches no tag and ends below.
    const int tag = alert ? alert->property("tag").toInt() : 0;
    // An answer from an older alert leaves the newer one tracked. deleteLater() is used because
    // the alert may still be running the code that called this method.
    if (alert == alert_)
        alert_.clear();
    if (alert)
        alert->deleteLater();
    // Only the number's confirmation has a follow-up; the other alerts are just closed.
    if (tag != ConfirmNumberTag || clickedButtonAtIndex == 0)
        return;
    if (!request_->requestCode(dialCode().mid(1), telNum_->text(), this)) {
        onRequestCommunicationError(request_, QString());
        return;
    }
    // As with activation, the purpose is noted once the request has started; the reply then leads
    // to goToActivation().
    pending_ = Pending::Code;
    showLoadingView(true);
}

} // namespace operator_ui

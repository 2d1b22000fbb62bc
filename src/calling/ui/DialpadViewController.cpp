/*
 * Shows a dial pad page and turns key presses, typing and button clicks into one number held by
 * the text field. Each change of that number decides whether the top area shows the logo or the
 * number's tools, and most changes re-arm a delayed rate look-up. Balance and rate answers come
 * back through a shared listener that hops to the main thread, and are dropped there if the
 * account or the number has changed since the question. A call goes to the page's own call maker,
 * whose status then clears, refills or keeps the field. Everything on screen is touched from the
 * main thread.
 */
#include "calling/ui/DialpadViewController.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/Keys.h"
#include "calling/ValidationCenter.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/KeyPad.h"
#include "calling/ui/SquareDialpadButton.h"
#include "calling/ui/WhiteLabel.h"
#include "core/AccountStateEvents.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "media/AppSounds.h"
#include "platform/Bundle.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <mutex>

namespace calling_ui {

namespace {

// Sizes in pixels for a page 320 wide. The key width is scaled with the page and the key height is
// only an upper bound, while the top area keeps its height on every page.
constexpr int kTopHeight = 115;
constexpr int kKeyWidth = 106;
constexpr int kKeyHeight = 68;

// Guards the action set below, which is shared by all pages. Hold it only to swap or copy the set,
// not while running an action.
std::mutex actionsLock;
DialpadViewController::ContactActions& contactActions()
{
    static DialpadViewController::ContactActions actions;
    return actions;
}

// Asked anew on each use instead of being kept, so a changed default account takes effect at the
// next call. The result may be null and callers have to check it.
std::shared_ptr<accounts::MemberProtocol> defaultAccount()
{
    return core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
}

// Reads a text from the default account by key path. Without an account the result is an empty
// text, so callers can join it to other text unchecked.
QString accountText(const char* key)
{
    const auto member = defaultAccount();
    return member ? member->valueForKeyPath(QString::fromLatin1(key)).toString() : QString();
}

} // namespace

// The balance and rate services' listener: answers move to the page on the main thread.
class DialpadViewController::Listener : public calling::BalanceListener, public calling::CallRatesListener {
public:
    // The services get a shared pointer to this object, so it can outlive the page. It therefore
    // holds the page by a QPointer, which turns null when the page is destroyed.
    explicit Listener(DialpadViewController* page)
        : page(page)
    {
    }
    void onBalanceUpdate(const QString& text, qint64 uid) override
    {
        // The text and uid are copied into the queued call because it runs after this method has
        // returned. The page is tested inside the call, on the main thread, since it may be
        // destroyed while the call waits in the queue.
        QMetaObject::invokeMethod(
            qApp,
            [p = page, text, uid] {
                if (p)
                    p->balanceAnswered(text, uid);
            },
            Qt::QueuedConnection);
    }
    void onCallRatesUpdate(const std::optional<calling::CallRateInfo>& info, const QString& number, qint64) override
    {
        // The number travels with the answer so that rateAnswered can compare it with what the
        // field holds by then.
        QMetaObject::invokeMethod(
            qApp,
            [p = page, info, number] {
                if (p)
                    p->rateAnswered(info, number);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<DialpadViewController> page;
};

DialpadViewController::DialpadViewController(QWidget* parent)
    : QWidget(parent)
    , listener(std::make_shared<Listener>(this))
{
    setObjectName(QStringLiteral("DialpadViewController"));
    setAccessibleName(QStringLiteral("Dialpad"));
    maker.setDelegate(this);
    const bool tablet = widgets::Environment::isTablet();

    // Created first, so it lies beneath the labels, the field and the buttons made after it.
    // Creating it later would cover them, as siblings stack in the order of creation.
    customLogoUnderNumbers = new QLabel(this);
    customLogoUnderNumbers->setScaledContents(true);
    customLogoUnderNumbers->setPixmap(
        QPixmap::fromImage(CallImages::named(properLogoName(QStringLiteral("dialpadLogo_simple")))));
    account = whiteLabel(this, tablet ? 28 : 18);
    account->setAccessibleName(QStringLiteral("Account"));
    sipState = whiteLabel(this, tablet ? 28 : 18);
    sipState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sipState->setAccessibleName(QStringLiteral("Registration"));

    numberTextField = new QLineEdit(this);
    QFont numberFont = numberTextField->font();
    numberFont.setPixelSize(tablet ? 40 : 32);
    numberFont.setBold(true);
    numberTextField->setFont(numberFont);
    numberTextField->setAlignment(Qt::AlignCenter);
    numberTextField->setFrame(false);
    numberTextField->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    numberTextField->setAccessibleName(QStringLiteral("Number"));
    // textEdited comes from the user's editing and not from setText, so code that sets the text
    // has to call followNumber or setTopItemsHidden itself. Giving this as the context also makes
    // the page the receiver, which lets the destructor cut the connection.
    connect(numberTextField, &QLineEdit::textEdited, this, [this] {
        stopLettersTimer();
        followNumber();
    });
    // Typing in the field asks for a rate only once editing ends, by Enter or by losing the focus.
    // With Enter the key then reaches the page, where call() stops the timer again.
    connect(numberTextField, &QLineEdit::editingFinished, this, [this] { startCheckRateTimer(); });
    // Enter in the field places the call: the field passes the key on to the page.

    add = new QPushButton(this);
    add->setFlat(true);
    add->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("add_contact_small"))));
    add->setIconSize(QSize(32, 32));
    add->setAccessibleName(QStringLiteral("Add to contacts"));
    connect(add, &QPushButton::clicked, this, &DialpadViewController::addContact);
    eraseBtn = new QPushButton(this);
    eraseBtn->setFlat(true);
    eraseBtn->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("decline_icon"))));
    eraseBtn->setIconSize(QSize(28, 28));
    eraseBtn->setAccessibleName(QStringLiteral("Clear number"));
    connect(eraseBtn, &QPushButton::clicked, this, &DialpadViewController::erase);
    rate = whiteLabel(this, 14);
    rate->setAlignment(Qt::AlignCenter);
    rate->setText(QStringLiteral("-,--"));
    rate->setAccessibleName(QStringLiteral("Call rate"));

    customLogo = new QLabel(this);
    customLogo->setScaledContents(true);
    customLogo->setPixmap(QPixmap::fromImage(CallImages::named(properLogoName(QStringLiteral("dialpadLogo_blank")))));
    // While the number is empty this logo is shown above the field, being created later and
    // covering the same area. Letting the mouse through keeps the field clickable under it.
    customLogo->setAttribute(Qt::WA_TransparentForMouseEvents);

    for (const QString& letters : KeyPad::keyLetters()) {
        auto* key = new SquareDialpadButton(this);
        key->setLetters(letters);
        // The character is entered on press and not on click, because the time between press and
        // release is what picks a letter.
        connect(key, &QPushButton::pressed, this, [this, key] { buttonPressed(key); });
        connect(key, &QPushButton::released, this, &DialpadViewController::buttonReleased);
        keys << key;
    }
    balance = new QPushButton(QStringLiteral("-,--"), this);
    balance->setFlat(true);
    QFont balanceFont = balance->font();
    balanceFont.setPixelSize(tablet ? 26 : 18);
    balance->setFont(balanceFont);
    balance->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    balance->setAccessibleName(QStringLiteral("Balance"));
    balance->hide();
    callBtn = new QPushButton(widgets::localized("call"), this);
    QFont callFont = callBtn->font();
    callFont.setPixelSize(tablet ? 40 : 24);
    callFont.setBold(true);
    callBtn->setFont(callFont);
    callBtn->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("phone_icon"))));
    callBtn->setIconSize(QSize(32, 32));
    callBtn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; border-radius: 6px; "
                       "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(70,190,90), "
                       "stop:1 rgb(30,130,50)); } QPushButton:pressed { background: rgb(30,120,45); }"));
    callBtn->setAccessibleName(QStringLiteral("Call"));
    connect(callBtn, &QPushButton::clicked, this, &DialpadViewController::call);
    deleteKey = new SquareDialpadButton(this);
    deleteKey->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("left_icon_white"))));
    deleteKey->setIconSize(QSize(24, 24));
    deleteKey->setAccessibleName(QStringLiteral("Delete"));
    connect(deleteKey, &QPushButton::clicked, this, &DialpadViewController::backspace);
    // Enter on a focused control presses that control; only elsewhere does it place the call.
    for (QPushButton* button : {add, eraseBtn, balance, callBtn, static_cast<QPushButton*>(deleteKey)})
        widgets::makeKeyboardReachable(button);
    for (SquareDialpadButton* key : std::as_const(keys))
        widgets::makeKeyboardReachable(key);

    // This timer repeats, giving a step for every second a key is held. The two below fire once
    // and are started again when needed.
    lettersTimer.setInterval(kLettersTickMs);
    connect(&lettersTimer, &QTimer::timeout, this, &DialpadViewController::lettersTick);
    rateTimer.setSingleShot(true);
    rateTimer.setInterval(kRateDelayMs);
    connect(&rateTimer, &QTimer::timeout, this, &DialpadViewController::checkRateForNumber);
    balanceRetry.setSingleShot(true);
    balanceRetry.setInterval(kBalanceRetryMs);
    connect(&balanceRetry, &QTimer::timeout, this, &DialpadViewController::cyclicCheck);

    resize(widgets::Environment::keyWindowBounds().size());
    // Laid out by hand here, since a hidden widget gets its resize event only when it is shown.
    layoutViews();
    setTopItemsHidden(true);
    // Subscribing comes before the first reading, so a state change between the two is not missed.
    followAccountStates();
    updateAccountStatus();
}

void DialpadViewController::followAccountStates()
{
    // A page made before the accounts manager is registered follows it once it is announced.
    core::followAccountStates(this, [this](const core::AccountStateEvent&) {
        core::assertGuiThread("DialpadViewController::accountStateChanged");
        updateAccountStatus();
    });
    followingStates = true;
}

DialpadViewController::~DialpadViewController()
{
    // The children go after this object: what they signal while going (the field losing focus)
    // must not reach it.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // The timers are members without a parent, so the loop over the children does not reach them.
    lettersTimer.stop();
    rateTimer.stop();
    balanceRetry.stop();
}

// Replaces the whole set for all pages. A question already on screen uses the new set, because the
// actions are looked up when it is answered.
void DialpadViewController::setContactActions(ContactActions actions)
{
    std::lock_guard guard(actionsLock);
    contactActions() = std::move(actions);
}

// A plus sign counts only in front: "+4420" and "*100#" pass, "44+20" and "44 20" do not. An empty
// text passes too, as there is no character to refuse.
bool DialpadViewController::isLikePhoneNumber(const QString& text)
{
    const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    for (const QChar c : digits)
        if (!QStringLiteral("0123456789#*").contains(c))
            return false;
    return true;
}

// For example "+4420" becomes "gsm:+4420" and "bob" becomes "sip:bob". An empty number would give
// "gsm:", so addContact refuses to open the question without one.
QString DialpadViewController::callItemFor(const QString& number)
{
    return QStringLiteral("%1:%2").arg(isLikePhoneNumber(number) ? QStringLiteral("gsm") : QStringLiteral("sip"),
                                       number);
}

QString DialpadViewController::properLogoName(const QString& name)
{
    QString stripped = name;
    stripped.remove(QStringLiteral("@2x.png")).remove(QStringLiteral("@2x")).remove(QStringLiteral(".png"));
    if (widgets::Environment::keyWindowBounds().height() == 568)
        return stripped + QStringLiteral("-568h@2x.png");
    return stripped;
}

QString DialpadViewController::number() const { return numberTextField->text(); }

// Sets the number from code. It updates the top area but starts no rate look-up.
void DialpadViewController::setNumber(const QString& value)
{
    numberTextField->setText(value);
    followNumber();
}

// Returns null when no key of the grid carries the character. The delete key is not in the list
// and is never found here.
SquareDialpadButton* DialpadViewController::keyFor(QChar character) const
{
    for (SquareDialpadButton* key : keys)
        if (key->keyCharacter() == character)
            return key;
    return nullptr;
}

// Places everything from the current width and height, so it can run again at any time. At 320
// wide a key is 106 wide, three take 318 and the grid starts at x 1. At 568 high a fifth of the
// remaining 453 is 90, so the height stays at 68; at 400 high it is 57. Below 315 the minimum of
// 40 wins and the bottom row runs past the page's edge.
void DialpadViewController::layoutViews()
{
    const int w = width();
    const qreal sx = w / 320.0;
    const int keyW = int(kKeyWidth * sx);
    const bool tablet = widgets::Environment::isTablet();
    const int labelH = tablet ? 40 : 20;
    customLogoUnderNumbers->setGeometry(0, 0, w, kTopHeight);
    customLogo->setGeometry(0, labelH, w, kTopHeight - labelH);
    account->setGeometry(6, 0, w / 2 - 6, labelH);
    sipState->setGeometry(w / 2, 0, w / 2 - 6, labelH);
    numberTextField->setGeometry(44, labelH + 10, w - 88, 44);
    add->setGeometry(4, labelH + 12, 40, 40);
    eraseBtn->setGeometry(w - 44, labelH + 12, 40, 40);
    rate->setGeometry(0, labelH + 58, w, 22);
    // Four rows of keys and the bottom row share what the top area leaves.
    const int keyH = std::min(kKeyHeight, std::max(40, (height() - kTopHeight) / 5));
    const int keysW = keyW * 3;
    const int x0 = (w - keysW) / 2;
    // Keys fill the grid row by row in the order of their list: key 4 gets column 1, row 1. The
    // bottom row is placed for four rows above it, so more than twelve keys would run into it.
    for (int i = 0; i < keys.size(); ++i)
        keys[i]->setFrame(QRect(x0 + (i % 3) * keyW, kTopHeight + (i / 3) * keyH, keyW, keyH));
    const int bottom = kTopHeight + 4 * keyH;
    balance->setGeometry(x0, bottom, keyW, keyH);
    callBtn->setGeometry(x0 + keyW + 3, bottom + 4, keyW - 6, keyH - 8);
    deleteKey->setFrame(QRect(x0 + 2 * keyW, bottom, keyW, keyH));
    // Kept for paintEvent, which draws the dividers at the same row borders.
    keyHeight = keyH;
}

void DialpadViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void DialpadViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // White keys need a dark ground.
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, QColor(44, 48, 60));
    ground.setColorAt(1, QColor(22, 24, 32));
    p.fillRect(rect(), ground);
    const QImage divider = CallImages::named(QStringLiteral("divider"));
    // Each divider is 10 high and ends exactly on the lower border of its row: with keys 68 high
    // the first spans 173 to 183.
    for (int r = 1; r <= 4; ++r)
        p.drawImage(QRect(0, kTopHeight + r * keyHeight - 10, width(), 10), divider);
}

// The logo and the number's tools exclude each other: one flag hides the rate, both buttons and
// the lower logo and shows the upper logo, or the reverse. The balance is not part of this;
// viewWillAppear decides on it.
void DialpadViewController::setTopItemsHidden(bool hidden)
{
    rate->setHidden(hidden);
    add->setHidden(hidden);
    eraseBtn->setHidden(hidden);
    customLogoUnderNumbers->setHidden(hidden);
    customLogo->setHidden(!hidden);
}

void DialpadViewController::followNumber() { setTopItemsHidden(number().isEmpty()); }

// Enters the key's own character at the end of the number, wherever the cursor is, and arms the
// letters timer. A release within a second leaves that character; a longer hold lets lettersTick
// replace it.
void DialpadViewController::buttonPressed(SquareDialpadButton* key)
{
    stopLettersTimer();
    // Index 1 is the letter the first tick will show, as the press itself has already entered the
    // key's character.
    lettersInfo = {{QStringLiteral("letters"), key->letters()}, {QStringLiteral("index"), 1}};
    lettersTimer.start();
    const QChar character = key->keyCharacter();
    numberTextField->setText(number() + character);
    // The star's sound is stored under the letter s, as "dtmf-s.wav"; the other characters name
    // their file directly. A missing file just means no sound.
    const QString sound = QStringLiteral("dtmf-%1").arg(character == QLatin1Char('*') ? QChar('s') : character);
    const QString file
        = platform::Bundle::resourcesPath() + QStringLiteral("/sounds/") + sound + QStringLiteral(".wav");
    if (QFileInfo(file).isFile())
        media::AppSounds::playShortSound(file);
    setTopItemsHidden(false);
    startCheckRateTimer();
}

void DialpadViewController::buttonReleased() { stopLettersTimer(); }

// Swaps the last character for the key's next letter and wraps round at the end. Holding a key
// with the letters "0+" shows "+" after one second, "0" after two and "+" again after three.
void DialpadViewController::lettersTick()
{
    const QString letters = lettersInfo.value(QStringLiteral("letters")).toString();
    const int index = lettersInfo.value(QStringLiteral("index")).toInt();
    // A key with a single letter has nothing at index 1, so holding it changes nothing. This also
    // covers a tick before any key was pressed, when the letters are empty.
    if (index > letters.size() - 1)
        return;
    QString text = number();
    if (!text.isEmpty())
        text.chop(1);
    numberTextField->setText(text + letters.at(index));
    lettersInfo.insert(QStringLiteral("index"), index + 1 >= letters.size() ? 0 : index + 1);
    setTopItemsHidden(false);
}

void DialpadViewController::stopLettersTimer() { lettersTimer.stop(); }

void DialpadViewController::backspace()
{
    QString text = number();
    if (!text.isEmpty()) {
        text.chop(1);
        numberTextField->setText(text);
    }
    // Stopped because a further tick would replace the last character of the shortened number.
    stopLettersTimer();
    followNumber();
    startCheckRateTimer();
}

void DialpadViewController::erase()
{
    stopLettersTimer();
    stopCheckRateTimer();
    numberTextField->clear();
    setTopItemsHidden(true);
}

// Hands the number to the call maker, whose outcome arrives in callStatus. The top area is hidden
// beforehand, and callStatus brings it back if a number remains.
void DialpadViewController::call()
{
    stopLettersTimer();
    stopCheckRateTimer();
    setTopItemsHidden(true);
    // A page shown on its own is its own parent.
    maker.setParentViewController(parentWidget() ? parentWidget() : this);
    maker.setNumber(number());
    maker.call();
}

// A placed call moves the number to lastCalled and empties the field. An empty number brings the
// last one back without dialling it, so another press is needed to call. On other outcomes the
// number stays for a new try.
void DialpadViewController::callStatus(int status)
{
    core::assertGuiThread("DialpadViewController::callStatus");
    switch (status) {
    case calling::CallPlaced:
    case calling::CallServiceScreenOpened: updateLastCalledNumberAndClearText(); break;
    case calling::CallEmptyNumber: setLastCalledNumberToTextField(); break;
    default: setTopItemsHidden(number().isEmpty()); break;
    }
}

void DialpadViewController::updateLastCalledNumberAndClearText()
{
    // Has to come before the clearing, which would otherwise leave an empty last number.
    lastCalled = number();
    numberTextField->clear();
}

void DialpadViewController::setLastCalledNumberToTextField()
{
    // With no earlier call the field stays empty and the top area stays hidden, as call() left it.
    if (lastCalled.isEmpty())
        return;
    numberTextField->setText(lastCalled);
    setTopItemsHidden(false);
}

void DialpadViewController::startCheckRateTimer()
{
    // Stopped before the length is tested, so shortening a number to two characters cancels a
    // waiting look-up. From three characters on, each change starts the two seconds afresh, and
    // only a pause in typing leads to a question.
    rateTimer.stop();
    if (number().size() >= 3)
        rateTimer.start();
}

void DialpadViewController::stopCheckRateTimer() { rateTimer.stop(); }

// Takes the number as it is when the timer fires, not as it was when the timer started. Without an
// account the question is asked with uid 0.
void DialpadViewController::checkRateForNumber()
{
    const auto service = core::Askable::askFor(calling::kCallRatesMgrInstance);
    if (!service)
        return;
    const auto member = defaultAccount();
    rateAskedFor = number();
    service->checkCallRatesTo(rateAskedFor, member ? member->uid() : 0, listener, false);
}

void DialpadViewController::rateAnswered(const std::optional<calling::CallRateInfo>& info, const QString& forNumber)
{
    core::assertGuiThread("DialpadViewController::rateAnswered");
    // An answer for a number no longer typed would show the wrong price.
    if (forNumber != number()) {
        LOGV("Rate answer for %@ dropped: the number changed", forNumber);
        return;
    }
    const QString prefix = accountText("checkRate.currencySignPrefix");
    const QString suffix = accountText("checkRate.currencySignSufix");
    if (!info) {
        // No rate for this number: the text is emptied so that the price of an earlier number does
        // not stay.
        rate->setText(QString());
    } else if (info->useOnlyInfo) {
        rate->setText(prefix + info->info + suffix);
    } else {
        const auto service = core::Askable::askFor(calling::kCallRatesMgrInstance);
        // With two decimals, a rate of 0.5, the prefix "$", no suffix and the info "Mobile", the
        // label reads "$0.50 (Mobile)". Two decimals are also the fallback when the service is
        // gone by now.
        const int decimals = service ? service->getCallRatesAccuracy() : 2;
        rate->setText(QStringLiteral("%1%2%3 (%4)")
                          .arg(prefix, QString::number(info->callRate, 'f', decimals), suffix, info->info));
    }
}

// Asks for the balance once. Only while there is no default account does it call itself again,
// every four seconds through the single-shot timer.
void DialpadViewController::cyclicCheck()
{
    const auto member = defaultAccount();
    if (!member) {
        balanceRetry.start();
        return;
    }
    if (const auto service = core::Askable::askFor(calling::kBalanceMgrInstance))
        service->checkBalance(member->uid(), listener, false);
}

void DialpadViewController::balanceAnswered(const QString& text, qint64 uid)
{
    core::assertGuiThread("DialpadViewController::balanceAnswered");
    const auto member = defaultAccount();
    // The default account may have changed while the question was under way; the balance of
    // another account must not appear under this one's name.
    if (!member || member->uid() != uid)
        return;
    balance->setText(accountText("balance.currencySignPrefix") + text + accountText("balance.currencySignSufix"));
    // A button gives screen readers its name only: the amount is told as its description.
    balance->setAccessibleDescription(balance->text());
}

// Reads both labels afresh from the default account, so it can be called at any time. Without an
// account the registration text is emptied too, or the state of the former account would stay.
void DialpadViewController::updateAccountStatus()
{
    const auto member = defaultAccount();
    if (!member) {
        widgets::showNamedLabelText(account, widgets::localized("(No account)"));
        widgets::showNamedLabelText(sipState, QString());
        return;
    }
    const bool shortUrl = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("useShortURLOnScreens")).toBool();
    widgets::showNamedLabelText(
        account, shortUrl ? member->username() : QStringLiteral("%1@%2").arg(member->username(), member->domain()));
    widgets::showNamedLabelText(sipState, member->valueForKey(QStringLiteral("account_sip_status")).toString());
}

void DialpadViewController::addContact()
{
    stopLettersTimer();
    if (!calling::ValidationCenter::defaultAccountExists() || number().isEmpty())
        return;
    auto* alert = new widgets::SquareAlertView();
    // squareAlertView accepts only alerts with this tag, so the two values have to change
    // together.
    alert->setTag(2);
    alert->setAlertTitle(QString());
    alert->setMessage(QString());
    alert->setButtonTitle(widgets::localized("Create New"));
    alert->setOtherButtonTitles({widgets::localized("Add To Existing")});
    alert->setDelegate(this);
    alert->setSAVAlignment(16);
    alert->setIsVertical(true);
    alert->setButtonFontSize(16);
    numberTextField->clearFocus();
    alert->show();
}

// Index 0 is "Create New" and 1 is "Add To Existing"; any other index stores nothing. The number
// is read now, so the item holds what the field contains at the answer.
void DialpadViewController::squareAlertView(widgets::SquareAlertView* alert, qint64 index)
{
    if (!alert || alert->tag() != 2)
        return;
    ContactActions actions;
    {
        // The set is copied under the lock and the action runs after its release. An action that
        // called setContactActions would otherwise block on a lock its own thread holds.
        std::lock_guard guard(actionsLock);
        actions = contactActions();
    }
    // Both ways store the number under its own scheme.
    const QString item = callItemFor(number());
    const auto& action = index == 0 ? actions.createNewContact : index == 1 ? actions.addToExistingContact : nullptr;
    if (index != 0 && index != 1)
        return;
    if (action)
        action(item);
    else
        LOGW("The contacts screens are not in this build: %@ is not stored", item);
}

// Refreshes what may have changed while the page was hidden. The field takes the focus only if the
// page is visible and the focus is not already on one of its controls, so a focused key or button
// keeps it.
void DialpadViewController::viewWillAppear()
{
    cyclicCheck();
    const auto service = core::Askable::askFor(calling::kBalanceMgrInstance);
    balance->setVisible(service && service->balanceTypeFor(-1) != 0);
    followNumber();
    updateAccountStatus();
    // Typing goes into the number at once; nothing else on the page reads letters.
    if (isVisible() && !isAncestorOf(QApplication::focusWidget()))
        numberTextField->setFocus(Qt::OtherFocusReason);
}

// A key held while the page goes away may not get its release, and the letters would go on
// changing unseen.
void DialpadViewController::viewWillDisappear() { stopLettersTimer(); }

void DialpadViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

void DialpadViewController::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the page went past the field (a key of the pad or the Call button has the
    // focus): the number still takes them.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Holding Enter repeats the key, and only the first press may place a call. The repeats
        // are still consumed here.
        if (!event->isAutoRepeat())
            call();
        return;
    case Qt::Key_Backspace: backspace(); return;
    default: break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // The focus moves to the field, so the following keys go there directly. Moving the cursor
        // to the end also drops a selection, which the inserted text would otherwise replace.
        numberTextField->setFocus(Qt::OtherFocusReason);
        numberTextField->end(false);
        numberTextField->insert(typed);
        stopLettersTimer();
        followNumber();
        startCheckRateTimer();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialpadViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    viewWillDisappear();
}

} // namespace calling_ui

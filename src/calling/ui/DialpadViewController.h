#pragma once
// The dial pad page: the number with its keys (hold a key for its letters, "0" for "+"), the
// status line of the default account, its balance and the rate of a call to the typed number,
// adding the number to the contacts, and the call button, which brings back the last number
// when the field is empty. Calls go through its own call maker. From the keyboard: what is typed
// goes into the number, Backspace takes the last character off, Enter places the call.
#include "calling/AccountRates.h"
#include "calling/CallMaker.h"
#include "widgets/SquareAlertView.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace calling_ui {

class SquareDialpadButton;

class DialpadViewController : public QWidget,
                              public calling::CallMakerDelegate,
                              public widgets::SquareAlertViewDelegate {
    Q_OBJECT
public:
    static constexpr int kLettersTickMs = 1000;
    static constexpr int kRateDelayMs = 2000;
    // How long a balance check waits for the default account to appear.
    static constexpr int kBalanceRetryMs = 4000;

    explicit DialpadViewController(QWidget* parent = nullptr);
    ~DialpadViewController() override;

    // What the contacts screens do with a call item ("gsm:…" or "sip:…"): make a new contact
    // with it, or let the user pick a contact to add it to. Installed by the application; without
    // them the request is logged.
    struct ContactActions {
        std::function<void(const QString& callItem)> createNewContact;
        std::function<void(const QString& callItem)> addToExistingContact;
    };
    static void setContactActions(ContactActions actions);
    // The call item a number is stored under: "gsm:" for a phone number, else "sip:".
    static QString callItemFor(const QString& number);
    static bool isLikePhoneNumber(const QString& text);
    static QString properLogoName(const QString& name);

    QString number() const;
    void setNumber(const QString& number);
    QString lastCalledNumber() const { return lastCalled; }
    calling::CallMaker& callMaker() { return maker; }

    // The controls' actions.
    void buttonPressed(SquareDialpadButton* key);
    void buttonReleased();
    void backspace();
    void call();
    void addContact();
    void erase();

    void callStatus(int status) override;
    void squareAlertView(widgets::SquareAlertView* alert, qint64 index) override;

    // What tests and pictures look at.
    SquareDialpadButton* keyFor(QChar character) const;
    QLineEdit* numberField() const { return numberTextField; }
    QLabel* accountLabel() const { return account; }
    QLabel* sipStateLabel() const { return sipState; }
    QLabel* checkRateLabel() const { return rate; }
    QPushButton* balanceButton() const { return balance; }
    QPushButton* addButton() const { return add; }
    QPushButton* eraseButton() const { return eraseBtn; }
    QPushButton* callButton() const { return callBtn; }
    bool lettersTimerRunning() const { return lettersTimer.isActive(); }
    bool rateLookupPending() const { return rateTimer.isActive(); }

    // The letters timer's tick (1 s) and the rate look-up (2 s after the last change).
    void lettersTick();
    void checkRateForNumber();

    // Runs on every showing of the page.
    void viewWillAppear();
    void viewWillDisappear();
    // The status line from the default account's stored values: on every showing and on each
    // account state the accounts manager tells.
    void updateAccountStatus();
    bool followsAccountStates() const { return followingStates; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Listener;

    void layoutViews();
    void setTopItemsHidden(bool hidden);
    void followNumber();
    void stopLettersTimer();
    void startCheckRateTimer();
    void stopCheckRateTimer();
    void cyclicCheck();
    void followAccountStates();
    void balanceAnswered(const QString& text, qint64 uid);
    void rateAnswered(const std::optional<calling::CallRateInfo>& info, const QString& forNumber);
    void updateLastCalledNumberAndClearText();
    void setLastCalledNumberToTextField();

    calling::CallMaker maker;
    std::shared_ptr<Listener> listener;
    QLineEdit* numberTextField;
    QLabel* account;
    QLabel* sipState;
    QLabel* rate;
    QPushButton* balance;
    QPushButton* add;
    QPushButton* eraseBtn;
    QPushButton* callBtn;
    SquareDialpadButton* deleteKey;
    QLabel* customLogo;
    QLabel* customLogoUnderNumbers;
    QList<SquareDialpadButton*> keys;
    QString lastCalled;
    QTimer lettersTimer;
    QVariantMap lettersInfo;
    QTimer rateTimer;
    QString rateAskedFor;
    QTimer balanceRetry;
    bool followingStates = false;
    int keyHeight = 68;
};

} // namespace calling_ui

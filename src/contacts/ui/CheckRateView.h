#pragma once
// The rate button of a number: a touch asks the call rates service ("callRates.mgr.instance")
// for the rate of a call to the number on the default account, spins while it waits and then
// shows the rate as its title, until the owner resets it.
#include "calling/AccountRates.h"

#include <QPushButton>
#include <memory>

namespace widgets {
class ActivityIndicator;
}

namespace contacts_ui {

class CheckRateView : public QPushButton {
    Q_OBJECT
public:
    explicit CheckRateView(QWidget* parent = nullptr);
    CheckRateView(const QRect& frame, const QString& number, int checkRateType, QWidget* parent = nullptr);
    ~CheckRateView() override;

    QString rateNumber() const { return number; }
    void setRateNumber(const QString& value) { number = value; }
    int rateType() const { return type; }
    void setRateType(int value) { type = value; }
    bool isChecking() const { return checking; }
    bool indicatorShown() const;

    void reset();
    void dollarButtonPressed();
    // The service's answer, on any thread.
    void onCallRatesUpdate(const std::optional<calling::CallRateInfo>& rate, const QString& number, qint64 account);

    // The title for an answer; "not allowed" for the rate -1.
    static QString titleFor(const std::optional<calling::CallRateInfo>& rate, int accuracy, const QString& prefix,
                            const QString& suffix);

private:
    class Listener;
    void setUp();
    void showAnswer(const std::optional<calling::CallRateInfo>& rate);

    QString number;
    int type = 0;
    bool checking = false;
    widgets::ActivityIndicator* indicator = nullptr;
    std::shared_ptr<Listener> listener;
};

} // namespace contacts_ui

#pragma once
// The rating prompt's content: a text, the remind-me tick and a shining rate button.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace shell {

class RateAppViewController : public QWidget {
    Q_OBJECT
public:
    explicit RateAppViewController(QWidget* parent = nullptr);

    void remindMeButtonPressed();
    void rateAppButtonPressed();
    void makeViewShine(QWidget* view);

    QLabel* rateAppLabel() const { return rateAppLabel_; }
    QLabel* remindMeLabel() const { return remindMeLabel_; }
    QPushButton* remindMeButton() const { return remindMeButton_; }
    QPushButton* rateButton() const { return rateButton_; }
    // Ticked while the user has not declined.
    bool remindMeTicked() const;

private:
    void showRemindMeState();

    QLabel* rateAppLabel_ = nullptr;
    QLabel* remindMeLabel_ = nullptr;
    QPushButton* remindMeButton_ = nullptr;
    QPushButton* rateButton_ = nullptr;
    QPointer<QPropertyAnimation> shine_;
};

} // namespace shell

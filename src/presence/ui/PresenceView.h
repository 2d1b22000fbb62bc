#pragma once
// The presence chooser: a message field over a title stripe, an accept button and the four
// status buttons. It talks to no service; its owner presets it and hears the accepted choice.
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QAbstractButton;

namespace widgets {
class UnderlayedStripe;
}

namespace presence_ui {

class PresenceButton;
class PresenceViewDelegate;

class PresenceView : public QWidget {
    Q_OBJECT
public:
    explicit PresenceView(QWidget* parent = nullptr);
    PresenceView(const QRect& frame, QWidget* parent = nullptr);
    ~PresenceView() override;

    // A status without a button selects none and is still the chosen value.
    void setSelected(int status, const QString& textStatus);
    void didSelectStatusButton(PresenceButton* button);
    void didAcceptChanges();
    void viewTapped();

    void setDelegate(PresenceViewDelegate* delegate) { delegate_ = delegate; }
    PresenceViewDelegate* delegate() const { return delegate_; }
    qint64 currentSelectedButtonId() const { return currentSelectedButtonId_; }
    QLineEdit* statusTextField() const { return statusTextField_; }
    QAbstractButton* acceptButton() const { return acceptButton_; }
    // Top to bottom: online, away, busy, offline.
    QList<PresenceButton*> statusButtons() const { return buttons_; }
    // Where taps end the editing of the message; null while it is not edited.
    QWidget* tapTarget() const { return tapTarget_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createSubviews();
    void textFieldDidBeginEditing();
    void textFieldDidEndEditing();

    widgets::UnderlayedStripe* stripe_ = nullptr;
    QLineEdit* statusTextField_ = nullptr;
    QAbstractButton* acceptButton_ = nullptr;
    QList<PresenceButton*> buttons_;
    qint64 currentSelectedButtonId_ = 0;
    PresenceViewDelegate* delegate_ = nullptr;
    QPointer<QWidget> tapTarget_;
};

} // namespace presence_ui

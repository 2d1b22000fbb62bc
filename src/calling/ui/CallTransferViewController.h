#pragma once
// The target of a blind transfer: a number typed into the field or one picked from the contacts.
// The chooser asks the bridge to transfer the call it was opened for, then closes.
#include "calling/ContactsPicking.h"
#include "widgets/PopupProtocols.h"

#include <QLineEdit>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;

namespace calling {
class CallViewUIDelegateProtocol;
}

namespace calling_ui {

// A line edit that asks before each change, as a text field asks its delegate.
class TransferNumberField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    std::function<bool(int from, int length, const QString& replacement)> shouldChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CallTransferViewController : public QWidget,
                                   public widgets::Wrappable,
                                   public widgets::PopupWrappingViewDelegate,
                                   public calling::ContactsPickerDelegate {
    Q_OBJECT
public:
    explicit CallTransferViewController(QWidget* parent = nullptr);

    calling::CallViewUIDelegateProtocol* delegate() const { return mDelegate; }
    void setDelegate(calling::CallViewUIDelegateProtocol* delegate) { mDelegate = delegate; }
    qint64 callId() const { return mCallId; }
    void setCallId(qint64 id) { mCallId = id; }

    void onContactsPressed();
    void onTransferPressed();
    void onTapOutside();
    void shakeView(QWidget* view);

    bool contactPicked(const QVariant& contact, const QVariant& defaultCallItem) override;
    bool numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem) override;
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    // The field's delegate: whether the replacement of [from, from + length) may happen.
    bool textFieldShouldChange(int from, int length, const QString& replacement);

    QLineEdit* phoneField() const { return field; }
    QWidget* contentView() const { return content; }
    QPushButton* transferButton() const { return transfer; }
    bool hasSelection() const { return selectedSub.isValid(); }
    int shakes() const { return shakeCount; }

private:
    void close();

    QLabel* titleLabel = nullptr;
    TransferNumberField* field = nullptr;
    QPushButton* transfer = nullptr;
    QPushButton* contacts = nullptr;
    QWidget* content = nullptr;
    QLabel* hintLabel = nullptr;
    QVariant selectedSub;
    QVariant selectedCtx;
    calling::CallViewUIDelegateProtocol* mDelegate = nullptr;
    qint64 mCallId = 0;
    int shakeCount = 0;
};

} // namespace calling_ui

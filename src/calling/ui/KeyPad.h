#pragma once
// The twelve-key pad the in-call screen slides over a call to send digits: the keys with their
// letters, optionally a display of the keys pressed so far and a "Hide" button. It sends nothing;
// its delegate answers each key and may refuse it. Typed digits, * and # press their keys; Esc
// and Backspace hide the pad.
#include <QWidget>

class QLabel;
class QPushButton;

namespace calling_ui {

class SquareDialpadButton;

class KeyPadProtocol {
public:
    virtual ~KeyPadProtocol() = default;
    // False keeps the key out of the display.
    virtual bool keyPressed(const QString& key) { return (void)key, true; }
    virtual void hideButtonPressed() {}
};

class KeyPad : public QWidget {
    Q_OBJECT
public:
    static const QStringList& keyLetters();

    explicit KeyPad(const QRect& frame, QWidget* parent = nullptr);

    QString number() const { return number_; }
    bool numberField() const { return numberField_; }
    void setNumberField(bool value) { numberField_ = value; }
    bool addKeyToNumberAutomatic() const { return addKey_; }
    void setAddKeyToNumberAutomatic(bool value) { addKey_ = value; }
    bool bottomHideButton() const { return bottomHide_; }
    void setBottomHideButton(bool value) { bottomHide_ = value; }
    KeyPadProtocol* delagate() const { return delegate_; }
    void setDelagate(KeyPadProtocol* delegate) { delegate_ = delegate; }
    // Builds or removes the display and the hide button after their flags changed.
    void reloadAnimated();

    QList<SquareDialpadButton*> keys() const { return keys_; }
    SquareDialpadButton* keyFor(QChar character) const;
    QLabel* display() const { return label_; }
    QPushButton* hideButton() const { return hideButton_; }
    // The key pressed last (it stays marked).
    SquareDialpadButton* lastKey() const;

    void buttonPressed(SquareDialpadButton* key);
    // Appends a key to `number` and the display (when `addKeyToNumberAutomatic`), as an accepted
    // press does; for a delegate that accepts a key later.
    void addKey(const QString& key);
    void hidePressed();

    // Esc and Backspace close the pad (what went out cannot be taken back).
    static bool closingKey(int key);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNumber();

    QString number_;
    bool numberField_ = true;
    bool addKey_ = true;
    bool bottomHide_ = false;
    KeyPadProtocol* delegate_ = nullptr;
    QList<SquareDialpadButton*> keys_;
    QWidget* lcd_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* hideButton_ = nullptr;
};

} // namespace calling_ui

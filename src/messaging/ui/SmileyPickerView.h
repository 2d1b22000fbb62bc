#pragma once
// The emoticon keyboard as the smiley picker of a message bar outside the conversation screens
// (the call screen's chat): the same keys, sets and look as the composer's, its picks and its
// backspace handed on as the picker's signals.
#include "messaging/ui/EmoKeyboard.h"
#include "widgets/SmileyPicker.h"

namespace messaging {

class SmileyPickerView : public widgets::SmileyPicker, public EmoKeyboardProtocol {
    Q_OBJECT
public:
    explicit SmileyPickerView(QWidget* parent = nullptr);

    static void registerScreen();

    QMap<QString, QImage> pictures() const override;
    QString spoken(const QString& text) const override;
    void emoTapped(const QString& text) override;
    void backSpaceTapped() override;

    EmoKeyboard* keyboard() const { return keyboard_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    EmoKeyboard* keyboard_ = nullptr;
};

} // namespace messaging

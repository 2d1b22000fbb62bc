/*
 * Puts the emoticon keyboard behind the general smiley picker interface. The keyboard reports its
 * taps to this view as its delegate, and the view turns them into signals.
 */
#include "messaging/ui/SmileyPickerView.h"

#include "messaging/ui/TextTransformer.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"

namespace messaging {

SmileyPickerView::SmileyPickerView(QWidget* parent)
    : widgets::SmileyPicker(parent)
{
    const QRect frame = widgets::Environment::isTablet() ? QRect(0, 0, 768, 264) : QRect(0, 0, 320, 216);
    // Resizing before keyboard_ exists works because Qt holds back the resize event of a hidden
    // widget until it is shown.
    resize(frame.size());
    keyboard_ = new EmoKeyboard(frame, this);
    keyboard_->setDelegate(this);
    // The composer's dark, nearly opaque ground.
    keyboard_->setAutoFillBackground(true);
    QPalette palette = keyboard_->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 217));
    keyboard_->setPalette(palette);
}

void SmileyPickerView::registerScreen()
{
    // The factory makes a new view without a parent at each call, so its receiver has to own it.
    widgets::ScreenRegistry::registerScreen(QLatin1String(kScreenName), [] { return new SmileyPickerView; });
}

QMap<QString, QImage> SmileyPickerView::pictures() const { return EmoKeyboard::emotsDict(); }

QString SmileyPickerView::spoken(const QString& text) const { return TextTransformer::spokenText(text); }

void SmileyPickerView::emoTapped(const QString& text) { emit picked(text); }

void SmileyPickerView::backSpaceTapped() { emit erased(); }

void SmileyPickerView::resizeEvent(QResizeEvent*) { keyboard_->setGeometry(rect()); }

} // namespace messaging

/*
 * Builds the pad's twelve keys and passes each press, by mouse or by keyboard, through
 * buttonPressed. That marks the key, asks the delegate and, unless it refuses, appends the
 * character to the number and the display. The display and the hide button exist only while their
 * flags ask for them; the setters change just the flags, and reloadAnimated then builds or removes
 * the widgets. Hiding is only a request to the delegate: the pad does not close itself.
 */
#include "calling/ui/KeyPad.h"

#include "calling/ui/CallImages.h"
#include "calling/ui/SquareDialpadButton.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace calling_ui {

namespace {
// The pad is drawn on linen: its texts in a dark ink read at AA contrast on it.
const QColor kInk(40, 40, 45);
} // namespace

// Row by row, three keys to a row. The first character of each entry is what the key sends; the
// rest is only shown.
const QStringList& KeyPad::keyLetters()
{
    static const QStringList letters{"1",     "2ABC", "3DEF",  "4GHI", "5JKL", "6MNO",
                                     "7PQRS", "8TUV", "9WXYZ", "*@",   "0+-",  "#_.,"};
    return letters;
}

KeyPad::KeyPad(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAccessibleName(QStringLiteral("Key pad"));
    setFocusPolicy(Qt::StrongFocus);
    const qreal sx = frame.width() / 320.0;
    const qreal sy = frame.height() / 350.0;
    // Lays the keys out on a 320 x 350 design and scales them to the frame. At that size "0+-" (i
    // = 10) is row 3, column 1, so its corner is at x = 101, y = 224.
    for (int i = 0; i < keyLetters().size(); ++i) {
        const int r = i / 3;
        const int c = i % 3;
        auto* key = new SquareDialpadButton(
            QRect(int((1 + 100 * c) * sx), int((44 + 60 * r) * sy), int(100 * sx), int(60 * sy)), this);
        key->setLetters(keyLetters()[i]);
        key->setInk(kInk);
        // Connected to pressed, not clicked, so the key counts as soon as it goes down.
        connect(key, &QPushButton::pressed, this, [this, key] { buttonPressed(key); });
        widgets::makeKeyboardReachable(key);
        keys_ << key;
    }
    reloadAnimated();
}

// Compares only the first character of each key, so '+' finds nothing although the 0 key shows it.
// Answers null when no key matches.
SquareDialpadButton* KeyPad::keyFor(QChar character) const
{
    for (SquareDialpadButton* key : keys_)
        if (key->keyCharacter() == character)
            return key;
    return nullptr;
}

// At most one key is marked, since buttonPressed clears them all first; null before the first
// press.
SquareDialpadButton* KeyPad::lastKey() const
{
    for (SquareDialpadButton* key : keys_)
        if (key->isMarked())
            return key;
    return nullptr;
}

// Can be called repeatedly: it acts only where a flag and its widget disagree.
void KeyPad::reloadAnimated()
{
    const bool tablet = widgets::Environment::isTablet();
    if (numberField_ && !lcd_) {
        lcd_ = new QWidget(this);
        lcd_->setGeometry(0, tablet ? 8 : 6, width(), tablet ? 52 : 34);
        label_ = new QLabel(lcd_);
        label_->setGeometry(0, 0, lcd_->width(), lcd_->height());
        label_->setAlignment(Qt::AlignCenter);
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(tablet ? 45 : 25);
        label_->setFont(font);
        label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kInk.name()));
        label_->setAccessibleName(QStringLiteral("Keys sent"));
        // The number is kept while there is no display, so one built later starts with the keys
        // already entered.
        showNumber();
        // A child added to a parent that is already visible stays hidden until it is shown.
        lcd_->show();
    } else if (!numberField_ && lcd_) {
        // Deleting the container deletes the label inside it, so both pointers are cleared;
        // showNumber relies on a null label_.
        delete lcd_;
        lcd_ = nullptr;
        label_ = nullptr;
    }
    if (bottomHide_ && !hideButton_) {
        const int h = tablet ? 60 : 35;
        hideButton_ = new QPushButton(widgets::localized("Hide"), this);
        hideButton_->setGeometry(0, height() - h, width(), h);
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(tablet ? 30 : 20);
        hideButton_->setFont(font);
        hideButton_->setFlat(true);
        hideButton_->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;").arg(kInk.name()));
        hideButton_->setAccessibleName(QStringLiteral("Hide key pad"));
        connect(hideButton_, &QPushButton::clicked, this, &KeyPad::hidePressed);
        widgets::makeKeyboardReachable(hideButton_);
        hideButton_->show();
    } else if (!bottomHide_ && hideButton_) {
        delete hideButton_;
        hideButton_ = nullptr;
    }
}

void KeyPad::buttonPressed(SquareDialpadButton* key)
{
    for (SquareDialpadButton* other : keys_)
        other->setMarked(false);
    // The mark is set before the delegate is asked, so a refused key still counts as the last one
    // pressed.
    key->setMarked(true);
    const QString character = key->letters().left(1);
    if (delegate_ && !delegate_->keyPressed(character))
        return;
    addKey(character);
}

// A delegate that calls this itself has to answer false from keyPressed, or the key is entered
// twice.
void KeyPad::addKey(const QString& key)
{
    if (!addKey_)
        return;
    number_ += key;
    showNumber();
}

void KeyPad::showNumber()
{
    if (!label_)
        return;
    widgets::showNamedLabelText(label_, number_);
}

void KeyPad::hidePressed()
{
    if (delegate_)
        delegate_->hideButtonPressed();
}

bool KeyPad::event(QEvent* event)
{
    // Esc is the pad's while it has the focus: the screen under it must not take it first.
    if (event->type() == QEvent::ShortcutOverride && closingKey(static_cast<QKeyEvent*>(event)->key())) {
        // An accepted override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent turns into hidePressed.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool KeyPad::closingKey(int key) { return key == Qt::Key_Escape || key == Qt::Key_Backspace; }

void KeyPad::keyPressEvent(QKeyEvent* event)
{
    if (closingKey(event->key())) {
        hidePressed();
        return;
    }
    const QString typed = event->text();
    SquareDialpadButton* key = typed.size() == 1 ? keyFor(typed.front()) : nullptr;
    // A held key counts once: its repeats go to the base class, like characters that no key
    // carries.
    if (!key || event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    key->setFocus(Qt::OtherFocusReason);
    // Called directly, since moving the focus does not emit pressed; the key is therefore handled
    // once.
    buttonPressed(key);
}

void KeyPad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keys typed go to the pad from the moment it shows.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void KeyPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QBrush(CallImages::named(QStringLiteral("linen_bg"))));
    const QImage divider = CallImages::named(QStringLiteral("divider"));
    // The dividers follow the scaled rows but stay 10 pixels high. At a height of 350 the first
    // spans 94 to 104, ending where the first row of keys ends.
    const qreal sy = height() / 350.0;
    for (int r = 0; r < 4; ++r)
        p.drawImage(QRectF(0, (94 + 60 * r) * sy, width(), 10), divider);
}

} // namespace calling_ui

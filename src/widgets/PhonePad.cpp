/*
 * Draws a dial pad from two whole pictures, one at rest and one pressed, and turns mouse and
 * keyboard input into calls on its delegate. Keys are numbered 1 to 12 row by row, and 0 means no
 * key. Both kinds of input meet in pressKey and end in handleKeyUp, with downKey_ holding the key
 * in between. The same grid_ serves hit testing and drawing, so a press lights the key that was
 * hit.
 */
#include "widgets/PhonePad.h"

#include "widgets/KitImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShortSoundPlayer.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstring>

namespace widgets {

namespace {
// The position plus one is the key number, so star is 10, zero is 11 and hash is 12. HoldTable
// follows the same order.
const char KeyCharacters[] = "123456789*0#";

struct Hold {
    const char* steps[4];
};

// Row key - 1, column step - 1; a null entry means no replacement. Key 7 at step 4 gives S, and
// only key 11 has a first step.
const Hold HoldTable[12] = {
    {{nullptr, nullptr, nullptr, nullptr}},
    {{nullptr, "B", "C", nullptr}},
    {{nullptr, "E", "F", nullptr}},
    {{nullptr, "H", "I", nullptr}},
    {{nullptr, "K", "L", nullptr}},
    {{nullptr, "N", "O", nullptr}},
    {{nullptr, "Q", "R", "S"}},
    {{nullptr, "U", "V", nullptr}},
    {{nullptr, "X", "Y", "Z"}},
    {{nullptr, nullptr, nullptr, nullptr}},
    {{"+", "-", nullptr, nullptr}},
    {{nullptr, ".", ",", nullptr}},
};

const int HoldDelayMs = 500;
} // namespace

PhonePad::PhonePad(QWidget* parent)
    : QWidget(parent)
{
    setUp();
}

PhonePad::PhonePad(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setUp();
}

PhonePad::~PhonePad() = default;

void PhonePad::setUp()
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QCoreApplication::translate("Localizable", "Dial pad"));
    setAccessibleDescription(QCoreApplication::translate("Localizable", "Type digits; Enter calls"));
    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(HoldDelayMs);
    connect(holdTimer_, &QTimer::timeout, this, &PhonePad::handleKeyPressAndHold);
    keypadImage();
    pressedImage();
    // The tablet figures are twice the others, in step with forIdiom, which doubles the pictures
    // there.
    if (Environment::isTablet())
        grid_ = {116, 114, 116, 192, 184, 188};
    else
        grid_ = {58, 57, 58, 96, 92, 94};
}

QString PhonePad::keyString(int key)
{
    return key >= 1 && key <= 12 ? QString(QLatin1Char(KeyCharacters[key - 1])) : QString();
}

QChar PhonePad::keyCharacter(int key) { return key >= 1 && key <= 12 ? QLatin1Char(KeyCharacters[key - 1]) : QChar(); }

QString PhonePad::toneFileName(int key)
{
    if (key < 1 || key > 12)
        return {};
    // The star key's file is named with an s: key 10 plays dtmf-s.wav, key 11 dtmf-0.wav.
    const char c = key == 10 ? 's' : KeyCharacters[key - 1];
    return QStringLiteral("dtmf-%1.wav").arg(QLatin1Char(c));
}

QString PhonePad::holdReplacement(int key, int step)
{
    if (key < 1 || key > 12 || step < 1 || step > 4)
        return {};
    const char* text = HoldTable[key - 1].steps[step - 1];
    return text ? QString::fromLatin1(text) : QString();
}

QImage PhonePad::keypadImage()
{
    // Loads only when the cache is empty, so the black pictures put there by showBackground stay
    // until dropImages.
    if (keypadImage_.isNull())
        keypadImage_ = forIdiom(KitImages::named(QStringLiteral("keypad.png")));
    return keypadImage_;
}

QImage PhonePad::pressedImage()
{
    if (pressedImage_.isNull())
        pressedImage_ = forIdiom(KitImages::named(QStringLiteral("keypad_pressed.png")));
    return pressedImage_;
}

QPointF PhonePad::imageOrigin()
{
    const QSizeF size = keypadImage().deviceIndependentSize();
    return {(width() - size.width()) / 2, (height() - size.height()) / 2};
}

int PhonePad::keyForPoint(const QPointF& point)
{
    // Keys are measured from the picture's corner, not the widget's; the margin around a centred
    // picture belongs to no key.
    const QPointF p = point - imageOrigin();
    const double x = p.x(), y = p.y();
    if (x < 0 || y < 0)
        return 0;
    // An edge belongs to the key after it. With widths 58, 57, 58 and heights 96, 92, 94, the
    // point (70, 200) lies in column 2 and the third row, which gives 2 + 6 = key 8.
    const Grid& g = grid_;
    int column;
    if (x < g.leftWidth)
        column = 1;
    else if (x < g.leftWidth + g.midWidth)
        column = 2;
    else if (x < g.leftWidth + g.midWidth + g.rightWidth)
        column = 3;
    else
        return 0;
    if (y < g.topHeight)
        return column;
    if (y < g.topHeight + g.midHeight)
        return column + 3;
    if (y < g.topHeight + 2 * g.midHeight)
        return column + 6;
    if (y < g.topHeight + 2 * g.midHeight + g.bottomHeight)
        return column + 9;
    return 0;
}

QRectF PhonePad::rectForKey(int key) const
{
    if (key < 1 || key > 12)
        return {};
    const Grid& g = grid_;
    // The reverse of keyForPoint, still relative to the picture: key 8 is column 1, row 2, and
    // with the same figures its rectangle is 57 by 92 at (58, 188).
    const int column = (key - 1) % 3, row = (key - 1) / 3;
    const double xs[3] = {0, g.leftWidth, g.leftWidth + g.midWidth};
    const double ws[3] = {g.leftWidth, g.midWidth, g.rightWidth};
    const double ys[4] = {0, g.topHeight, g.topHeight + g.midHeight, g.topHeight + 2 * g.midHeight};
    const double hs[4] = {g.topHeight, g.midHeight, g.midHeight, g.bottomHeight};
    return {xs[column], ys[row], ws[column], hs[row]};
}

QRect PhonePad::pressedCropRect()
{
    QRectF r = rectForKey(downKey_);
    // copy() counts in pixels while the grid is in logical units, so a picture of ratio 2 needs
    // the rectangle doubled: (58, 188, 57, 92) becomes (116, 376, 114, 184).
    if (pressedImage().devicePixelRatio() == 2)
        r = QRectF(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2);
    return r.toRect();
}

void PhonePad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage rest = keypadImage();
    const QPointF origin = imageOrigin();
    p.drawImage(QRectF(origin, rest.deviceIndependentSize()), rest);
    if (downKey_ == 0)
        return;
    const QRectF key = rectForKey(downKey_);
    // The pressed key is cut out of the second picture and laid over the first, so both must share
    // one layout.
    const QImage part = pressedImage().copy(pressedCropRect());
    p.drawImage(QRectF(origin + key.topLeft(), key.size()), part);
}

void PhonePad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        handleKeyDown(event->position());
}

void PhonePad::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        handleKeyUp();
}

void PhonePad::handleKeyDown(const QPointF& point)
{
    const int key = keyForPoint(point);
    if (key == 0) {
        downKey_ = 0;
        return;
    }
    pressKey(key);
}

void PhonePad::pressKey(int key)
{
    if (key < 1 || key > 12)
        return;
    // A key still down is released first, so the delegate gets its key up before the next key
    // down.
    if (downKey_ != 0)
        handleKeyUp();
    downKey_ = key;
    setNeedsDisplayForKey(downKey_);
    playSoundForKey(downKey_);
    // The digit is appended before the hold timer starts, since a hold replaces the last digit.
    if (delegate_)
        delegate_->phonePadAppendString(this, keyString(downKey_));
    holdTimer_->start();
    if (delegate_)
        delegate_->phonePadKeyDown(this, keyCharacter(downKey_));
}

int PhonePad::keyForCharacter(QChar character)
{
    // strchr also finds the terminating zero, which would come out as key 13. So a null character
    // is turned away first, and so is anything above 127, as toLatin1 turns what it can't express
    // into zero.
    const char* found
        = character.isNull() || character.unicode() > 127 ? nullptr : std::strchr(KeyCharacters, character.toLatin1());
    return found ? int(found - KeyCharacters) + 1 : 0;
}

void PhonePad::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Holding Enter asks for one call; the repeats are swallowed.
        if (!event->isAutoRepeat())
            emit callRequested();
        return;
    }
    const QString text = event->text();
    // Plus has no key on the pad, so it is appended without a tone or a lit key.
    if (text == QLatin1String("+")) {
        if (delegate_ && !event->isAutoRepeat())
            delegate_->phonePadAppendString(this, text);
        return;
    }
    const int key = text.size() == 1 ? keyForCharacter(text.at(0)) : 0;
    if (key == 0) {
        // Other keys go to the base class, which leaves them for the parent widget to handle.
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key types once; its hold replacements belong to the touch screen.
    if (!event->isAutoRepeat()) {
        pressKey(key);
        // pressKey has just started the timer; left running, it would turn a 0 held on the
        // keyboard into a plus.
        holdTimer_->stop();
    }
}

void PhonePad::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat can send releases while the key is still held; only the real one lets the key
    // up.
    if (!event->isAutoRepeat() && keyForCharacter(event->text().isEmpty() ? QChar() : event->text().at(0)) != 0)
        handleKeyUp();
    else
        QWidget::keyReleaseEvent(event);
}

void PhonePad::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Once the focus is gone, the key's release goes to another widget and the key would stay down
    // here.
    handleKeyUp();
}

void PhonePad::handleKeyUp()
{
    // Focus loss and a release may both arrive for one press; the second finds no key and does
    // nothing.
    if (downKey_ == 0)
        return;
    // Told before cancelTracking, which clears the key number this character comes from.
    if (delegate_)
        delegate_->phonePadKeyUp(this, keyCharacter(downKey_));
    cancelTracking();
}

void PhonePad::cancelTracking()
{
    // Ends the press without a word to the delegate; handleKeyUp sends the key up beforehand.
    holdTimer_->stop();
    downKey_ = 0;
    update();
}

void PhonePad::handleKeyPressAndHold()
{
    // The timer runs out for any key held with the mouse, but only zero (key 11) changes, its
    // digit becoming a plus.
    if (downKey_ == 11 && delegate_)
        delegate_->phonePadReplaceLastDigitWithString(this, QStringLiteral("+"));
}

void PhonePad::replaceLastDigit(int step)
{
    // With no key down, or no entry for the step, the result is null and the digit stays. Key 5 at
    // step 2 gives K.
    const QString replacement = holdReplacement(downKey_, step);
    if (!replacement.isNull() && delegate_)
        delegate_->phonePadReplaceLastDigitWithString(this, replacement);
}

void PhonePad::handleKeyPressAndHold2() { replaceLastDigit(2); }
void PhonePad::handleKeyPressAndHold3() { replaceLastDigit(3); }
void PhonePad::handleKeyPressAndHold4() { replaceLastDigit(4); }

void PhonePad::playSoundForKey(int key)
{
    const QString file = toneFileName(key);
    if (file.isEmpty())
        return;
    // The tone files are looked for beside the executable.
    ShortSoundPlayer::instance().playShortSound(QCoreApplication::applicationDirPath() + QLatin1Char('/') + file);
}

void PhonePad::setNeedsDisplayForKey(int) { update(); }

QImage PhonePad::forIdiom(const QImage& image)
{
    if (!Environment::isTablet() || image.isNull())
        return image;
    return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PhonePad::dropImages()
{
    keypadImage_ = QImage();
    pressedImage_ = QImage();
}

void PhonePad::showBackground()
{
    // Filling the caches themselves switches painting and hit testing to the black pictures
    // without a separate flag.
    keypadImage_ = forIdiom(KitImages::named(QStringLiteral("keypad_black.png")));
    pressedImage_ = forIdiom(KitImages::named(QStringLiteral("keypad_pressed_black.png")));
    update();
}

void PhonePad::hideBackground()
{
    // The caches must be emptied first, as the two getters load the ordinary pictures only into an
    // empty one.
    dropImages();
    keypadImage();
    pressedImage();
    update();
}

} // namespace widgets

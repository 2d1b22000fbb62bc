/*
 * A flat button that paints its own highlight, icon and focus frame, while two child labels on top
 * show its character and letters. setLetters splits the text between them, and setupSizes places
 * them after each change of size. The mark is plain state set by the owner, painted like a held
 * key.
 */
#include "calling/ui/SquareDialpadButton.h"

#include "calling/ui/CallImages.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QPainter>

namespace calling_ui {

namespace {
constexpr qreal kLabelShift = 12.5;
}

SquareDialpadButton::SquareDialpadButton(QWidget* parent)
    : QPushButton(parent)
{
    createSubviews();
}

SquareDialpadButton::SquareDialpadButton(const QRect& frame, QWidget* parent)
    : QPushButton(parent)
{
    // The labels must exist before the frame is set, since setupSizes uses them.
    createSubviews();
    setFrame(frame);
}

void SquareDialpadButton::createSubviews()
{
    setFlat(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // Each label covers the whole key, so it lets the mouse through to the button.
    for (QLabel** label : {&bigLetter_, &bottomLetters_}) {
        *label = new QLabel(this);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setAttribute(Qt::WA_TransparentForMouseEvents);
        (*label)->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    QFont big = font();
    big.setPixelSize(widgets::Environment::isTablet() ? 32 : 28);
    bigLetter_->setFont(big);
    QFont small = font();
    small.setPixelSize(16);
    bottomLetters_->setFont(small);
}

// "2ABC" becomes a large "2" over "ABC" with the accessible name "2 ABC"; a single character is
// its own name.
void SquareDialpadButton::setLetters(const QString& letters)
{
    letters_ = letters;
    bigLetter_->setText(letters.left(1));
    bottomLetters_->setText(letters.mid(1));
    if (!letters.isEmpty()) {
        setAccessibleName(letters.mid(1).isEmpty() ? letters.left(1)
                                                   : letters.left(1) + QLatin1Char(' ') + letters.mid(1));
        setText(QString());
    }
}

void SquareDialpadButton::setInk(const QColor& ink)
{
    for (QLabel* label : {bigLetter_, bottomLetters_})
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name()));
}

void SquareDialpadButton::setFrame(const QRect& frame)
{
    setGeometry(frame);
    // Qt holds back the resize event of a hidden widget, so the labels are placed here without
    // waiting for it.
    setupSizes();
}

void SquareDialpadButton::setMarked(bool marked)
{
    // KeyPad unmarks all its keys on every press; those already unmarked are not repainted.
    if (marked == marked_)
        return;
    marked_ = marked;
    update();
}

void SquareDialpadButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    setupSizes();
}

void SquareDialpadButton::setupSizes()
{
    // Both labels span the key; the character stands above its middle, the letters below.
    const QRect whole(0, 0, width(), height());
    // int() cuts 12.5 to 12 both ways: on a key 60 high the two texts centre at about 18 and 42.
    bigLetter_->setGeometry(whole.translated(0, -int(kLabelShift)));
    bottomLetters_->setGeometry(whole.translated(0, int(kLabelShift)));
}

void SquareDialpadButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (isDown() || marked_)
        p.drawImage(rect(), CallImages::named(QStringLiteral("keypad_highlight")));
    if (!icon().isNull()) {
        const QSize size = iconSize();
        icon().paint(&p, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        // drawRect paints one pixel beyond the given width, so trimming 2 on the right and 1 on
        // the left leaves an even margin of 1.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

} // namespace calling_ui

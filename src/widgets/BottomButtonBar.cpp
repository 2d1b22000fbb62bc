/*
 * Builds wide buttons with stretched background images and puts them into the bar. The init
 * methods make a button with createButton and hand it to setButton, which goes through replace to
 * delete the earlier one, set the frame and take the new one in as a child. refitFirstButton later
 * narrows or widens that button and swaps its title, depending on whether it shares the bar with
 * another.
 */
#include "widgets/BottomButtonBar.h"

#include "widgets/ApplicationHooks.h"
#include "widgets/KeyboardAccess.h"

#include <QCoreApplication>
#include <QPainter>

namespace widgets {

namespace {
const int ButtonFontSize = 18; // the platform's standard button font size
const int LeftCap = 12;

// Draws an image stretched from a left cap: the column at the cap is widened, both ends kept.
void drawCapped(QPainter& p, const QRect& target, const QImage& image)
{
    if (image.isNull())
        return;
    const int iw = image.width(), ih = image.height();
    // One column is kept for the middle: an image 10 wide gets a cap of 9 and no right part.
    const int cap = qMin(LeftCap, iw - 1);
    const int right = iw - cap - 1;
    // An image 30 wide on a target of 284 is split into 12, 255 and 17. On a target narrower than
    // 29 the middle is 0 and the two ends keep their full widths.
    const int middle = qMax(0, target.width() - cap - right);
    p.drawImage(QRect(target.x(), target.y(), cap, target.height()), image, QRect(0, 0, cap, ih));
    p.drawImage(QRect(target.x() + cap, target.y(), middle, target.height()), image, QRect(cap, 0, 1, ih));
    p.drawImage(QRect(target.x() + cap + middle, target.y(), right, target.height()), image,
                QRect(cap + 1, 0, right, ih));
}

// Paints itself entirely, so the style's own button look does not appear. It carries its two
// backgrounds so that createdButtonBackground can hand them back.
class CappedButton : public QPushButton {
public:
    QImage background, backgroundPressed;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawCapped(p, rect(), isDown() ? backgroundPressed : background);
        const QIcon icon = this->icon();
        const QSize iconSize = icon.isNull() ? QSize() : this->iconSize();
        const QString text = this->text();
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text);
        const int gap = icon.isNull() ? 0 : 5; // the image's right inset
        // Icon, gap and text are centred as one block: an icon 30 wide and text 80 wide make 115,
        // so on a button of 284 the icon starts at x 84 and the text at 119.
        const int total = iconSize.width() + gap + textWidth;
        int x = (width() - total) / 2;
        if (!icon.isNull()) {
            icon.paint(&p, QRect(QPoint(x, (height() - iconSize.height()) / 2), iconSize));
            x += iconSize.width() + gap;
        }
        p.setFont(font());
        p.setPen(isDown() ? QColor(Qt::gray) : QColor(Qt::white));
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

// translate gives back the source text when no translation is installed, so the English title
// doubles as the fallback.
QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }
} // namespace

QPushButton* BottomButtonBar::createButton(const QString& title, const QImage& image, const QRect& frame,
                                           const QImage& background, const QImage& backgroundPressed)
{
    // The button starts without a parent, so it belongs to the caller until setButton or another
    // owner takes it in.
    auto* button = new CappedButton;
    button->setGeometry(frame);
    button->setText(title);
    QFont font;
    font.setPixelSize(ButtonFontSize);
    font.setBold(true);
    button->setFont(font);
    if (!image.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(image)));
        button->setIconSize(image.size());
    }
    button->background = background;
    button->backgroundPressed = backgroundPressed;
    button->setFlat(true);
    makeAccessibleButton(button, title);
    outlineOnFocus(button);
    return button;
}

QImage BottomButtonBar::createdButtonBackground(const QPushButton* button, bool pressed)
{
    // CappedButton has no Q_OBJECT, so qobject_cast cannot tell it apart. A null button or one of
    // another class gives a null image.
    const auto* capped = dynamic_cast<const CappedButton*>(button);
    if (!capped)
        return {};
    return pressed ? capped->backgroundPressed : capped->background;
}

void BottomButtonBar::initForEndCall()
{
    // Both titles are stored before any refit, because refitFirstButton picks its text from them.
    smallTitle_ = localized("End call");
    bigTitle_ = localized("End call");
    setButton(createButton(localized("End call"), ApplicationHooks::resourceImage("Res/CallView", "decline.png"),
                           QRect(), ApplicationHooks::resourceImage("Res/Auxiliary", "bottombarred.png"),
                           ApplicationHooks::resourceImage("Res/Auxiliary", "bottombarred_pressed.png")));
}

void BottomButtonBar::initForIncomingCallWaiting()
{
    setButton(createButton(localized("End Call + Answer"),
                           ApplicationHooks::resourceImage("Res/CallView", "decline.png"), QRect(),
                           ApplicationHooks::resourceImage("Res/Auxiliary", "bottombarred.png"),
                           ApplicationHooks::resourceImage("Res/Auxiliary", "bottombarred_pressed.png")));
}

void BottomButtonBar::replace(QPointer<QPushButton>& slot, QPushButton* button, const QRect& frame, QWidget* parent)
{
    if (button)
        button->setGeometry(frame);
    // Handing in the button already held must not delete it. A different one is deleted on the
    // spot, so pointers to it are invalid after this call; a null button just empties the slot.
    if (slot && slot != button)
        delete slot.data();
    slot = button;
    if (button) {
        button->setParent(parent);
        // setParent leaves a widget hidden, so the button is shown after it.
        button->show();
    }
}

void BottomButtonBar::setButton(QPushButton* button) { replace(button_, button, QRect(18, 24, 284, 48), this); }

void BottomButtonBar::refitFirstButton(bool besideAnother, int aloneWidth)
{
    if (!button_)
        return;
    const QString title = besideAnother ? smallTitle_ : bigTitle_;
    // With no title stored, the button keeps the text it was created with.
    if (!title.isEmpty())
        button_->setText(title);
    QRect frame = button_->geometry();
    // The left edge and height stay as they are: placed by setButton at x 18, the button takes up
    // 18 to 150 when it stands beside another.
    frame.setWidth(besideAnother ? 132 : aloneWidth);
    button_->setGeometry(frame);
}

} // namespace widgets

/*
 * Builds a grid of six picture buttons, each with an activity indicator, and passes clicks on to
 * the delegate as positions 0 to 5. Both constructors create the whole grid at once, so the two
 * arrays are filled before a caller can use them. A position is the index into both arrays and is
 * also stored as the button's tag, from which a click recovers it. Calls with a position out of
 * range do nothing, or answer null or false.
 */
#include "widgets/MenuCallView.h"

#include "widgets/ActivityIndicator.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/ImageView.h"
#include "widgets/PushButton.h"
#include "widgets/ViewTags.h"

namespace widgets {

namespace {
const int ButtonFontSize = 18; // the platform's standard button font size
} // namespace

MenuCallView::MenuCallView(QWidget* parent)
    : QWidget(parent)
{
    preloadButtons();
}

MenuCallView::MenuCallView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    preloadButtons();
}

void MenuCallView::preloadButtons()
{
    const QString folder = QStringLiteral("Res/CallView");
    int x = 0, y = 0;
    for (int k = 0; k < Positions; ++k) {
        // The second row starts at the left again and 9 pixels up into the first: a first row 111
        // high puts it at 102. This reads button 2, so the buttons must be made in order.
        if (k == 3) {
            x = 0;
            y = buttons_[2]->height() - 9;
        }
        const QImage normal = ApplicationHooks::resourceImage(folder, QStringLiteral("sixsqbutton_%1.png").arg(k + 1));
        const QImage pressed
            = ApplicationHooks::resourceImage(folder, QStringLiteral("sixsqbuttonsel_%1.png").arg(k + 1));
        auto* button = new PushButton(QRect(QPoint(x, y), normal.size()), this);
        // Each column starts where the previous picture ends, so the pictures' widths set the
        // spacing.
        x += normal.width();
        button->setBackgroundImage(normal, PushButton::Normal);
        button->setBackgroundImage(pressed, PushButton::Highlighted);
        button->setBackgroundImage(pressed, PushButton::Selected);
        setTag(button, k);
        connect(button, &PushButton::clicked, this, [this, button] { clicked(button); });
        const bool firstColumn = k == 0 || k == 3;
        button->setContentRect(QRectF(firstColumn ? 16 : 11, k < 3 ? 13 : 11, 72, 75));
        auto* indicator = new ActivityIndicator(button);
        indicator->setCenter(QPointF(button->width() / 2.0, button->height() / 2.0 - 10));
        buttons_[k] = button;
        indicators_[k] = indicator;
    }
}

// Without a delegate the click is dropped.
void MenuCallView::clicked(PushButton* button)
{
    if (delegate_)
        delegate_->menuButtonClicked(int(tagOf(button)));
}

PushButton* MenuCallView::buttonAtPosition(unsigned position) const
{
    // The position is unsigned, so a negative number passed in becomes a huge one and also gives
    // null.
    return position < Positions ? buttons_[position] : nullptr;
}

void MenuCallView::setTitle(const QString& title, const QImage& image, unsigned position)
{
    PushButton* button = buttonAtPosition(position);
    if (!button)
        return;
    button->setImage(image, PushButton::Normal);
    button->setImage(image, PushButton::Selected);
    // A null title keeps the present title and font, though the picture above has already been
    // replaced.
    if (!title.isNull()) {
        QFont font = button->font();
        font.setPixelSize(ButtonFontSize - 5);
        button->setFont(font);
        button->setTitle(title, PushButton::Normal);
    }
}

void MenuCallView::startActivity(unsigned position)
{
    if (position < Positions)
        indicators_[position]->startAnimating();
}

void MenuCallView::stopActivity(unsigned position)
{
    if (position < Positions)
        indicators_[position]->stopAnimating();
}

bool MenuCallView::isActivated(unsigned position) const
{
    return position < Positions && indicators_[position]->isAnimating();
}

void MenuCallView::showBackground()
{
    // A second call keeps the background already there.
    if (background_)
        return;
    background_ = new ImageView(
        ApplicationHooks::resourceImage(QStringLiteral("Res/CallView"), QStringLiteral("menu_background.png")), this);
    background_->setGeometry(3, 0, 278, 214);
    // A child added to a parent that is already visible stays hidden until it is shown.
    background_->show();
    // New children are stacked on top, so without this the background would cover the buttons.
    background_->lower();
}

void MenuCallView::hideBackground()
{
    delete background_;
    // Clearing the pointer lets showBackground build a new one and makes a repeated hide harmless.
    background_ = nullptr;
}

} // namespace widgets

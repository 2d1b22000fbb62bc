/*
 * Stretches one button over the whole tile and places a count badge relative to it. Both
 * setFrame() and a resize end in layOut(), which sizes the button first because the badge frame is
 * worked out from the button's size. A click runs the other way, through buttonTouched() to the
 * delegate, carrying the text, target and action.
 */
#include "widgets/UITilesItem.h"

#include "widgets/ItemBadge.h"
#include "widgets/UIPlateButton.h"
#include "widgets/UITilesViewController.h"

namespace widgets {

UITilesItem::UITilesItem(const QString& text, const QImage& image, QWidget* parent)
    : QWidget(parent)
{
    button_ = new UIPlateButton(QRect(0, 0, 10, 0), this);
    button_->setText(text);
    button_->setImage(image);
    connect(button_, &QPushButton::clicked, this, &UITilesItem::buttonTouched);
}

void UITilesItem::setActionTarget(QObject* target, const char* action)
{
    target_ = target;
    action_ = action ? QByteArray(action) : QByteArray();
}

QString UITilesItem::text() const { return button_->text(); }

void UITilesItem::setFrame(const QRect& frame)
{
    setGeometry(frame);
    layOut();
}

void UITilesItem::resizeEvent(QResizeEvent*) { layOut(); }

void UITilesItem::layOut()
{
    button_->setGeometry(0, 0, width(), height());
    if (badge_)
        calculateBadgeFrame();
}

void UITilesItem::calculateBadgeFrame()
{
    if (!badge_)
        return;
    const int m = qMin(button_->width(), button_->height());
    // The shorter side sets the scale: a 100 by 120 button gives m = 100 and a 35-pixel badge at
    // (55, 10).
    badge_->setGeometry(QRectF(0.55 * m, 0.1 * m, 0.35 * m, 0.35 * m).toRect());
}

void UITilesItem::setBadgesCount(int count)
{
    badgesCount_ = count;
    if (count == 0) {
        if (badge_)
            badge_->hide();
        return;
    }
    const QString text = ItemBadge::textForCount(count);
    if (badge_) {
        badge_->setText(text);
    } else {
        badge_ = new ItemBadge(text, this);
        // layOut() skips a missing badge, so a new one needs its frame here.
        calculateBadgeFrame();
    }
    badge_->show();
    badge_->raise();
}

void UITilesItem::buttonTouched()
{
    // A QPointer turns null when the menu is destroyed, and the tap then ends here.
    if (delegate_)
        delegate_->itemTapped(text(), target_, action_);
}

} // namespace widgets

/*
 * Holds a stripe that fills the cell and an optional accessory that is centred vertically at the
 * right end. Replacing the accessory or resizing the cell lays it out again.
 */
#include "shell/UnderlayedMoreCell.h"

#include "widgets/UnderlayedStripe.h"

#include <QLabel>

namespace shell {

UnderlayedMoreCell::UnderlayedMoreCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(ReuseIdentifier));
    stripe_ = new widgets::UnderlayedStripe(this);
    stripe_->setShadowHidden(true);
}

void UnderlayedMoreCell::setAccessoryView(QWidget* accessory)
{
    if (accessory_ == accessory)
        return;
    delete accessory_;
    accessory_ = accessory;
    if (accessory_) {
        accessory_->setParent(this);
        accessory_->show();
        accessory_->raise();
    }
    layoutAccessory();
}

void UnderlayedMoreCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stripe_->setFrame(rect());
    layoutAccessory();
}

void UnderlayedMoreCell::layoutAccessory()
{
    // The title ends before the accessory instead of under it.
    stripe_->rightLabel()->setContentsMargins(0, 0, accessory_ ? accessory_->width() + 16 : 0, 0);
    if (!accessory_)
        return;
    // The accessory's own size is used, so set it before handing the widget over. In a 275 by 60
    // cell a 34 by 34 one lands at (229, 13).
    const QSize size = accessory_->size();
    accessory_->move(width() - size.width() - 12, (height() - size.height()) / 2);
}

} // namespace shell

/*
 * Lays out one row of the call history list by fixed coordinates and passes taps on its two
 * buttons on as signals. The owner fills the labels and pictures through the accessors and
 * switches the delete button on or off. Both that switch and a resize lead to a new layout,
 * because the positions depend on the button and on the width.
 */
#include "history/ui/RecentsTableViewCell.h"

#include "history/ui/RecentsImages.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"

#include <QLabel>
#include <QToolButton>

namespace history_ui {

RecentsTableViewCell::RecentsTableViewCell(QWidget* parent)
    : widgets::FixedTableViewCell(QStringLiteral("RecentsCell"), parent)
{
    QWidget* content = contentView();
    avatarImageView_ = new widgets::ImageView(content);
    callImageView_ = new widgets::ImageView(content);
    nameLabel_ = widgets::plainLabel({}, content);
    QFont name = nameLabel_->font();
    name.setPixelSize(16);
    name.setBold(true);
    nameLabel_->setFont(name);
    statusLabel_ = widgets::plainLabel({}, content);
    QFont status = statusLabel_->font();
    status.setPixelSize(13);
    statusLabel_->setFont(status);
    dateLabel_ = widgets::plainLabel({}, content);
    QFont date = dateLabel_->font();
    date.setPixelSize(12);
    dateLabel_->setFont(date);
    dateLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    accessoryButton_ = new QToolButton(content);
    accessoryButton_->setIcon(QIcon(QPixmap::fromImage(RecentsImages::named(QStringLiteral("right_icon_grey")))));
    accessoryButton_->setAutoRaise(true);
    widgets::nameControl(accessoryButton_, widgets::localized("Details"));
    deleteButton_ = new QToolButton(content);
    deleteButton_->setText(QStringLiteral("\u2212"));
    deleteButton_->setAccessibleName(QStringLiteral("Delete"));
    deleteButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: #d22828; color: white; border-radius: 11px; font-weight: bold; }"));
    // A child that is hidden explicitly stays hidden when its parent is shown, until setDeletable
    // turns it on.
    deleteButton_->hide();
    connect(accessoryButton_, &QToolButton::clicked, this, &RecentsTableViewCell::accessoryTapped);
    connect(deleteButton_, &QToolButton::clicked, this, &RecentsTableViewCell::deleteTapped);
    setMinimumHeight(kHeight);
    layoutCell();
}

void RecentsTableViewCell::setDeletable(bool on)
{
    deleteButton_->setVisible(on);
    // The base class's state hooks get the edit flag or zero, first the "will" and then the "did"
    // call.
    const quint64 mask = on ? quint64(ShowingEditControl) : quint64(0);
    willTransitionToState(mask);
    didTransitionToState(mask);
    layoutCell();
}

void RecentsTableViewCell::resizeEvent(QResizeEvent* event)
{
    widgets::FixedTableViewCell::resizeEvent(event);
    layoutCell();
}

void RecentsTableViewCell::layoutCell()
{
    // Falls back to the cell's own width while the content view has none.
    const int w = contentView()->width() > 0 ? contentView()->width() : width();
    // The 34 is the button's left margin of 6, its width of 22 and a gap of 6.
    const int left = deleteButton_->isVisible() ? 34 : 6;
    deleteButton_->setGeometry(6, (kHeight - 22) / 2, 22, 22);
    avatarImageView_->setGeometry(left, 8, 44, 44);
    callImageView_->setGeometry(left + 50, 8, 16, 16);
    const int textLeft = left + 70;
    // The date moves aside for the delete button, as the row's confirmation would push it.
    const int dateWidth = 84;
    // The last 30 units belong to the details button. At width 320 without the delete button,
    // right is 290, the date spans 206 to 290, and the name starts at 76 and is 126 wide.
    const int right = w - 30;
    dateLabel_->setGeometry(right - dateWidth, 6, dateWidth, 20);
    // In a narrow row the difference can drop below zero; the width then stays at 0.
    nameLabel_->setGeometry(textLeft, 6, std::max(0, right - dateWidth - textLeft - 4), 22);
    statusLabel_->setGeometry(left + 50, 32, std::max(0, right - left - 50), 20);
    accessoryButton_->setGeometry(w - 28, (kHeight - 24) / 2, 24, 24);
}

} // namespace history_ui

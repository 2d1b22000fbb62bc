/*
 * Builds a table cell with a content area and its own edit and delete icons, both hidden at first.
 * A state change records the old and new masks, shows or hides the edit icon and lays the cell out
 * again. Layout moves the content aside while editing and otherwise lets it fill the cell; a
 * resize repeats that layout.
 */
#include "widgets/FixedTableViewCell.h"

#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"

namespace widgets {

FixedTableViewCell::FixedTableViewCell(QWidget* parent)
    : QWidget(parent)
{
    afterInit();
}

FixedTableViewCell::FixedTableViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent)
    , reuseIdentifier_(reuseIdentifier)
{
    afterInit();
}

void FixedTableViewCell::afterInit()
{
    currentStateMask_ = 0;
    previousStateMask_ = 0;
    contentView_ = new QWidget(this);
    contentView_->setObjectName(QStringLiteral("contentView"));
    customEditView_ = new ImageView(ShellImages::named(QStringLiteral("minus_icon")), this);
    customEditView_->hide();
    customDeleteView_ = new ImageView(ShellImages::named(QStringLiteral("decline_icon")));
    customDeleteView_->setParent(this);
    customDeleteView_->hide();
}

void FixedTableViewCell::willTransitionToState(quint64 mask)
{
    // The old mask has to be saved before the new one overwrites it.
    previousStateMask_ = currentStateMask_;
    currentStateMask_ = mask;
    // No platform edit control exists here: the cell shows its own at the control's place.
    if (mask & ShowingEditControl) {
        const QRect frame = Environment::isTablet() ? QRect(18, 0, 45, 45) : QRect(10, 0, 30, 30);
        // Only the x and the size of the frame are used; y comes from the cell's height, so a 30
        // high icon in a 60 high cell sits at 30 - 15 = 15.
        customEditView_->setGeometry(frame.x(), height() / 2 - frame.height() / 2, frame.width(), frame.height());
        customEditView_->show();
        // Keeps the icon above the content view, its sibling.
        customEditView_->raise();
    } else {
        customEditView_->hide();
    }
    // A change of state does not resize the cell, so no resize event would do this.
    layoutSubviews();
}

// All the work is done before the transition; nothing is left for its end.
void FixedTableViewCell::didTransitionToState(quint64) {}

void FixedTableViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void FixedTableViewCell::layoutSubviews()
{
    if (isEditing()) {
        const bool tablet = Environment::isTablet();
        // Starts the content to the right of the edit icon, which ends at 10 + 30 = 40 on a phone
        // and 18 + 45 = 63 on a tablet.
        const int x = tablet ? 82 : 50;
        // The width stops at 0 when the cell is narrower than the shift.
        contentView_->setGeometry(x, 0, qMax(0, width() - x), height());
    } else {
        contentView_->setGeometry(rect());
    }
}

} // namespace widgets

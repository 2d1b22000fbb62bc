/*
 * Fills a SquareStripe with an image view and a label, and positions them from the left and right
 * part frames that the base class supplies. Both constructors create the children first, and the
 * accessors rely on that, since they use the pointers unchecked. Font size, weight and text inset
 * depend on whether the environment reports a tablet.
 */
#include "widgets/UnderlayedStripe.h"

#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QLabel>

namespace widgets {

UnderlayedStripe::UnderlayedStripe(QWidget* parent)
    : SquareStripe(parent)
{
    createContent();
}

UnderlayedStripe::UnderlayedStripe(const QRect& frame, QWidget* parent)
    : SquareStripe(parent)
{
    createContent();
    setFrame(frame);
}

UnderlayedStripe* UnderlayedStripe::withDefaultStyle(QWidget* parent)
{
    auto* stripe = new UnderlayedStripe(parent);
    stripe->setDefaultStyle();
    stripe->recreateSeamsWithForce(false);
    return stripe;
}

void UnderlayedStripe::createContent()
{
    leftImageView_ = new ImageView(this);
    rightLabel_ = new QLabel(this);
    rightLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rightLabel_->setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(rightLabel_, QBrush(Qt::white));
    // Starting from the label's own font keeps its family; only size and weight change.
    QFont font = rightLabel_->font();
    font.setPixelSize(Environment::isTablet() ? 20 : 16);
    font.setBold(Environment::isTablet());
    rightLabel_->setFont(font);
}

QImage UnderlayedStripe::leftImage() const { return leftImageView_->image(); }
void UnderlayedStripe::setLeftImage(const QImage& image) { leftImageView_->setImage(image); }
QString UnderlayedStripe::rightText() const { return rightLabel_->text(); }
void UnderlayedStripe::setRightText(const QString& text) { rightLabel_->setText(text); }
void UnderlayedStripe::setRightTextFont(const QFont& font) { rightLabel_->setFont(font); }

void UnderlayedStripe::layoutContent()
{
    // Null until createContent() has run, so an earlier layout pass leaves without touching either
    // child.
    if (!leftImageView_)
        return;
    const QRect left = getLeftPartFrame();
    const QRect right = getRightPartFrame();
    const int h = right.height();
    const int side = h / 2;
    // The icon is a square of half the right part's height: with h = 40 and a left part 60 wide it
    // is 20 by 20 at (20, 10).
    leftImageView_->setGeometry(left.width() / 2 - side / 2, h / 2 - side / 2, side, side);
    // Narrowing the label by the inset keeps its right-aligned text off the stripe's edge.
    const int inset = Environment::isTablet() ? 15 : 10;
    rightLabel_->setGeometry(right.x(), right.y(), right.width() - inset, right.height());
}

} // namespace widgets

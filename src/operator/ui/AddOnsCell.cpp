/*
 * Draws one shop row on a stripe, either a line of text with an optional spinner or a product with
 * title, detail and price. Both show methods fill the labels and then call layoutParts, which
 * places the parts by what exists and what is empty. A resize runs the same step, so the geometry
 * is set in one place.
 */
#include "operator/ui/AddOnsCell.h"

#include "widgets/ActivityIndicator.h"
#include "widgets/PlainLabel.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareStripe.h"
#include "widgets/ViewTags.h"

#include <QLabel>

namespace operator_ui {

namespace {

// The kit's stripe is light, so texts keep the palette's dark colour; a product that cannot be
// bought is greyed.
void clearLabel(QLabel* label)
{
    // Only the Disabled colours change, so setEnabled(false) on a label is all it takes to grey
    // it.
    QPalette palette = label->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColor(0xa0, 0xa0, 0xa0));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace

AddOnsCell::AddOnsCell(QWidget* parent)
    : QWidget(parent)
{
    stripe = widgets::SquareStripe::withDefaultStyle(this);
    stripe->setDividerPosition(widgets::Environment::isTablet() ? 153.5 : 64);
    stripe->setDividerStickedToRightBound(true);
    stripe->setShadowHeight(5);
    stripe->setShadowHidden(true);
    // The shop's titles, details and prices come from the operator's server: shown as written.
    title = widgets::plainLabel({}, this);
    clearLabel(title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    detail = widgets::plainLabel({}, this);
    clearLabel(detail);
    QFont small = detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    detail->setFont(small);
}

void AddOnsCell::showText(const QString& text, bool spinning)
{
    title->setText(text);
    title->setWordWrap(true);
    title->setEnabled(true);
    detail->clear();
    // The spinner is made on first need, so a row that never waits has none; once made, a later
    // call without spinning stops and hides it.
    if (spinning && !indicator) {
        indicator = new widgets::ActivityIndicator(this);
        indicator->show();
    }
    if (indicator) {
        indicator->setVisible(spinning);
        spinning ? indicator->startAnimating() : indicator->stopAnimating();
    }
    layoutParts();
}

void AddOnsCell::showProduct(const QString& titleText, const QString& detailText, const QString& priceText,
                             bool available)
{
    title->setText(titleText);
    title->setWordWrap(false);
    detail->setText(detailText);
    // Made once per cell.
    if (!price) {
        price = widgets::plainLabel({}, this);
        clearLabel(price);
        price->setAlignment(Qt::AlignCenter);
        widgets::setTag(price, PriceLabelTag);
        price->show();
    }
    price->setText(available ? priceText : QStringLiteral("--"));
    title->setEnabled(available);
    detail->setEnabled(available);
    layoutParts();
}

void AddOnsCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void AddOnsCell::layoutParts()
{
    const int w = width();
    const int h = height();
    stripe->setFrame(QRect(0, 0, w, h));
    // A price reserves the right edge: at width 320 the texts end at 256 and the price takes 260
    // to 310. Without a price they run to 270.
    const int right = price ? w - 60 - 4 : w - 50;
    if (detail->text().isEmpty()) {
        // An empty detail gives the title the full height. In a very narrow cell the width would
        // fall below zero, so it is raised to 0.
        title->setGeometry(10, 0, std::max(0, right - 10), h);
    } else {
        title->setGeometry(10, 4, std::max(0, right - 10), h / 2 - 2);
        detail->setGeometry(10, h / 2, std::max(0, right - 10), h / 2 - 4);
    }
    if (price)
        price->setGeometry(w - 60, 0, 50, h);
    if (indicator)
        indicator->setCenter(QPointF(w - 10 - indicator->width() / 2.0, h / 2.0));
}

} // namespace operator_ui

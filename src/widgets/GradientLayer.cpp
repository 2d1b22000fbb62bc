/*
 * Stores colours with optional stops and paints them from top to bottom over the whole widget,
 * ignoring the mouse. The gradient is rebuilt from the current height on each paint, so resizing
 * needs no extra work.
 */
#include "widgets/GradientLayer.h"

#include <QLinearGradient>
#include <QPainter>

namespace widgets {

GradientLayer::GradientLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientLayer::setColors(const QList<QColor>& colors, const QList<float>& locations)
{
    colors_ = colors;
    locations_ = locations;
    update();
}

void GradientLayer::paintEvent(QPaintEvent*)
{
    if (colors_.isEmpty())
        return;
    QLinearGradient gradient(0, 0, 0, height());
    for (int i = 0; i < colors_.size(); ++i) {
        // Without stops the colours spread evenly, as a layer without locations does.
        const qreal at
            = i < locations_.size() ? locations_[i] : (colors_.size() == 1 ? 0.0 : qreal(i) / (colors_.size() - 1));
        // Qt ignores stops outside 0 to 1, so they are clamped. Three colours without locations
        // land at 0, 0.5 and 1.
        gradient.setColorAt(qBound<qreal>(0, at, 1), colors_[i]);
    }
    QPainter(this).fillRect(rect(), gradient);
}

} // namespace widgets

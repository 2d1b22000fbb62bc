/*
 * Draws a wheel of twelve fading spokes that turns while a timer runs. Starting shows the widget
 * and runs the timer, whose ticks advance step_ and ask for a repaint; painting derives the
 * spokes' opacity from step_. Stopping hides the widget but keeps step_, so the next start goes on
 * from the same phase.
 */
#include "widgets/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

namespace widgets {

namespace {
const int Side = 37;
const int Spokes = 12;
} // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
{
    resize(Side, Side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    // Twelve ticks of 80 ms make one turn in 960 ms.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % Spokes;
        update();
    });
    hide();
}

void ActivityIndicator::startAnimating()
{
    timer_->start();
    show();
    raise();
}

void ActivityIndicator::stopAnimating()
{
    timer_->stop();
    hide();
}

bool ActivityIndicator::isAnimating() const { return timer_->isActive(); }

void ActivityIndicator::setCenter(const QPointF& centre)
{
    move(QPointF(centre.x() - width() / 2.0, centre.y() - height() / 2.0).toPoint());
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = qMin(width(), height()) / 2.0;
    for (int i = 0; i < Spokes; ++i) {
        QColor c(Qt::white);
        // With step_ at 3, spoke 3 gets 0.25 and spoke 2, eleven places on, gets 1.0, so the
        // bright end moves clockwise with the ticks.
        c.setAlphaF(0.25 + 0.75 * ((i + Spokes - step_) % Spokes) / double(Spokes - 1));
        p.setPen(QPen(c, r / 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(360.0 / Spokes);
    }
}

} // namespace widgets

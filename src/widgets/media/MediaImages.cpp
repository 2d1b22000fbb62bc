#include "widgets/media/MediaImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace widgets {

namespace {

QPixmap draw(const QString& name)
{
    QPixmap picture(56, 56);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(name.contains(QLatin1String("disabled")) ? QColor(255, 255, 255, 90) : QColor(Qt::white));
    const auto triangle = [&](qreal left, qreal right) {
        QPainterPath path;
        path.moveTo(left, 12);
        path.lineTo(right, 28);
        path.lineTo(left, 44);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (name.startsWith(QLatin1String("play")))
        triangle(16, 44);
    else if (name.startsWith(QLatin1String("pause"))) {
        p.drawRect(QRectF(15, 12, 9, 32));
        p.drawRect(QRectF(32, 12, 9, 32));
    } else if (name.startsWith(QLatin1String("stop")))
        p.drawRect(QRectF(14, 14, 28, 28));
    else if (name.startsWith(QLatin1String("next"))) {
        triangle(10, 30);
        triangle(28, 48);
    } else if (name.startsWith(QLatin1String("previous"))) {
        p.translate(56, 0);
        p.scale(-1, 1);
        triangle(10, 30);
        triangle(28, 48);
    }
    return picture;
}

} // namespace

QIcon mediaImage(const QString& normal, const QString& disabled)
{
    QIcon icon(draw(normal));
    if (!disabled.isEmpty())
        icon.addPixmap(draw(disabled), QIcon::Disabled);
    return icon;
}

} // namespace widgets

/*
 * Resolves picture names: the two tape symbols and the caller silhouette are painted anew on
 * request, other names are passed to the widget kit.
 */
#include "voicemail/ui/VoicemailImages.h"

#include "widgets/SettingsImages.h"
#include "widgets/ShellImages.h"

#include <QPainter>

namespace voicemail_ui {

namespace {

QImage tape(QColor colour)
{
    QImage image = widgets::ShellImages::canvas(28, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 10), 5, 5);
    p.drawEllipse(QPointF(21, 10), 5, 5);
    p.drawLine(QPointF(7, 15), QPointF(21, 15));
    return image;
}

QImage avatar()
{
    QImage image = widgets::ShellImages::canvas(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 205, 215));
    p.drawRoundedRect(QRectF(0, 0, 40, 40), 4, 4);
    p.setBrush(QColor(150, 158, 172));
    p.drawEllipse(QPointF(20, 15), 7, 7);
    // The ellipse runs from y = 25 to 47 on a canvas 40 high, so its lower part is cut off and
    // only the shoulders show.
    p.drawEllipse(QRectF(7, 25, 26, 22));
    return image;
}

} // namespace

QImage VoicemailImages::named(const QString& requested)
{
    QString name = requested;
    if (name.endsWith(QLatin1String(".png")))
        name.chop(4);
    if (name == QLatin1String("voicemail_small"))
        return tape(Qt::white);
    if (name == QLatin1String("voicemail_dark"))
        return tape(QColor(70, 70, 70));
    if (name == QLatin1String("phonebook_avatar"))
        return avatar();
    // Reached only by names not drawn above. The settings pictures are asked first, and a null
    // image from them passes the search on to the shell pictures.
    const QImage settings = widgets::SettingsImages::named(name);
    return settings.isNull() ? widgets::ShellImages::named(name) : settings;
}

} // namespace voicemail_ui

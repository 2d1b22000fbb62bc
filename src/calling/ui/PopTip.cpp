/*
 * Shows a small label beside a control and removes it again. The caller presents it and starts the
 * timer separately; without the timer it stays until touched or dismissed. Both ways of closing
 * end in dismiss, which deletes the object, so holders need a guarded pointer.
 */
#include "calling/ui/PopTip.h"

#include <QMouseEvent>

namespace calling_ui {

PopTip::PopTip(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    setFont(font);
    setStyleSheet(
        QStringLiteral("background: rgb(211,211,211); color: rgb(40,40,40); border-radius: 4px; padding: 3px;"));
    setAlignment(Qt::AlignCenter);
    setAccessibleName(text);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PopTip::dismiss);
}

void PopTip::presentPointingAt(QWidget* target)
{
    // The placement below needs the final size.
    adjustSize();
    QWidget* host = parentWidget();
    if (target && host) {
        const QPoint at = target->mapTo(host->window(), QPoint(target->width() / 2, 0));
        const QPoint local = host->mapFrom(host->window(), at);
        int x = local.x() - width() / 2;
        int y = local.y() - height() - 4;
        if (y < 0)
            y = local.y() + target->height() + 4;
        // Keeps the tip inside the host: 60 wide and centred on x = 20, it would start at -10 and
        // moves to 0. The inner qMax pins a tip wider than its host to the left edge.
        x = qBound(0, x, qMax(0, host->width() - width()));
        move(x, y);
    }
    show();
    raise();
}

void PopTip::startTimer(int ms) { timer.start(ms); }

void PopTip::dismiss()
{
    timer.stop();
    hide();
    // Deferred, because dismiss also runs inside the tip's own mouse event.
    deleteLater();
}

void PopTip::mousePressEvent(QMouseEvent*)
{
    if (byUser)
        byUser();
    dismiss();
}

} // namespace calling_ui

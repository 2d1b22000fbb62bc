/*
 * Turns a label into a tappable link with an underline and a pressed look. A press saves the text
 * colour and swaps the palette; a release or a cancelled touch puts it back, and a left release
 * inside the label opens the address. Failures go through a virtual method, which is the one thing
 * the subclass changes.
 */
#include "widgets/HttpLinkLabel.h"

#include "core/Log.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QtDebug>

namespace widgets {

HttpLinkLabel::HttpLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QUrl HttpLinkLabel::addressFor(const QString& text)
{
    const QString trimmed = text.trimmed();
    // "host:8080/path" has a port, not a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:(?!\\d+(/|$))"));
    if (scheme.match(trimmed).hasMatch())
        return QUrl(trimmed, QUrl::StrictMode);
    return QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
}

void HttpLinkLabel::openSafari()
{
    if (fullLinkString_.isEmpty())
        fullLinkString_ = text();
    const QUrl url = addressFor(fullLinkString_);
    if (!url.isValid() || url.scheme().isEmpty() || (url.host().isEmpty() && url.path().isEmpty())) {
        logFailure(QStringLiteral("URL cannot be open"));
        return;
    }
    if (!Environment::openUrl(url))
        logFailure(QStringLiteral("Broken URL"));
}

void HttpLinkLabel::logFailure(const QString& message) { LOGE("%@", message); }

void UnderlinedLabel::logFailure(const QString& message) { qWarning().noquote() << message; }

void HttpLinkLabel::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel opens its own on the same widget; two
        // may not be active at once.
        QPainter p(this);
        const QColor c = palette().color(QPalette::WindowText);
        p.setPen(QPen(QColor(c.red(), c.green(), c.blue()), 1));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
    QLabel::paintEvent(event);
}

void HttpLinkLabel::mousePressEvent(QMouseEvent* event)
{
    rTextColor_ = palette().color(QPalette::WindowText);
    touched_ = true;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
    setPalette(pal);
    setAutoFillBackground(true);
    QLabel::mousePressEvent(event);
}

void HttpLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Colours come back for every button and position, even when the release opens nothing.
    restoreColors();
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openSafari();
}

bool HttpLinkLabel::event(QEvent* event)
{
    // When the touch is cancelled or the mouse grab is lost, the highlight ends without opening
    // the link.
    if (event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse)
        restoreColors();
    return QLabel::event(event);
}

void HttpLinkLabel::restoreColors()
{
    // Release and ungrab can both arrive for one press; the flag makes the second call do nothing.
    if (!touched_)
        return;
    touched_ = false;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, rTextColor_);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    setAutoFillBackground(false);
}

} // namespace widgets

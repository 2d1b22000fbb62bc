/*
 * Keeps the full text apart from what is shown. A new text, a resize, or a change of font or
 * contents rectangle all lead to refit(), which cuts the full text afresh and then updates the
 * accessible name and tool tip. Cutting from the full text each time lets a widened label show
 * more again.
 */
#include "widgets/ElidedLabel.h"

#include "widgets/PlainLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

namespace widgets {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // Markup in a name is shown literally, not interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    refit();
}

QString ElidedLabel::elided(const QString& text, const QFontMetrics& metrics, int width)
{
    // (a label not laid out yet has no width to cut at: it shows the name until it gets one)
    if (width <= 0)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString ElidedLabel::cut(const QString& text, const QFontMetrics& metrics, int width) const
{
    return elided(text, metrics, width);
}

void ElidedLabel::tellWhole(bool cut)
{
    setAccessibleName(full_);
    setToolTip(cut ? plainToolTip(full_) : QString());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        refit();
}

void ElidedLabel::refit()
{
    // A negative indent, QLabel's default, counts as 0; a contents width of 100 with an indent of
    // 8 leaves 92.
    const QString shown = cut(full_, fontMetrics(), contentsRect().width() - std::max(indent(), 0));
    // Setting a text can trigger a new layout and so another resize, so an unchanged text is not
    // set again.
    if (shown != QLabel::text())
        QLabel::setText(shown);
    tellWhole(shown != full_);
}

} // namespace widgets

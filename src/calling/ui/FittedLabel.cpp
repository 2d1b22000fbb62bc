#include "calling/ui/FittedLabel.h"

#include "calling/ui/WhiteLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace calling_ui {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

bool breaksWords(QChar c) { return c.isSpace(); }

} // namespace

FittedLabel::FittedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void FittedLabel::setFullText(const QString& text)
{
    full_ = text;
    setAccessibleDescription(text);
    refit();
}

QString FittedLabel::fitted(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The longest run of whole words that leaves room for the ellipsis.
    const int room = width - metrics.horizontalAdvance(kEllipsis);
    for (int end = int(text.size()) - 1; end > 0; --end) {
        if (!breaksWords(text.at(end)) || breaksWords(text.at(end - 1)))
            continue;
        const QString head = text.left(end);
        if (metrics.horizontalAdvance(head) <= room)
            return head + kEllipsis;
    }
    // One word alone is wider than the label: its beginning, marked as cut.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void FittedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void FittedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void FittedLabel::refit()
{
    const QString shown = fitted(full_, fontMetrics(), contentsRect().width());
    if (shown != QLabel::text())
        QLabel::setText(shown);
}

FittedLabel* whiteFittedLabel(QWidget* parent, int pixelSize, bool bold)
{
    auto* label = new FittedLabel(parent);
    makeWhite(label, pixelSize, bold);
    return label;
}

} // namespace calling_ui

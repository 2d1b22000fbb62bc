#include "calling/ui/FittedLabel.h"

#include "calling/ui/WhiteLabel.h"

#include <QFontMetrics>

namespace calling_ui {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

bool breaksWords(QChar c) { return c.isSpace(); }

} // namespace

FittedLabel::FittedLabel(QWidget* parent)
    : widgets::ElidedLabel(parent)
{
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

QString FittedLabel::cut(const QString& text, const QFontMetrics& metrics, int width) const
{
    return fitted(text, metrics, width);
}

void FittedLabel::tellWhole(bool) { setAccessibleDescription(fullText()); }

FittedLabel* whiteFittedLabel(QWidget* parent, int pixelSize, bool bold)
{
    auto* label = new FittedLabel(parent);
    makeWhite(label, pixelSize, bold);
    return label;
}

} // namespace calling_ui

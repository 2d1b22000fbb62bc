/*
 * Both helpers keep outside text literal: the label has its format fixed before the text goes in,
 * and the tip is escaped only when Qt would take it for markup.
 */
#include "widgets/PlainLabel.h"

#include <QLabel>
#include <QTextDocument>

namespace widgets {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace widgets

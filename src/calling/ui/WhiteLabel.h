#pragma once
// The white text on a clear ground that the call screens write on their dark pictures. What they
// write comes from outside as often as not (a peer's name, a server's rate or status text), so it
// is shown as written, never read as markup.
#include <QLabel>

namespace calling_ui {

inline void makeWhite(QLabel* label, int pixelSize, bool bold = false)
{
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
}

inline QLabel* whiteLabel(QWidget* parent, int pixelSize, bool bold = false)
{
    auto* label = new QLabel(parent);
    makeWhite(label, pixelSize, bold);
    return label;
}

} // namespace calling_ui

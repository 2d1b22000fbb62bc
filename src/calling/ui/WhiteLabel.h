#pragma once
// The white text on a clear ground that the call screens write on their dark pictures.
#include <QLabel>

namespace calling_ui {

inline void makeWhite(QLabel* label, int pixelSize, bool bold = false)
{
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

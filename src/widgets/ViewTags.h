#pragma once
// The integer tag that screens give their views (toolbar buttons, strip seams, alert stripes),
// and the background and text colours as the widgets set them.
#include <QBrush>

class QWidget;

namespace widgets {

void setTag(QWidget* view, qint64 tag);
// 0 for a view without a tag.
qint64 tagOf(const QWidget* view);
// The view itself or the first descendant carrying the tag.
QWidget* viewWithTag(QWidget* root, qint64 tag);
// Direct children that are widgets, in stacking order (bottom first).
QList<QWidget*> directSubviews(const QWidget* view);

// A brush with Qt::NoBrush is the absent colour: it leaves the background as it is.
void setBackground(QWidget* view, const QBrush& brush);
QBrush background(const QWidget* view);
void setTextColor(QWidget* view, const QBrush& brush);
QBrush textColor(const QWidget* view);

inline QColor rgb255(int r, int g, int b, double alpha = 1.0)
{
    return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, float(alpha));
}

} // namespace widgets

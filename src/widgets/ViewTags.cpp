/*
 * Stores tags and backgrounds as dynamic properties on the widgets themselves, so they need no
 * table and vanish with the widget. Colours also go into the widget's palette, which is what gets
 * painted. Tag lookup walks the widget tree through directSubviews().
 */
#include "widgets/ViewTags.h"

#include <QPalette>
#include <QWidget>

namespace widgets {

namespace {
const char* const TagProperty = "shellTag";
const char* const BackgroundProperty = "shellBackground";
} // namespace

void setTag(QWidget* view, qint64 tag) { view->setProperty(TagProperty, tag); }

qint64 tagOf(const QWidget* view) { return view ? view->property(TagProperty).toLongLong() : 0; }

QWidget* viewWithTag(QWidget* root, qint64 tag)
{
    if (!root)
        return nullptr;
    // The search is depth-first, parent before children. An untagged view reads as 0, so looking
    // for 0 stops at the first untagged view.
    if (tagOf(root) == tag)
        return root;
    for (QWidget* child : directSubviews(root))
        if (QWidget* found = viewWithTag(child, tag))
            return found;
    return nullptr;
}

QList<QWidget*> directSubviews(const QWidget* view)
{
    QList<QWidget*> result;
    for (QObject* child : view->children())
        if (child->isWidgetType())
            result << static_cast<QWidget*>(child);
    return result;
}

void setBackground(QWidget* view, const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush)
        return;
    QPalette palette = view->palette();
    palette.setBrush(QPalette::Window, brush);
    view->setPalette(palette);
    // A fully transparent solid colour turns filling off; gradient and texture brushes keep it on.
    view->setAutoFillBackground(brush.style() != Qt::SolidPattern || brush.color().alpha() > 0);
    // Kept apart from the palette so background() returns only what was set here, not an inherited
    // brush.
    view->setProperty(BackgroundProperty, QVariant::fromValue(brush));
}

QBrush background(const QWidget* view)
{
    const QVariant stored = view->property(BackgroundProperty);
    return stored.isValid() ? stored.value<QBrush>() : QBrush();
}

void setTextColor(QWidget* view, const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush)
        return;
    QPalette palette = view->palette();
    // Labels, text fields and buttons take their text colour from different palette roles, so all
    // three are set.
    palette.setBrush(QPalette::WindowText, brush);
    palette.setBrush(QPalette::Text, brush);
    palette.setBrush(QPalette::ButtonText, brush);
    view->setPalette(palette);
}

QBrush textColor(const QWidget* view) { return view->palette().brush(QPalette::WindowText); }

} // namespace widgets

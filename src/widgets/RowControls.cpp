#include "widgets/RowControls.h"

#include "widgets/WrappedAccessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QWidget>

namespace widgets {

namespace {

constexpr char ReadsRowControls[] = "accessibleRowControls";

// Set while Qt's own interface of a marked view is asked for, so that ours steps aside.
thread_local bool makingInner = false;

// What a user acts on: buttons and fields, each read whole (a combo box's own field is its own).
bool actedOn(const QWidget* widget)
{
    return (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget)
            || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget)
            || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
            || qobject_cast<const QSlider*>(widget));
}

// The controls over the view that a user sees: inside rows shown or in a strip of the view's own;
// the view's scroll bars are Qt's to offer. A row scrolled away keeps its widgets shown, only cut
// off by the viewport's edge.
QList<QWidget*> shownControls(const QAbstractItemView* view)
{
    QList<QWidget*> shown;
    const QWidget* viewport = view->viewport();
    for (QWidget* control : view->findChildren<QWidget*>()) {
        if (!actedOn(control) || !control->isVisibleTo(view) || control->window() != view->window())
            continue;
        const QRect area = viewport->isAncestorOf(control) ? viewport->geometry() : view->rect();
        if (!QRect(control->mapTo(view, QPoint(0, 0)), control->size()).intersects(area))
            continue;
        bool inside = false;
        for (QWidget* up = control->parentWidget(); up && up != view; up = up->parentWidget())
            inside = inside || actedOn(up) || qobject_cast<QScrollBar*>(up)
                || up->objectName().endsWith(QLatin1String("container")); // Qt's scroll bar frames
        if (!inside)
            shown << control;
    }
    return shown;
}

// Qt's list interface for everything it answers, with the shown controls as further children.
class ListWithRowControls : public WrappedAccessible {
public:
    using WrappedAccessible::WrappedAccessible;

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The control drawn on top there (the strip over the rows), as a pointer would press it.
        const QList<QWidget*> shown = controls();
        QWidget* view = widget();
        for (QWidget* up = view ? view->childAt(view->mapFromGlobal(QPoint(x, y))) : nullptr; up && up != view;
             up = up->parentWidget())
            if (shown.contains(up))
                return QAccessible::queryAccessibleInterface(up);
        return inner()->childAt(x, y);
    }
    QAccessibleInterface* child(int index) const override
    {
        const int items = inner()->childCount();
        if (index < items)
            return inner()->child(index);
        const QList<QWidget*> shown = controls();
        return index - items < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - items]) : nullptr;
    }
    int childCount() const override { return inner()->childCount() + int(controls().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Qt's list warns about any child that is not one of its cells.
        if (auto* control = child ? qobject_cast<QWidget*>(child->object()) : nullptr; control && control != widget()) {
            const qsizetype at = controls().indexOf(control);
            if (at >= 0)
                return inner()->childCount() + int(at);
        }
        return inner()->indexOfChild(child);
    }

private:
    QList<QWidget*> controls() const
    {
        auto* view = qobject_cast<const QAbstractItemView*>(widget());
        return view ? shownControls(view) : QList<QWidget*>();
    }
};

QAccessibleInterface* listsWithRowControls(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (makingInner || !view || !view->property(ReadsRowControls).toBool())
        return nullptr;
    QAccessibleInterface* inner = WrappedAccessible::qtReading(view, makingInner);
    return inner ? new ListWithRowControls(view, inner) : nullptr;
}

} // namespace

void readControlsInRows(QAbstractItemView* view)
{
    static const bool installed = [] {
        WrappedAccessible::installFactory(listsWithRowControls);
        return true;
    }();
    (void)installed;
    if (!view || view->property(ReadsRowControls).toBool())
        return;
    view->setProperty(ReadsRowControls, true);
    // An interface made before (while the view was built) is Qt's plain list: it goes, and the
    // next asker gets ours.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
        made && !dynamic_cast<ListWithRowControls*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace widgets

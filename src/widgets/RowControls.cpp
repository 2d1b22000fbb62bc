#include "widgets/RowControls.h"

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
class ListWithRowControls : public QAccessibleInterface {
public:
    ListWithRowControls(QAbstractItemView* view, QAccessibleInterface* inner)
        : view_(view)
        , inner_(inner)
        , innerId_(QAccessible::uniqueId(inner))
    {
    }
    ~ListWithRowControls() override { QAccessible::deleteAccessibleInterface(innerId_); }

    bool isValid() const override { return view_ && inner_->isValid(); }
    QObject* object() const override { return view_; }
    QWindow* window() const override { return inner_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The control drawn on top there (the strip over the rows), as a pointer would press it.
        const QList<QWidget*> shown = controls();
        for (QWidget* up = view_ ? view_->childAt(view_->mapFromGlobal(QPoint(x, y))) : nullptr; up && up != view_;
             up = up->parentWidget())
            if (shown.contains(up))
                return QAccessible::queryAccessibleInterface(up);
        return inner_->childAt(x, y);
    }
    QAccessibleInterface* parent() const override { return inner_->parent(); }
    QAccessibleInterface* child(int index) const override
    {
        const int items = inner_->childCount();
        if (index < items)
            return inner_->child(index);
        const QList<QWidget*> shown = controls();
        return index - items < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - items]) : nullptr;
    }
    int childCount() const override { return inner_->childCount() + int(controls().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Qt's list warns about any child that is not one of its cells.
        if (auto* control = child ? qobject_cast<QWidget*>(child->object()) : nullptr; control && control != view_) {
            const qsizetype at = controls().indexOf(control);
            if (at >= 0)
                return inner_->childCount() + int(at);
        }
        return inner_->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return inner_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
    QRect rect() const override { return inner_->rect(); }
    QAccessible::Role role() const override { return inner_->role(); }
    QAccessible::State state() const override { return inner_->state(); }
    QColor foregroundColor() const override { return inner_->foregroundColor(); }
    QColor backgroundColor() const override { return inner_->backgroundColor(); }
    // The table, selection and cell queries are the list's own.
    void* interface_cast(QAccessible::InterfaceType type) override { return inner_->interface_cast(type); }

private:
    QList<QWidget*> controls() const { return view_ ? shownControls(view_) : QList<QWidget*>(); }

    QPointer<QAbstractItemView> view_;
    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
};

QAccessibleInterface* listsWithRowControls(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (makingInner || !view || !view->property(ReadsRowControls).toBool())
        return nullptr;
    makingInner = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(view);
    makingInner = false;
    return inner ? new ListWithRowControls(view, inner) : nullptr;
}

} // namespace

void readControlsInRows(QAbstractItemView* view)
{
    static const bool installed = [] {
        QAccessible::installFactory(listsWithRowControls);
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

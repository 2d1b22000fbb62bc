#pragma once
// Qt's own accessible interface of a widget with a few answers of ours on top: the interface
// factories of the kit (controls inside list rows, controls slid out of sight) make Qt's reading
// first, keep it, and pass every question they do not answer themselves to it.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>

namespace widgets {

class WrappedAccessible : public QAccessibleInterface {
public:
    // Qt's interface of the widget as its own factories make it, for a factory of ours that
    // steps aside (returns null) while `making` is set; null when Qt has none.
    static QAccessibleInterface* qtReading(QWidget* widget, bool& making);
    // The kit's factories are installed here. Qt asks the one installed last first, so the
    // outermost one (whose reading wraps every control's, whatever made it) is put back last
    // after each other one.
    static void installFactory(QAccessible::InterfaceFactory factory);
    static void installOutermostFactory(QAccessible::InterfaceFactory factory);

    WrappedAccessible(QWidget* widget, QAccessibleInterface* inner);
    ~WrappedAccessible() override;

    bool isValid() const override { return widget_ && inner_->isValid(); }
    QObject* object() const override { return widget_; }
    QWindow* window() const override { return inner_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return inner_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return inner_->parent(); }
    QAccessibleInterface* child(int index) const override { return inner_->child(index); }
    int childCount() const override { return inner_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return inner_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
    QRect rect() const override { return inner_->rect(); }
    QAccessible::Role role() const override { return inner_->role(); }
    QAccessible::State state() const override { return inner_->state(); }
    QColor foregroundColor() const override { return inner_->foregroundColor(); }
    QColor backgroundColor() const override { return inner_->backgroundColor(); }
    // The action, text, table and value interfaces stay Qt's.
    void* interface_cast(QAccessible::InterfaceType type) override { return inner_->interface_cast(type); }

protected:
    QWidget* widget() const { return widget_; }
    QAccessibleInterface* inner() const { return inner_; }

private:
    QPointer<QWidget> widget_;
    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
};

} // namespace widgets

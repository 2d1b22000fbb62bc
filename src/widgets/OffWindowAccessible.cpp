#include "widgets/OffWindowAccessible.h"

#include "widgets/WrappedAccessible.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>

namespace widgets {

namespace {

constexpr char ReportsOffWindow[] = "accessibleOffWindowHidden";
constexpr char CoveredForReaders[] = "accessibleCoveredByLayer";

// Set while Qt's own interface of a control is asked for, so that ours steps aside.
thread_local bool makingInner = false;

bool underMarkedRoot(const QWidget* widget)
{
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (up->property(ReportsOffWindow).toBool())
            return true;
    return false;
}

bool coveredByLayer(const QWidget* widget)
{
    for (const QWidget* up = widget; up && !up->isWindow(); up = up->parentWidget())
        if (up->property(CoveredForReaders).toBool())
            return true;
    return false;
}

bool outOfSight(const QWidget* widget) { return cutOffByHolders(widget) || coveredByLayer(widget); }

// Qt's interface of the control for everything, but its state while it is cut off.
class OffWindowAware : public WrappedAccessible {
public:
    using WrappedAccessible::WrappedAccessible;

    QAccessible::State state() const override
    {
        QAccessible::State state = inner()->state();
        if (widget() && outOfSight(widget())) {
            state.invisible = true;
            state.offscreen = true;
            state.focusable = false;
        }
        return state;
    }
};

QAccessibleInterface* offWindowAware(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (makingInner || !widget || widget->isWindow() || !underMarkedRoot(widget))
        return nullptr;
    QAccessibleInterface* inner = WrappedAccessible::qtReading(widget, makingInner);
    return inner ? new OffWindowAware(widget, inner) : nullptr;
}

// Tab and Backtab pass over a control cut off by its holders: the keys would go where nothing is
// seen (a bar still waiting below the window's edge).
class CutOffFocusSkipper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* widget = qobject_cast<QWidget*>(object);
        if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || !widget || widget->isWindow()
            || !underMarkedRoot(widget) || !outOfSight(widget))
            return false;
        if (QWidget* next = nextSeen(widget, reason == Qt::TabFocusReason))
            QMetaObject::invokeMethod(
                next,
                [next = QPointer<QWidget>(next), reason] {
                    if (next)
                        next->setFocus(reason);
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    static QWidget* nextSeen(QWidget* from, bool forward)
    {
        QWidget* at = from;
        for (int guard = 0; guard < 1000; ++guard) {
            at = forward ? at->nextInFocusChain() : at->previousInFocusChain();
            if (!at || at == from)
                return nullptr;
            if (at->window() == from->window() && at->isVisible() && at->isEnabled()
                && (at->focusPolicy() & Qt::TabFocus) && !at->focusProxy() && !outOfSight(at))
                return at;
        }
        return nullptr;
    }
};

} // namespace

bool cutOffByHolders(const QWidget* widget)
{
    // The part of the widget left inside each holder in turn, in the holder's coordinates.
    QRect seen = widget->rect();
    for (const QWidget* at = widget; at->parentWidget() && !at->isWindow(); at = at->parentWidget()) {
        seen = seen.translated(at->pos()).intersected(at->parentWidget()->rect());
        if (seen.isEmpty())
            return true;
    }
    return false;
}

void coverForReaders(QWidget* widget, bool covered)
{
    if (widget)
        widget->setProperty(CoveredForReaders, covered ? QVariant(true) : QVariant());
}

void reportOffWindowAsHidden(QWidget* root)
{
    static const bool installed = [] {
        QAccessible::installFactory(offWindowAware);
        if (qApp)
            qApp->installEventFilter(new CutOffFocusSkipper(qApp));
        return true;
    }();
    (void)installed;
    if (root)
        root->setProperty(ReportsOffWindow, true);
}

} // namespace widgets

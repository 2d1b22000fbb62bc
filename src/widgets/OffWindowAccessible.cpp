#include "widgets/OffWindowAccessible.h"

#include "widgets/WrappedAccessible.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>

namespace widgets {

namespace {

constexpr char ReportsOffWindow[] = "accessibleOffWindowHidden";
constexpr char ReportsCovered[] = "accessibleCoveredHidden";
constexpr char CoversSiblings[] = "accessibleCoversSiblings";

// The hooks here hear of every object, the Qt Quick items of a web view too, whose types Qt's
// libraries keep to themselves: the sanitizer's type check cannot read those, though asking any
// QObject whether it is a widget is sound.
__attribute__((no_sanitize("vptr"))) QWidget* widgetOrNull(QObject* object)
{
    return object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

// Set while Qt's own interface of a control is asked for, so that ours steps aside.
thread_local bool makingInner = false;

bool underRootMarked(const QWidget* widget, const char* mark)
{
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (up->property(mark).toBool())
            return true;
    return false;
}

bool underMarkedRoot(const QWidget* widget)
{
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (up->property(ReportsOffWindow).toBool() || up->property(ReportsCovered).toBool())
            return true;
    return false;
}

// Asked at every reading rather than remembered, so that the cover ends however the covering
// widget goes: hidden, deleted, taken out of its parent or raised under another.
bool coversParent(const QWidget* widget)
{
    return widget && !widget->isWindow() && widget->property(CoversSiblings).toBool() && widget->isVisible()
        && widget->geometry().contains(widget->parentWidget()->rect());
}

bool outOfSight(const QWidget* widget)
{
    return (underRootMarked(widget, ReportsOffWindow) && cutOffByHolders(widget)) || coveredBySibling(widget);
}

// What a screen reader and Tab are told is not there: out of sight under a marked root.
bool hiddenFromReaders(const QWidget* widget) { return underMarkedRoot(widget) && outOfSight(widget); }

// Qt's interface of the control for everything, but its state while it is cut off.
class OffWindowAware : public WrappedAccessible {
public:
    using WrappedAccessible::WrappedAccessible;

    QAccessible::State state() const override
    {
        QAccessible::State state = inner()->state();
        if (widget() && hiddenFromReaders(widget())) {
            state.invisible = true;
            state.offscreen = true;
            state.focusable = false;
        }
        return state;
    }
};

QAccessibleInterface* offWindowAware(const QString&, QObject* object)
{
    QWidget* widget = widgetOrNull(object);
    // Every control made once a root was marked is ours, marked or not yet: one made apart and
    // put under a marked root later (a page, a screen) is read right there; the marks are asked
    // at each reading.
    if (makingInner || !widget || widget->isWindow())
        return nullptr;
    QAccessibleInterface* inner = WrappedAccessible::qtReading(widget, makingInner);
    return inner ? new OffWindowAware(widget, inner) : nullptr;
}

// Tab and Backtab pass over a control cut off by its holders or covered: the keys would go where
// nothing is seen (a bar still waiting below the window's edge, a page under the call screen).
class CutOffFocusSkipper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* widget = widgetOrNull(object);
        if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || !widget || widget->isWindow()
            || !hiddenFromReaders(widget))
            return false;
        // (only while the focus is still where Tab put it: a screen that closed meanwhile may have
        // given it back to the control it was opened from)
        if (QWidget* next = nextSeen(widget, reason == Qt::TabFocusReason))
            QMetaObject::invokeMethod(
                next,
                [next = QPointer<QWidget>(next), from = QPointer<QWidget>(widget), reason] {
                    if (next && from && QApplication::focusWidget() == from)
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

bool coveredBySibling(const QWidget* widget)
{
    for (const QWidget* up = widget; up && !up->isWindow(); up = up->parentWidget()) {
        // A parent's children are in their stacking order: the later ones lie above.
        const QObjectList& siblings = up->parentWidget()->children();
        for (qsizetype at = siblings.indexOf(up) + 1; at < siblings.size(); ++at)
            if (coversParent(qobject_cast<const QWidget*>(siblings.at(at))))
                return true;
    }
    return false;
}

void setCoversSiblings(QWidget* widget, bool covers)
{
    if (widget)
        widget->setProperty(CoversSiblings, covers ? QVariant(true) : QVariant());
}

namespace {

void markRoot(QWidget* root, const char* mark)
{
    static const bool installed = [] {
        WrappedAccessible::installOutermostFactory(offWindowAware);
        if (qApp)
            qApp->installEventFilter(new CutOffFocusSkipper(qApp));
        return true;
    }();
    (void)installed;
    if (root)
        root->setProperty(mark, true);
}

} // namespace

void reportOffWindowAsHidden(QWidget* root) { markRoot(root, ReportsOffWindow); }

void reportCoveredAsHidden(QWidget* root) { markRoot(root, ReportsCovered); }

} // namespace widgets

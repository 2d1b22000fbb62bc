/*
 * Gives custom controls keyboard operation, visible focus and names for screen readers. Most of it
 * works through event filters: the functions at the end attach them to a control, and the filters
 * turn keys into clicks or row choices, or keep a focus mark fitted to its control. The focus ring
 * is one shared widget moved by the application's focus signal, while an outline belongs to a
 * single control. Separately, views lying outside a window can be hidden and later shown again,
 * with their original layout setting kept in a property meanwhile.
 */
#include "widgets/KeyboardAccess.h"

#include "widgets/PlainLabel.h"
#include "widgets/WrappedAccessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

namespace widgets {

namespace {

// Set by clickOnAccessibleToggle and read by the factory below, which wraps only buttons carrying
// it.
constexpr char ClicksOnToggle[] = "accessibleToggleClicks";

// Read as a check box with its checked state; every action a reader offers for it clicks it.
class ClickingToggle : public QAccessibleWidget {
public:
    explicit ClickingToggle(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        const QString text = QAccessibleWidget::text(kind);
        // An explicit accessible name wins; the button's own text fills in when there is none.
        return kind == QAccessible::Name && text.isEmpty() ? button()->text() : text;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        // Both actions go through click(), so the button's clicked handlers run just as for a tap.
        if ((action == toggleAction() || action == pressAction()) && button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* clickingToggles(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button && button->property(ClicksOnToggle).toBool() ? new ClickingToggle(button) : nullptr;
}

// Outside a dialog Qt's buttons ignore Enter; one filter for all of ours.
class EnterPresses : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // False leaves the key to the button's normal handling; true, further down, ends its
        // delivery here.
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        // A held key clicks once: its repeats are swallowed without a click.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

EnterPresses& enterPresses()
{
    // One instance serves every button, which lets makeKeyboardReachable remove and add the same
    // filter.
    static EnterPresses filter;
    return filter;
}

// Item views only activate on Enter, and not on every platform; rows are chosen the same everywhere.
class RowChooser : public QObject {
public:
    RowChooser(QAbstractItemView* view, std::function<void(int)> choose)
        : QObject(view)
        , choose_(std::move(choose))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space)
            return false;
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        // With no current row there is nothing to choose, and the key continues to the view.
        if (!view || !view->currentIndex().isValid())
            return false;
        if (!key->isAutoRepeat())
            choose_(view->currentIndex().row());
        return true;
    }

private:
    std::function<void(int)> choose_;
};

// Drawn as a child on top, so it stays visible over the control's own parts.
class FocusOutline : public QWidget {
public:
    explicit FocusOutline(QWidget* control)
        : QWidget(control)
    {
        setObjectName(QStringLiteral("focusOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        // The outline watches its own parent. It never consumes an event, so the control behaves
        // as before.
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* control = parentWidget();
        if (watched != control)
            return false;
        if (event->type() == QEvent::FocusIn) {
            setGeometry(control->rect());
            raise();
            show();
        } else if (event->type() == QEvent::FocusOut) {
            hide();
        } else if (event->type() == QEvent::Resize) {
            setGeometry(control->rect());
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Inset by half the pen's width, so the line is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

// The program's one focus ring. It lives on the focused control (a child drawn on top, so the
// control's own parts cannot cover it) and moves with the focus.
class FocusRing : public QWidget {
public:
    static constexpr int Width = 3;

    FocusRing()
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void follow(QWidget* focused)
    {
        // The earlier control may already be gone, in which case the guarded pointer is null and
        // there is no filter to remove.
        if (control_)
            control_->removeEventFilter(this);
        control_ = focused;
        // A window itself, or a control too small to hold a ring, keeps none.
        if (!focused || focused->isWindow() || focused->width() < 2 * Width + 2 || focused->height() < 2 * Width + 2) {
            hide();
            setParent(nullptr);
            return;
        }
        setParent(focused);
        focused->installEventFilter(this);
        setGeometry(focused->rect());
        raise();
        // Changing the parent hides a widget, so the ring has to be shown again after each move.
        show();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == control_ && event->type() == QEvent::Resize)
            setGeometry(control_->rect());
        // A child added later is stacked above its siblings and would cover the ring.
        if (watched == control_ && event->type() == QEvent::ChildAdded)
            raise();
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(Width / 2.0, Width / 2.0, -Width / 2.0, -Width / 2.0);
        // Amber outside, near-black inside: one of the two stands out against any ground.
        p.setPen(QPen(QColor(255, 176, 0), Width));
        p.drawRoundedRect(outer, 4, 4);
        p.setPen(QPen(QColor(20, 20, 20), 1));
        // The amber line covers the outer 3 points. The dark one is centred at 3.5 from the edge
        // and 1 wide, so it sits directly inside.
        p.drawRoundedRect(outer.adjusted(Width / 2.0 + 0.5, Width / 2.0 + 0.5, -Width / 2.0 - 0.5, -Width / 2.0 - 0.5),
                          3, 3);
    }

private:
    QPointer<QWidget> control_;
};

QPointer<FocusRing>& theRing()
{
    // The pointer clears itself when the ring is deleted along with the control that is its
    // parent.
    static QPointer<FocusRing> ring;
    return ring;
}

} // namespace

void showFocusRing()
{
    static bool installed = false;
    // Repeated calls connect nothing twice. A call before the application exists leaves the flag
    // unset, so a later one can still install the ring.
    if (installed || !qApp)
        return;
    installed = true;
    // A ring whose control went took it along; the next focus change makes a new one.
    const auto follow = [](QWidget* now) {
        if (!theRing())
            theRing() = new FocusRing;
        theRing()->follow(now);
    };
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [follow](QWidget*, QWidget* now) { follow(now); });
    QObject::connect(qApp, &QObject::destroyed, [] {
        delete theRing().data();
        installed = false;
    });
    // A control that already has the focus gets its ring now instead of at the next change.
    follow(QApplication::focusWidget());
}

namespace {
constexpr char HiddenOffWindow[] = "hiddenOffWindow";

void hideOutside(QWidget* widget, QWidget* window, QList<QPointer<QWidget>>& hidden)
{
    if (!widget->isVisible() || widget->isWindow())
        return;
    const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // A widget that overlaps the window even partly stays, and its children are tested one by one.
    // In a window 400 wide, a widget at x 400 is hidden and one at x 390 is not.
    if (!place.intersects(window->rect())) {
        QSizePolicy policy = widget->sizePolicy();
        // The original setting is saved before it is overwritten. Retaining the size keeps the
        // widget's place in its layout, so hiding it does not shift its neighbours.
        widget->setProperty(HiddenOffWindow, policy.retainSizeWhenHidden());
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        widget->hide();
        hidden << widget;
        // The children disappear with their parent and need no entry of their own in the list.
        return;
    }
    for (QObject* child : widget->children())
        if (auto* view = qobject_cast<QWidget*>(child))
            hideOutside(view, window, hidden);
}
} // namespace

QList<QPointer<QWidget>> hideOffWindow(QWidget* root, QWidget* window)
{
    QList<QPointer<QWidget>> hidden;
    // mapTo needs the window to be the widget itself or one of its ancestors, so an unrelated pair
    // hides nothing.
    if (root && window && (root == window || window->isAncestorOf(root)))
        hideOutside(root, window, hidden);
    return hidden;
}

void showAgain(const QList<QPointer<QWidget>>& hidden)
{
    for (const QPointer<QWidget>& widget : hidden) {
        // A widget deleted while hidden leaves a null pointer in the list.
        if (!widget)
            continue;
        widget->show();
        // The policy is restored after showing, so the layout never sees a hidden widget that
        // gives up its space. The empty value then removes the property.
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(widget->property(HiddenOffWindow).toBool());
        widget->setSizePolicy(policy);
        widget->setProperty(HiddenOffWindow, QVariant());
    }
}

QWidget* focusRing()
{
    FocusRing* ring = theRing();
    return ring && ring->isVisible() ? ring : nullptr;
}

void makeKeyboardReachable(QAbstractButton* button)
{
    if (!button)
        return;
    button->setFocusPolicy(Qt::StrongFocus);
    // However often this is called, the button carries the filter once and one Enter gives one
    // click.
    button->removeEventFilter(&enterPresses());
    button->installEventFilter(&enterPresses());
}

void nameControl(QWidget* control, const QString& name)
{
    if (!control)
        return;
    control->setAccessibleName(name);
    const auto* button = qobject_cast<QAbstractButton*>(control);
    // A button without visible text, such as an icon, also shows its name to mouse users as a
    // tooltip.
    if (button && button->text().trimmed().isEmpty())
        control->setToolTip(plainToolTip(name));
}

void showNamedLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    // A name set earlier can be read in place of the label's text, so the changing text is offered
    // as the description too.
    label->setAccessibleDescription(text);
}

void makeAccessibleButton(QAbstractButton* button, const QString& name)
{
    makeKeyboardReachable(button);
    nameControl(button, name);
}

void closeOnEscape(QWidget* widget, std::function<void()> close)
{
    if (!widget || !close)
        return;
    // Set up again, the widget keeps one way out, not two that both run.
    delete widget->findChild<QShortcut*>(QStringLiteral("escapeCloses"), Qt::FindDirectChildrenOnly);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), widget);
    shortcut->setObjectName(QStringLiteral("escapeCloses"));
    // Escape works while the focus is on the widget or inside it, and not from elsewhere in the
    // window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, std::move(close));
}

bool takeEscapeFirst(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    // Accepting the override makes Qt deliver Escape as an ordinary key press instead of firing a
    // shortcut such as the one from closeOnEscape. One press can therefore return true twice, once
    // for each event.
    key->accept();
    return true;
}

void chooseRowsFromKeyboard(QAbstractItemView* view, std::function<void(int row)> choose)
{
    if (!view || !choose)
        return;
    view->setFocusPolicy(Qt::StrongFocus);
    // Filters installed later run first, so after a second call the newer callback takes the key
    // and the older one is not reached.
    view->installEventFilter(new RowChooser(view, std::move(choose)));
}

void outlineOnFocus(QWidget* control)
{
    // Looking at direct children only keeps a nested control's outline from being taken for this
    // one's.
    if (!control || control->findChild<QWidget*>(QStringLiteral("focusOutline"), Qt::FindDirectChildrenOnly))
        return;
    new FocusOutline(control);
}

void clickOnAccessibleToggle(QAbstractButton* button)
{
    // The factory is installed on the first call only; each button is then marked separately and
    // must not be null.
    static const bool installed = [] {
        WrappedAccessible::installFactory(clickingToggles);
        return true;
    }();
    (void)installed;
    button->setProperty(ClicksOnToggle, true);
}

} // namespace widgets

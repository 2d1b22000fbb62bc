#include "widgets/KeyboardAccess.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

namespace widgets {

namespace {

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
        return kind == QAccessible::Name && text.isEmpty() ? button()->text() : text;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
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
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

EnterPresses& enterPresses()
{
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
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

} // namespace

void makeKeyboardReachable(QAbstractButton* button)
{
    if (!button)
        return;
    button->setFocusPolicy(Qt::StrongFocus);
    button->removeEventFilter(&enterPresses());
    button->installEventFilter(&enterPresses());
}

void nameControl(QWidget* control, const QString& name)
{
    if (!control)
        return;
    control->setAccessibleName(name);
    const auto* button = qobject_cast<QAbstractButton*>(control);
    if (button && button->text().trimmed().isEmpty())
        control->setToolTip(name);
}

void showNamedLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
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
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, std::move(close));
}

void chooseRowsFromKeyboard(QAbstractItemView* view, std::function<void(int row)> choose)
{
    if (!view || !choose)
        return;
    view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(new RowChooser(view, std::move(choose)));
}

void outlineOnFocus(QWidget* control)
{
    if (!control || control->findChild<QWidget*>(QStringLiteral("focusOutline"), Qt::FindDirectChildrenOnly))
        return;
    new FocusOutline(control);
}

void clickOnAccessibleToggle(QAbstractButton* button)
{
    static const bool installed = [] {
        QAccessible::installFactory(clickingToggles);
        return true;
    }();
    (void)installed;
    button->setProperty(ClicksOnToggle, true);
}

} // namespace widgets

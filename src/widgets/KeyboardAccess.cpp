#include "widgets/KeyboardAccess.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

namespace widgets {

namespace {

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

} // namespace widgets

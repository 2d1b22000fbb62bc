#include "contacts/ui/ContactsNavigation.h"

#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include "core/Askable.h"
#include "widgets/Keys.h"

#include <QApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

namespace contacts_ui {

namespace {
constexpr int kBackHeight = 30;
}

ContactsNavigation::ContactsNavigation(QWidget* parent)
    : QWidget(parent)
{
}

void ContactsNavigation::pushViewController(QWidget* screen)
{
    if (!screen)
        return;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("contactsPushedPage"));
    page->setAutoFillBackground(true);
    page->setGeometry(rect());
    // The window's top bar has a Back of its own: a second one would only say the same.
    const bool barBack = core::Askable::keyRegistered(widgets::kDorvoViewsTopBar);
    if (!barBack) {
        auto* back = new QPushButton(widgets::localized("Back"), page);
        back->setObjectName(QStringLiteral("contactsBackButton"));
        back->setGeometry(0, 0, 80, kBackHeight);
        connect(back, &QPushButton::clicked, this, [this, page] {
            if (topViewController() && topViewController()->parentWidget() == page)
                popViewController();
        });
    }
    const int top = barBack ? 0 : kBackHeight;
    screen->setParent(page);
    screen->setGeometry(0, top, page->width(), qMax(0, page->height() - top));
    screen->show();
    pushed.append(page);
    focusBefore.append(QApplication::focusWidget());
    // What the page covers is not shown: a screen reader must not find the list under it.
    if (depth() == 1)
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != page && !child->isHidden()) {
                covered.append(child);
                child->hide();
            }
    // Esc leaves a pushed screen as Back does, unless the screen has its own way out on Esc (the
    // editor's Cancel); the screen takes the keys at once.
    if (!screen->findChild<QShortcut*>(QStringLiteral("escapeCloses")))
        widgets::closeOnEscape(page, [this, page] {
            if (topViewController() && topViewController()->parentWidget() == page)
                popViewController();
        });
    page->setFocusPolicy(Qt::StrongFocus);
    page->show();
    page->raise();
    page->setFocus(Qt::OtherFocusReason);
}

void ContactsNavigation::popViewController()
{
    bool hadFocus = false;
    QPointer<QWidget> focused;
    while (!pushed.isEmpty()) {
        QPointer<QWidget> page = pushed.takeLast();
        focused = focusBefore.isEmpty() ? nullptr : focusBefore.takeLast();
        if (!page)
            continue;
        hadFocus = page->isAncestorOf(QApplication::focusWidget()) || page->hasFocus();
        page->hide();
        page->deleteLater();
        break;
    }
    if (depth() == 0) {
        for (const QPointer<QWidget>& child : std::as_const(covered))
            if (child)
                child->show();
        covered.clear();
        if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar))
            bar->setMode(0);
    }
    // The keys go back where they were before the screen came (the row that opened it).
    if (hadFocus)
        (focused && isAncestorOf(focused) && focused->isVisible() ? focused.data() : this)
            ->setFocus(Qt::OtherFocusReason);
}

bool ContactsNavigation::popPushedScreen()
{
    if (depth() == 0)
        return false;
    popViewController();
    // The keys follow the screen that Back uncovers, so that Esc goes on back from there.
    if (depth() > 0 && pushed.last())
        pushed.last()->setFocus(Qt::OtherFocusReason);
    return true;
}

int ContactsNavigation::depth() const
{
    int n = 0;
    for (const auto& page : pushed)
        n += page ? 1 : 0;
    return n;
}

QWidget* ContactsNavigation::topViewController() const
{
    for (auto it = pushed.crbegin(); it != pushed.crend(); ++it)
        if (*it) {
            const auto children = (*it)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            for (QWidget* child : children)
                if (child->objectName() != QLatin1String("contactsBackButton"))
                    return child;
        }
    return nullptr;
}

ContactsNavigation* ContactsNavigation::of(const QWidget* screen)
{
    for (QWidget* w = screen ? screen->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* navigation = qobject_cast<ContactsNavigation*>(w))
            return navigation;
    return nullptr;
}

void ContactsNavigation::pop(QWidget* screen)
{
    if (ContactsNavigation* navigation = of(screen))
        if (navigation->topViewController() == screen)
            navigation->popViewController();
}

void ContactsNavigation::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const auto& page : pushed)
        if (page) {
            page->setGeometry(rect());
            const int top = page->findChild<QWidget*>(QStringLiteral("contactsBackButton"), Qt::FindDirectChildrenOnly)
                ? kBackHeight
                : 0;
            for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->objectName() != QLatin1String("contactsBackButton"))
                    child->setGeometry(0, top, width(), qMax(0, height() - top));
        }
}

} // namespace contacts_ui

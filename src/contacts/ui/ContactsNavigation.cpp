#include "contacts/ui/ContactsNavigation.h"

#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include "core/Askable.h"

#include <QPushButton>
#include <QResizeEvent>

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
    auto* back = new QPushButton(widgets::localized("Back"), page);
    back->setObjectName(QStringLiteral("contactsBackButton"));
    back->setGeometry(0, 0, 80, kBackHeight);
    connect(back, &QPushButton::clicked, this, [this, page] {
        if (topViewController() && topViewController()->parentWidget() == page)
            popViewController();
    });
    screen->setParent(page);
    screen->setGeometry(0, kBackHeight, page->width(), qMax(0, page->height() - kBackHeight));
    screen->show();
    pushed.append(page);
    page->show();
    page->raise();
}

void ContactsNavigation::popViewController()
{
    while (!pushed.isEmpty()) {
        QPointer<QWidget> page = pushed.takeLast();
        if (!page)
            continue;
        page->hide();
        page->deleteLater();
        break;
    }
    if (depth() == 0)
        if (const auto bar = core::Askable::askFor<widgets::TopBarControl>(QStringLiteral("dorvoViews.topBar")))
            bar->setMode(0);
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
            for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->objectName() != QLatin1String("contactsBackButton"))
                    child->setGeometry(0, kBackHeight, width(), qMax(0, height() - kBackHeight));
        }
}

} // namespace contacts_ui

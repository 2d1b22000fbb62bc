#include "settings/ui/SettingsNavigation.h"

#include "widgets/ViewPresenter.h"

namespace settings_ui {

namespace {
QList<QPointer<QWidget>>& fallback()
{
    static QList<QPointer<QWidget>> stack;
    return stack;
}
} // namespace

void SettingsNavigation::push(QWidget* page, QWidget* from)
{
    if (!page)
        return;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(page);
        return;
    }
    QWidget* host = from ? from->parentWidget() : nullptr;
    if (host) {
        page->setParent(host);
        page->setGeometry(from->geometry());
    } else if (from) {
        page->resize(from->size());
    }
    fallback().append(page);
    page->show();
    page->raise();
}

void SettingsNavigation::pop()
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->dismissFullScreen();
        return;
    }
    while (!fallback().isEmpty()) {
        QPointer<QWidget> page = fallback().takeLast();
        if (!page)
            continue;
        page->hide();
        if (page->testAttribute(Qt::WA_DeleteOnClose))
            page->deleteLater();
        return;
    }
}

QList<QWidget*> SettingsNavigation::fallbackStack()
{
    QList<QWidget*> pages;
    for (const auto& page : fallback())
        if (page)
            pages << page.data();
    return pages;
}

void SettingsNavigation::resetFallback() { fallback().clear(); }

} // namespace settings_ui

/*
 * Hosts one settings screen at a time and stretches its table over the whole view. The factory and
 * setScreenName() both lead to setSettingsScreen(), which lets go of the old screen, takes the new
 * one through its load and appear calls and then adopts its table. Replacement and destruction
 * both go through release(), so a screen gets its disappear call before it is destroyed.
 */
#include "shell/SettingsView.h"

#include "shell/HostedSettingsScreen.h"

#include <QAbstractItemView>

namespace shell {

SettingsView* SettingsView::settingsViewWithFrame(const QRect& frame, const QString& screenName, QWidget* parent)
{
    if (screenName.isEmpty())
        return nullptr;
    auto* view = new SettingsView(parent);
    view->setGeometry(frame);
    view->setScreenName(screenName);
    if (!view->settingsScreen()) {
        delete view;
        return nullptr;
    }
    return view;
}

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

SettingsView::~SettingsView() { release(); }

void SettingsView::release()
{
    if (!screen_)
        return;
    screen_->viewWillDisappear(false);
    // Detached while the screen still exists, so that the table is no longer a child of this view.
    if (tableView_)
        tableView_->setParent(nullptr);
    screen_.reset();
}

QString SettingsView::screenName() const { return screen_ ? screen_->screenName() : QString(); }

void SettingsView::setScreenName(const QString& name)
{
    if (name.isEmpty())
        return;
    setSettingsScreen(HostedSettingsScreen::make(name));
}

void SettingsView::setSettingsScreen(HostedSettingsScreen* screen)
{
    if (!screen || screen == screen_.get())
        return;
    release();
    screen_.reset(screen);
    screen_->viewDidLoad();
    screen_->viewWillAppear(false);
    tableView_ = screen_->tableView();
    if (tableView_) {
        tableView_->setParent(this);
        tableView_->setStyleSheet(QStringLiteral("background: transparent;"));
        fitTable();
        // setParent() hides a widget, so the table has to be shown again.
        tableView_->show();
    }
}

void SettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTable();
}

void SettingsView::fitTable()
{
    if (tableView_)
        tableView_->setGeometry(0, 0, width(), height());
}

void SettingsView::reloadData()
{
    if (screen_)
        screen_->refresh();
}

} // namespace shell

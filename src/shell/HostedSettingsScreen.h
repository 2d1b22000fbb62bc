#pragma once
// What a settings view needs of a generated settings screen (the settings screens build these):
// its name, its table, and the calls around showing it. Screens are made by name through the
// factory the settings screens install.
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractItemView;

namespace shell {

class HostedSettingsScreen {
public:
    virtual ~HostedSettingsScreen() = default;
    virtual QString screenName() const = 0;
    // The screen's table; the screen owns it.
    virtual QAbstractItemView* tableView() = 0;
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void refresh() {}
    // The screen as a page of its own: the same object, so deleting the widget deletes the
    // screen. Null for a screen that only lends its table.
    virtual QWidget* screenWidget() { return nullptr; }

    using Factory = std::function<HostedSettingsScreen*(const QString& name, bool showTitle)>;
    // A new screen for a name (no parent screen), or null when none is installed.
    static HostedSettingsScreen* make(const QString& name, bool showTitle = false);
    static bool hasFactory();
    static void setFactory(Factory factory);
};

} // namespace shell

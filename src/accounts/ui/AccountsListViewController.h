#pragma once
// The list of the user's accounts, one row each ("user@server"), a tap enabling or disabling the
// account. A settings file opens it by its class name once it is registered as a settings class.
#include <QWidget>
#include <memory>

class QListWidget;

namespace accounts {
class MembersManager;
}

namespace accounts_ui {

class AccountsListViewController : public QWidget {
    Q_OBJECT
public:
    static const QString className; // "AccountsListViewController"
    static const QString cellIdentifier; // "CellAccount"
    static constexpr int rowHeight = 44;
    static constexpr int scrollingHeight = 286;
    static constexpr int scrollingFromRows = 7;

    // The manager is the one registered as "accounts.mgr.instance" now.
    explicit AccountsListViewController(QWidget* parent = nullptr);

    // Lets the settings screens create it by name.
    static void registerAsSettingsClass();

    void reloadData();
    void didSelectRow(int row);

    QListWidget* tableView() const { return table; }
    // A short list sits still; a long one scrolls (and bounces).
    bool bounces() const { return bouncing; }
    static bool portraitOnly() { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::weak_ptr<accounts::MembersManager> manager;
    QListWidget* table = nullptr;
    bool bouncing = false;
};

} // namespace accounts_ui

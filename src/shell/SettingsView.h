#pragma once
// A plain view hosting one settings screen of the settings file by name, so that another screen
// can place a generated settings table inside itself.
#include <QPointer>
#include <QWidget>
#include <memory>

#include <QAbstractItemView>

namespace shell {

class HostedSettingsScreen;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Null for a missing or empty name, or when no screen could be made.
    static SettingsView* settingsViewWithFrame(const QRect& frame, const QString& screenName,
                                               QWidget* parent = nullptr);

    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    QString screenName() const;
    void setScreenName(const QString& name);
    // Takes ownership; null or the hosted screen changes nothing.
    void setSettingsScreen(HostedSettingsScreen* screen);
    HostedSettingsScreen* settingsScreen() const { return screen_.get(); }
    QAbstractItemView* tableView() const { return tableView_; }
    void reloadData();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTable();
    void release();

    std::unique_ptr<HostedSettingsScreen> screen_;
    QPointer<QAbstractItemView> tableView_;
};

} // namespace shell

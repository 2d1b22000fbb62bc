#pragma once
// The one screen that shows any screen description of the settings file: a table of the
// visible rows of a screen descriptor, drawn by settings cells. From it the user opens
// sub-screens and choice lists, edits values, runs operations named in the file, opens web
// addresses and reorders rows; leaving "media_settings", "preferences" or "useMultitasking"
// after a change asks the SIP engine to reload.
#include "settings/SettingsChooseSource.h"
#include "settings/ui/CountryPicker.h"
#include "settings/ui/SettingsCellDelegate.h"
#include "widgets/PopupProtocols.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;

namespace settings {
class SettingsScreenInfo;
class SettingsScreenItemInfo;
} // namespace settings

namespace settings_ui {

class SettingsCell;
class TapRecognizer;

class SettingsScreen : public QWidget,
                       public SettingsCellDelegate,
                       public ProxyScreenDelegate,
                       public settings::SettingsChooseSourceDelegate,
                       public CountryCodeControllerDelegate,
                       public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
    // Read by screens that open an account screen and hear how it ended.
    Q_PROPERTY(int accountSaveState READ accountSaveState WRITE setAccountSaveState)
public:
    // Posted (NotificationCenter, {"screen": name}) whenever leaving a changed screen asks the
    // engine to reload, whether or not an engine is there to hear it.
    static const QString EngineReloadNotification;

    enum SaveState { Unchanged = 0, Changed = 1, Accepted = 2, Declined = 3 };

    // The root screen "settings".
    explicit SettingsScreen(QWidget* parent = nullptr);
    SettingsScreen(SettingsScreen* parentScreen, const QString& screenName, bool showTitle, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    std::shared_ptr<settings::SettingsScreenInfo> screenInfo() const { return screenInfo_; }
    void setScreenInfo(std::shared_ptr<settings::SettingsScreenInfo> info);
    int accountSaveState() const { return accountSaveState_; }
    void setAccountSaveState(int state) { accountSaveState_ = state; }
    int settingsHash() const { return settingsHash_; }

    SettingsScreen* parentScreen() const override { return parentScreen_; }
    std::shared_ptr<settings::SettingsScreenItemInfo> choosen() const override { return choosen_.lock(); }
    TapRecognizer* tapRecognizer() const override { return tapRecognizer_; }
    QWidget* view() const override { return const_cast<SettingsScreen*>(this); }
    QListWidget* tableView() const { return tableView_; }

    // The rows as shown now (recomputed by each reload).
    QList<std::shared_ptr<settings::SettingsScreenItemInfo>> orderedVisibleItems() const { return rows_; }
    SettingsCell* cellAt(int row) const;
    int rowHeight(int row) const;
    // No rows can be shown (the account they would show is missing): an explanation instead.
    bool showsEmptyState() const;

    void refresh();

    // SettingsCellDelegate
    void valueChanged(const QVariant& value, const QString& key, bool tableNeedReload) override;
    // ProxyScreenDelegate
    void didSelectScreenProxy(int row) override;
    void didSelectChoose(int row) override;
    void didSelectEdit(int row) override;
    void didSelectRow(int row) override;
    void valueChangedForChoosenItem(const QVariant& value);
    // SettingsChooseSourceDelegate
    void onRefreshStarted(settings::SettingsChooseSource* source) override;
    void onRefreshFinished(settings::SettingsChooseSource* source, const QString& error) override;
    // CountryCodeControllerDelegate
    void countryCodeControllerDismissed(const QString& callingCode, const QString& isoCode,
                                        const QString& description) override;
    // PopupWrappingViewDelegate
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    // Rows of ordered screens: the row at `from` goes to `to`, the rows between shift by one.
    void moveRow(int from, int to);
    bool isEditingOrder() const { return editingOrder_; }

    // Closes this screen (the back button, Esc): off the page stack it was pushed onto.
    void leave();
    // Hands every field's text that has not been reported yet to the settings.
    void commitEdits();

    Q_INVOKABLE void acceptChanges();
    Q_INVOKABLE void declineChanges();
    Q_INVOKABLE void changeOrder();
    Q_INVOKABLE void refreshSource();

    // Opens addresses inside the application (a web view); by default they go outside too.
    static void setInAppUrlOpener(std::function<void(const QUrl&, SettingsScreen*)> opener);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setup(const QString& screenName, bool showTitle);
    void viewWillAppear();
    void viewWillDisappear();
    // The bar's mode, title and right buttons for this screen.
    void setUpTopBar();
    void reloadTable();
    QList<std::shared_ptr<settings::SettingsScreenItemInfo>> visibleRows() const;
    QString cellIdentifierFor(const settings::SettingsScreenItemInfo& item) const;
    int heightFor(const settings::SettingsScreenItemInfo& item) const;
    void runButton(const settings::SettingsScreenItemInfo& item);
    void openLink(const settings::SettingsScreenItemInfo& item);
    void didSelectChooseItem(int row);
    void onRowsMoved(int from, int to);
    bool watchesEngineReload() const;
    int takeFingerprint() const;
    void pushScreen(QWidget* screen);

    std::shared_ptr<settings::SettingsScreenInfo> screenInfo_;
    QPointer<SettingsScreen> parentScreen_;
    int settingsHash_ = 0;
    QListWidget* tableView_ = nullptr;
    QLabel* emptyState_ = nullptr;
    TapRecognizer* tapRecognizer_ = nullptr;
    QList<std::shared_ptr<settings::SettingsScreenItemInfo>> rows_;
    std::weak_ptr<settings::SettingsScreenItemInfo> choosen_;
    int accountSaveState_ = Unchanged;
    bool editingOrder_ = false;
    bool appeared_ = false;
    bool reloading_ = false;
    bool unbuildable_ = false;
    bool showTitle_ = false;
};

} // namespace settings_ui

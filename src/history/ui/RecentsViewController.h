#pragma once
// The page of recent calls ("RecentsViewController"): the call history newest first, consecutive
// calls of the same remote and own address folded into one row with their count, all or missed
// calls, a tap calls the party back, the row's button opens its calls' details, Edit deletes rows
// and Clear the whole history; it gives its tab the missed-calls badge "bk_sipCalls". The rows
// that taps, details and deletions act on are always the rows shown.
#include "core/BadgeInfoProvider.h"
#include "history/Recent2Call.h"
#include "history/ui/RecentsServices.h"
#include "widgets/UIQNDAlertView.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QListWidget;
class QTimer;
class QToolButton;

namespace widgets {
class FixedSegmentedControl;
} // namespace widgets

namespace history_ui {

class RecentsTableViewCell;

// The page answers as its tab's badge provider, so the top bar shows the missed calls on the
// Recents button; the badge manager tracks the page's own provider object, since Qt owns the page.
class RecentsViewController : public QWidget, public core::BadgeInfoProvider {
    Q_OBJECT
    Q_PROPERTY(QObject* phoneSelectNumber READ phoneSelectNumber WRITE setPhoneSelectNumber)
public:
    static constexpr int kMaxCalls = 1000;
    inline static const QString badgeKeyName = QStringLiteral("bk_sipCalls");

    explicit RecentsViewController(QWidget* parent = nullptr);
    explicit RecentsViewController(RecentsServices services, QWidget* parent = nullptr);
    ~RecentsViewController() override;

    // Runs of consecutive calls with the same remote and own address, newest first; with
    // missedOnly only missed calls count.
    static QList<QList<history::Recent2Call>> runsOf(const QList<history::Recent2Call>& calls, bool missedOnly);

    void reloadArraies();
    int countOfRows() const;
    QList<history::Recent2Call> callsInRow(int row) const;
    void removeCallsInRow(int row);
    void removeRecentCallsAtIndex(int row) { removeCallsInRow(row); }
    void clearAll();
    void segmentAction(int index);
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }
    void onEditPressed();
    void onDonePressed();
    // The sheet with "clear_all_action_menu" (button 0) and "cancel_action_menu" (button 1).
    QWidget* showClearAllMenu();
    void actionSheetClickedButtonAtIndex(int index);
    void didSelectRow(int row);
    // Opens the details of the row's calls.
    QWidget* accessoryButtonTappedForRow(int row);
    // A pending reload of the table, folding what arrives within a second.
    void reloadTableView();
    void reloadRows();
    // A history notification (any thread).
    void onNewRecents();
    void onContactsChanged();

    QString badgeKey() const override { return badgeKeyName; }
    qint64 currentBadgeValue() override;
    QObject* phoneSelectNumber() const { return phoneSelectNumber_; }
    void setPhoneSelectNumber(QObject* page) { phoneSelectNumber_ = page; }

    QListWidget* tableView() const { return tableView_; }
    widgets::FixedSegmentedControl* segment() const { return segment_; }
    QToolButton* leftButton() const { return leftButton_; }
    QToolButton* rightButton() const { return rightButton_; }
    RecentsTableViewCell* cellForRow(int row) const;
    bool reloadPending() const;
    // What told the user that a deletion could not be made, while it is shown.
    widgets::UIQNDAlertView* historyAlert() const { return historyAlert_; }
    QList<history::Recent2Call> recentCallsArray() const { return recentCalls_; }

    // Registers "RecentsViewController" in the screen registry.
    static void registerScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupView();
    void rebuildTable();
    void fillCell(RecentsTableViewCell* cell, const QList<history::Recent2Call>& calls) const;
    void setEditBarButtonItems();
    void leftButtonAsEdit();
    void leftButtonAsDone();
    void leftButtonAsNone();
    void rightButtonAsClear();
    void rightButtonAsNone();
    bool missedOnly() const;
    void layoutView();
    std::shared_ptr<history::RecentsManagerDataSource> historyToChange();

    RecentsServices services;
    QList<history::Recent2Call> recentCalls_;
    // What the table shows; replaced by the latest list only when the table is reloaded.
    QList<history::Recent2Call> shownCalls_;
    QListWidget* tableView_ = nullptr;
    QWidget* toolBar_ = nullptr;
    widgets::FixedSegmentedControl* segment_ = nullptr;
    QToolButton* leftButton_ = nullptr;
    QToolButton* rightButton_ = nullptr;
    QTimer* reloadRowsTimer_ = nullptr;
    QPointer<widgets::UIQNDAlertView> historyAlert_;
    QPointer<QWidget> clearSheet_;
    QPointer<QObject> phoneSelectNumber_;
    bool editing_ = false;
    bool innerEditing_ = false;
    bool reloadSkipped_ = false;
    std::shared_ptr<history::RecentsManagerListener> historyListener;
    std::shared_ptr<contacts::ContactV2Observer> contactsObserver;
    std::shared_ptr<core::BadgeInfoProvider> badge;
};

} // namespace history_ui

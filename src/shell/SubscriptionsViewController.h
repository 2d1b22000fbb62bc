#pragma once
// "Watchers": who asked to see the user's presence on the profile screen's account, allowed or
// blocked. A tap flips the decision; in edit mode a watcher can be removed.
#include "core/Value.h"
#include "shell/WatchersSource.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

namespace shell {

class SubscriptionsViewController : public QWidget, public WatchersListener {
    Q_OBJECT
public:
    struct Row {
        QString url;
        core::ObjectRef contact;
        bool allowed = false;
    };

    explicit SubscriptionsViewController(QWidget* parent = nullptr);
    ~SubscriptionsViewController() override;

    void rebuildList();
    void turnOnEditing();
    void turnOffEditing();
    void didSelectRow(int row);
    // Delete in edit mode.
    void commitDeleteRow(int row);

    void onPresenceSubscriptionChange(const QString& url, bool willTrackUs, const QVariant& account) override;

    // Sorted: rows with a contact first, by display name, then the others by address.
    static void sortRows(QList<Row>& rows);
    static QString displayNameOf(const core::ObjectRef& contact);

    QList<Row> subscriptionsForAccount() const { return rows_; }
    QTableWidget* subscriptionsTableView() const { return table_; }
    // The bar's right button: editButton, doneButton or none.
    QPushButton* rightButton() const;
    QPushButton* editButton() const { return editButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    bool isEditing() const { return editing_; }
    static int rowHeight();

private:
    void reloadData();
    void setRightButton(QPushButton* button);

    QList<Row> rows_;
    QTableWidget* table_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QPushButton* rightButton_ = nullptr;
    bool editing_ = false;
    std::shared_ptr<WatchersSource> source_;
};

} // namespace shell

#pragma once
// The shop ("topup"): what the purchase manager can sell, consumables then the others, each
// group by price; a tap buys. While a fetch or restore runs a waiting line shows, and a line
// saying nothing can be bought when there is nothing; the end of a purchase shows as a line too.
#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>

class QListWidget;
class QListWidgetItem;

namespace core {
struct Notification;
}

namespace operator_services {
class AddOnsManager;
class AddOnsProduct;
} // namespace operator_services

namespace widgets {
class GUICustomizer;
}

namespace operator_ui {

class AddOnsCell;

class AddOnsViewController : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString text;
        std::shared_ptr<operator_services::AddOnsProduct> product;
    };

    // Without a manager, the one registered under "addons.manager" (looked up at each use).
    explicit AddOnsViewController(std::shared_ptr<operator_services::AddOnsManager> manager = {},
                                  QWidget* parent = nullptr);
    ~AddOnsViewController() override;

    // The shell's "topup" page makes it under "AddOnsViewController".
    static void registerScreen();

    void viewWillAppear();
    void viewWillDisappear();
    void onRebuildProductNotif(const core::Notification& notification);
    void rebuildStructure();
    void restoreRequested();
    // A tap on a row of a section, as the table reports it.
    void didSelectRow(int section, int row);

    QList<QList<Row>> rows() const { return sections; }
    QStringList sectionNames() const { return names; }
    QListWidget* table() const { return list; }
    // The cell showing a row, or null.
    AddOnsCell* cellAt(int section, int row) const;
    // How the last purchase ended, empty before one did.
    QString purchaseMessage() const { return purchaseLine; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<operator_services::AddOnsManager> currentManager() const;
    void reloadData();
    std::shared_ptr<widgets::GUICustomizer> customizer();

    std::shared_ptr<operator_services::AddOnsManager> fixedManager;
    std::shared_ptr<widgets::GUICustomizer> ownCustomizer;
    QListWidget* list = nullptr;
    QList<QList<Row>> sections;
    QStringList names;
    QList<quint64> observers;
    QString purchaseLine;
    bool appeared = false;
};

} // namespace operator_ui

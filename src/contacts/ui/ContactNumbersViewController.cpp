/*
 * Turns a contact's subaccounts into table rows and carries a click on one to the client. Setting
 * a contact refills the records and then rebuilds the list widget from them. Each list item stores
 * its section and row, which a click hands to didSelectRow, and that row indexes the records
 * directly, so both must be rebuilt together. A finished choice and Back leave by the same pop.
 */
#include "contacts/ui/ContactNumbersViewController.h"

#include "contacts/ContactSortName.h"
#include "contacts/ui/ContactRowCells.h"
#include "contacts/ui/ContactsNavigation.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "widgets/Keys.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace contacts_ui {

namespace {
const QString kTableStyle = QStringLiteral("QListWidget { background: #2e3b4a; border: none; }");
constexpr int kPathRole = Qt::UserRole + 1;
} // namespace

ContactNumbersViewController::ContactNumbersViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactNumbersViewController"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    table = new QListWidget(this);
    table->setObjectName(QStringLiteral("tableView"));
    table->setStyleSheet(kTableStyle);
    column->addWidget(table);
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QPoint at = item->data(kPathRole).toPoint();
        didSelectRow(at.x(), at.y());
    });
}

void ContactNumbersViewController::setContact(const contacts::ContactRef& contact)
{
    shown = contact;
    buildTableStructure();
}

void ContactNumbersViewController::buildTableStructure()
{
    // Cleared before the contact is tested, so a null contact leaves a table with only the Back
    // row.
    records.clear();
    if (shown)
        for (const auto& item : shown->subAccounts()) {
            const QString callItem = item->callItem();
            // Skipped subaccounts take no row, so a row number is not an index into subAccounts():
            // if the second of three has no call item, row 1 is the third.
            if (callItem.isEmpty())
                continue;
            records << CVCPair::make(callItem.startsWith(QLatin1String("gsm")) ? QStringLiteral("gsm")
                                                                               : QStringLiteral("free"),
                                     callItem, item);
        }
    table->clear();
    const auto addRow = [this](int section, int row, const QString& type, const QString& number) {
        auto* item = new QListWidgetItem(table);
        item->setData(kPathRole, QPoint(section, row));
        // The list does not size a row from its item widget, so the height must be set here.
        item->setSizeHint(QSize(0, 60));
        auto* cell = new ContactMobileInfoRowCell();
        cell->setProperty("tag", row);
        cell->phoneTypeLabel->setText(type);
        cell->phoneNumberLabel->setText(number);
        // The item has no text of its own, so a screen reader gets the type and number from this
        // role.
        item->setData(Qt::AccessibleTextRole, type + QLatin1Char(' ') + number);
        table->setItemWidget(item, cell);
    };
    for (int r = 0; r < records.size(); ++r)
        addRow(0, r,
               records[r].marker == QLatin1String("gsm") ? widgets::localized("Mobile") : widgets::localized("Free"),
               contacts::rawCallItem(records[r].value.toString()));
    addRow(1, 0, widgets::localized("Back"), QString());
}

void ContactNumbersViewController::didSelectRow(int section, int row)
{
    if (section == 0) {
        // The bounds are tested before the record is read, so a bad row never indexes the list.
        if (row < 0 || row >= records.size() || !records[row].source)
            core::ProgrammingError::raise("Shouldn't be nil");
        // A true answer from the client keeps this view on the stack; false, or a client that
        // offers no selection, falls through to the pop.
        if (client && client->offersSubaccountSelection()
            && client->contactViewControllerShouldContinueAfterSelectingContact(this, shown, records[row].source))
            return;
    }
    ContactsNavigation::pop(this);
}

void ContactNumbersViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Runs on every hide, not just after a choice, and does nothing when no top bar answers.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar))
        bar->setMode(0);
}

} // namespace contacts_ui

/*
 * Shows the shop as a list built in two steps: rebuildStructure turns the manager's state into
 * sections of rows, then reloadData makes items and cells from them. Appearing registers for the
 * manager's notifications, starts a fetch when there are no products, and draws; later
 * notifications repeat both steps. A tap travels back by the section and row numbers stored in its
 * item, through didSelectRow to a purchase or a restore. Sections and names are parallel lists
 * that must grow together, and a rebuild needs a reload after it, or the items' numbers point at
 * other rows.
 */
#include "operator/ui/AddOnsViewController.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "operator/AddOnsManager.h"
#include "operator/AddOnsProduct.h"
#include "operator/Keys.h"
#include "operator/PaymentsConfig.h"
#include "operator/ui/AddOnsCell.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace operator_ui {

using operator_services::AddOnsManager;
using operator_services::AddOnsProduct;

namespace {

// Where an item's row lies in the sections. Headers carry neither value, which is how clicks and
// cellAt tell them from rows.
constexpr int kSectionRole = Qt::UserRole;
constexpr int kRowRole = Qt::UserRole + 1;
const QString kSectionName = QStringLiteral(" ");

QString restoreLine() { return widgets::localized("Restore your transactions"); }
QString loadingLine() { return widgets::localized("Please wait, loading data..."); }

int rowHeight() { return widgets::Environment::isTablet() ? 82 : 50; }

QWidget* sectionHeader(const QString& name, int width)
{
    auto* header = new QWidget;
    header->setAttribute(Qt::WA_TranslucentBackground);
    auto* label = new QLabel(name, header);
    label->setGeometry(10, 0, std::max(0, width - 10), 22);
    return header;
}

} // namespace

AddOnsViewController::AddOnsViewController(std::shared_ptr<AddOnsManager> manager, QWidget* parent)
    : QWidget(parent)
    , fixedManager(std::move(manager))
{
    setObjectName(QStringLiteral("AddOnsViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(this);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(list);
    customizer()->customizeTable(list);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QVariant section = item->data(kSectionRole);
        if (!section.isValid())
            return;
        // After the click: a restore rebuilds the list, whose items the click still uses.
        QMetaObject::invokeMethod(
            this, [this, s = section.toInt(), r = item->data(kRowRole).toInt()] { didSelectRow(s, r); },
            Qt::QueuedConnection);
    });
}

// Goes through the same path as hiding, so the observers, whose callbacks use this object, are
// removed even if no hide event came.
AddOnsViewController::~AddOnsViewController() { viewWillDisappear(); }

void AddOnsViewController::registerScreen()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("AddOnsViewController"),
                                            [] { return new AddOnsViewController(); });
}

std::shared_ptr<widgets::GUICustomizer> AddOnsViewController::customizer()
{
    if (auto registered = widgets::GUICustomizer::fromRegistry())
        return registered;
    // Outside the application (pictures, tests) the screen keeps the classic look.
    if (!ownCustomizer)
        ownCustomizer = std::make_shared<widgets::GUICustomizer>();
    return ownCustomizer;
}

std::shared_ptr<AddOnsManager> AddOnsViewController::currentManager() const
{
    if (fixedManager)
        return fixedManager;
    return core::Askable::askFor(operator_services::kAddonsManager);
}

void AddOnsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

void AddOnsViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    viewWillDisappear();
}

void AddOnsViewController::viewWillAppear()
{
    // A second call while shown would register each observer again and rebuild the list several
    // times per notification.
    if (appeared)
        return;
    appeared = true;
    setWindowTitle(widgets::localized("Addons"));
    auto& center = core::NotificationCenter::defaultCenter();
    // The observers come before the fetch, so a notification sent while it starts is not lost.
    for (const QString& name : {operator_services::kAddOnsNewProduct, operator_services::kAddOnsRestoreDone,
                                operator_services::kAddOnsBuyDone, operator_services::kAddOnsFetchStart,
                                operator_services::kAddOnsRestoreStart})
        observers.append(center.addObserver(
            name, this, [this](const core::Notification& notification) { onRebuildProductNotif(notification); }));
    if (const auto manager = currentManager()) {
        // Fetches only if no fetch runs and nothing is verified yet; products from an earlier
        // visit are shown as they are.
        if (!manager->fetchInProgress() && manager->verifiedProducts().isEmpty())
            manager->fetchAvailableProducts();
    }
    rebuildStructure();
    reloadData();
    customizer()->customizeAppBackground(this);
}

void AddOnsViewController::viewWillDisappear()
{
    if (!appeared)
        return;
    appeared = false;
    for (quint64 token : std::as_const(observers))
        core::NotificationCenter::defaultCenter().removeObserver(token);
    observers.clear();
}

void AddOnsViewController::onRebuildProductNotif(const core::Notification& notification)
{
    LOGV("NOTIFICATION: %@", notification.name);
    if (notification.name == operator_services::kAddOnsBuyDone) {
        const QString error = notification.userInfo.value(QStringLiteral("error")).toString();
        // Kept in a field so that it outlasts rebuilds; it stays until another purchase ends. An
        // empty or absent error counts as success.
        purchaseLine = error.isEmpty() ? widgets::localized("Purchase done")
                                       : widgets::localized("Purchase failed: %1").arg(error);
    }
    // With this mark set the list stays as it is. A purchase result was stored above, so the next
    // rebuild shows it.
    if (notification.userInfo.value(operator_services::kAddOnsMoreProducts).toBool())
        return;
    rebuildStructure();
    reloadData();
}

void AddOnsViewController::rebuildStructure()
{
    sections.clear();
    names.clear();
    const auto manager = currentManager();
    QString message;
    if (!manager) {
        // No shop in this build or start: say so instead of failing.
        LOGE("No AddOnsManager found");
        message = widgets::localized("Addons not available. Please try again later.");
    } else if (manager->restoreInProgress() || manager->fetchInProgress()) {
        message = loadingLine();
    } else if (manager->verifiedProducts().isEmpty()) {
        message = widgets::localized("Addons not available. Please try again later.");
    }
    // The purchase result stands above the state message, and both can show at once with products
    // below them.
    if (!purchaseLine.isEmpty()) {
        sections.append({Row{purchaseLine, nullptr}});
        names.append(kSectionName);
    }
    if (!message.isEmpty()) {
        sections.append({Row{message, nullptr}});
        names.append(kSectionName);
    }
    if (!manager)
        return;
    QList<std::shared_ptr<AddOnsProduct>> consumables;
    QList<std::shared_ptr<AddOnsProduct>> others;
    for (const auto& product : manager->verifiedProducts()) {
        // Internal products are left out of the list; for the rest the "cons" flag alone decides
        // the group.
        if (product->flag(QStringLiteral("internal")))
            continue;
        (product->flag(QStringLiteral("cons")) ? consumables : others).append(product);
    }
    const auto byPrice = [](const auto& a, const auto& b) { return a->skProduct.price < b->skProduct.price; };
    // Stable sorting leaves products of equal price in the manager's order: prices 3, 1, 3 give
    // the 1 first, then the two 3s as they came.
    std::stable_sort(consumables.begin(), consumables.end(), byPrice);
    std::stable_sort(others.begin(), others.end(), byPrice);
    for (const auto* group : {&consumables, &others}) {
        if (group->isEmpty())
            continue;
        QList<Row> section;
        for (const auto& product : *group)
            section.append(Row{{}, product});
        sections.append(section);
        names.append(kSectionName);
    }
    // Restoring is offered only beside listed products that are not consumables, and not while a
    // fetch or restore runs.
    if (!others.isEmpty() && !manager->restoreInProgress() && !manager->fetchInProgress()) {
        sections.append({Row{restoreLine(), nullptr}});
        names.append(kSectionName);
    }
}

void AddOnsViewController::reloadData()
{
    // Clearing deletes the items and their cells, so a pointer got from cellAt does not hold after
    // a reload.
    list->clear();
    // The viewport may have no width yet, in which case the widget's own width stands in.
    const int width = list->viewport()->width() > 0 ? list->viewport()->width() : this->width();
    const QString domain = operator_services::PaymentsConfig::build().creditsDomain;
    for (int s = 0; s < sections.size(); ++s) {
        auto* header = new QListWidgetItem(list);
        header->setFlags(Qt::NoItemFlags);
        // A name of one space marks a section without a title and gets a low header of 15; a real
        // name gets 22.
        header->setSizeHint(QSize(0, names.value(s) == kSectionName ? 15 : 22));
        list->setItemWidget(header, sectionHeader(names.value(s), width));
        for (int r = 0; r < sections[s].size(); ++r) {
            const Row& row = sections[s][r];
            auto* item = new QListWidgetItem(list);
            item->setData(kSectionRole, s);
            item->setData(kRowRole, r);
            item->setSizeHint(QSize(0, rowHeight()));
            auto* cell = new AddOnsCell;
            if (row.product) {
                // A tap buys at once: nothing stays highlighted.
                item->setFlags(Qt::ItemIsEnabled);
                const auto& sk = row.product->skProduct;
                QString detail = sk.localizedDescription;
                // Only the shown copy is extended: "100 credits" becomes "100 credits on " and the
                // domain, while the product keeps its own text.
                if (detail.contains(QLatin1String("credits")))
                    detail += QStringLiteral(" on ") + domain;
                cell->showProduct(sk.localizedTitle, detail, sk.formattedPrice(), row.product->available);
                // The row's widget shows the texts; a screen reader reads the row by them.
                item->setData(Qt::AccessibleTextRole, sk.localizedTitle + QStringLiteral(", ") + sk.formattedPrice());
            } else {
                // Only a line that waits for something spins: "not available" waits for nothing.
                const bool spinning = row.text == loadingLine();
                cell->showText(row.text, spinning);
                item->setData(Qt::AccessibleTextRole, row.text);
            }
            list->setItemWidget(item, cell);
        }
    }
}

AddOnsCell* AddOnsViewController::cellAt(int section, int row) const
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        // The validity test is needed: a header's missing values would read as 0 and match section
        // 0, row 0.
        if (item->data(kSectionRole).isValid() && item->data(kSectionRole).toInt() == section
            && item->data(kRowRole).toInt() == row)
            return qobject_cast<AddOnsCell*>(list->itemWidget(item));
    }
    return nullptr;
}

void AddOnsViewController::didSelectRow(int section, int row)
{
    list->clearSelection();
    // The call was queued at the click, so the sections may have been rebuilt and shortened since;
    // numbers out of range are dropped.
    if (section < 0 || section >= sections.size() || row < 0 || row >= sections[section].size())
        return;
    // Taken as a copy, since a notification during the purchase would rebuild the sections and
    // destroy a row held by reference.
    const Row chosen = sections[section][row];
    if (chosen.product) {
        const auto manager = currentManager();
        if (!manager) {
            LOGE("No AddOnsManager found");
            return;
        }
        manager->buy(chosen.product);
    } else if (chosen.text == restoreLine()) {
        // Text rows carry no action, so the restore line is known by its wording; taps on the
        // other lines do nothing.
        restoreRequested();
    }
}

void AddOnsViewController::restoreRequested()
{
    if (const auto manager = currentManager())
        manager->restoreHistory();
}

} // namespace operator_ui

/*
 * Lets the user pick contacts out of fetched or local containers and hands them to the importer.
 * One screen works through a queue, showing its first container with a tick per entry; the ticks
 * live in the container, and the table is redrawn from it after a change. The other screen lists
 * sources or destinations: choosing a source starts a fetch, choosing a destination opens the
 * first screen in export mode. Each screen owns a small delegate object that carries the
 * importer's answers over to the screen's event loop.
 */
#include "contacts/ui/ImportContactsViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "contacts/ContactSortName.h"
#include "contacts/ContactsCore.h"
#include "contacts/ContactsImporter.h"
#include "contacts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ViewPresenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace contacts_ui {

using contacts::ContactsV2IOContainer;

namespace {
// Item data holding QPoint(group, entry), which leads from a table row back to its flag in the
// container.
constexpr int kPathRole = Qt::UserRole + 1;
const char* kProblem = "Some problems occered, please try again later, or check configuration!";

QVariant defaultAccount() { return core::Askable::askForObject(accounts::kAccountsAccountsDef); }
} // namespace

// Receives the importer's callbacks for the screen. It keeps the screen only as a QPointer, so a
// registered link does not keep the screen alive.
class ImportContactsViewController::Link : public contacts::ContactsImporterDelegate {
public:
    explicit Link(ImportContactsViewController* screen)
        : screen(screen)
    {
    }
    void onIncommingContacts(const std::shared_ptr<ContactsV2IOContainer>& container) override
    {
        post([container](ImportContactsViewController* s) { s->onIncommingContacts(container); });
    }
    void onSendFinished(bool ok, qint64 uid) override
    {
        post([ok, uid](ImportContactsViewController* s) { s->onSendFinished(ok, uid); });
    }

private:
    // Queues the work on the screen's event loop instead of running it inside the importer's call.
    // The lambda carries its own QPointer and looks at it again when it runs, because the screen
    // can be deleted while the work is waiting.
    void post(std::function<void(ImportContactsViewController*)> work)
    {
        QPointer<ImportContactsViewController> target = screen;
        if (target)
            QMetaObject::invokeMethod(
                target.data(),
                [target, work] {
                    if (target)
                        work(target.data());
                },
                Qt::QueuedConnection);
    }
    QPointer<ImportContactsViewController> screen;
};

ImportContactsViewController::ImportContactsViewController(QWidget* parent)
    : QWidget(parent)
    , link(std::make_shared<Link>(this))
{
    setObjectName(QStringLiteral("ImportContactsViewController"));
    resize(300, 420);
    auto* column = new QVBoxLayout(this);
    titleTextField = new QLabel(this);
    titleTextField->setWordWrap(true);
    column->addWidget(titleTextField);
    table = new QListWidget(this);
    table->setObjectName(QStringLiteral("contentTableView"));
    column->addWidget(table, 1);
    auto* selection = new QHBoxLayout();
    selectAllBtn = new QPushButton(widgets::localized("Select all"), this);
    selectNoneBtn = new QPushButton(widgets::localized("Select none"), this);
    selection->addWidget(selectAllBtn);
    selection->addWidget(selectNoneBtn);
    column->addLayout(selection);
    auto* actions = new QHBoxLayout();
    importBtn = new QPushButton(widgets::localized("Import"), this);
    dropBtn = new QPushButton(widgets::localized("Drop"), this);
    actions->addWidget(importBtn);
    actions->addWidget(dropBtn);
    column->addLayout(actions);
    connect(selectAllBtn, &QPushButton::clicked, this, &ImportContactsViewController::selectAll);
    connect(selectNoneBtn, &QPushButton::clicked, this, &ImportContactsViewController::selectNone);
    connect(importBtn, &QPushButton::clicked, this, &ImportContactsViewController::importPressed);
    connect(dropBtn, &QPushButton::clicked, this, &ImportContactsViewController::dropPressed);
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Group headings have no flags, so a click on one stops here. For an entry the indexes are
        // copied out now, since the item may no longer exist when the queued toggle runs.
        if (item->flags() & Qt::ItemIsUserCheckable) {
            const QPoint at = item->data(kPathRole).toPoint();
            // After the click: the reload replaces the clicked item.
            QMetaObject::invokeMethod(
                this, [this, at] { toggle(at.x(), at.y()); }, Qt::QueuedConnection);
        }
    });
    // The queue is still empty, so this leaves the import button disabled until a container
    // arrives.
    updateControls();
}

ImportContactsViewController::~ImportContactsViewController()
{
    // Only export mode adds the link to the importer from within this class, so only then is it
    // taken out again.
    if (exporting)
        if (const auto service = importer())
            service->removeDelegate(link);
}

std::shared_ptr<contacts::ContactsImporter> ImportContactsViewController::importer() const
{
    return core::Askable::askFor(contacts::kCtxCoreImporter);
}

QString ImportContactsViewController::title() const { return titleTextField->text(); }

// Call this before passing in the container: updateControls() chooses the title by the mode, and
// nothing here refreshes it after a later switch.
void ImportContactsViewController::changeToExportMode(const QVariantList& chosen)
{
    exporting = true;
    destination = chosen;
    dropBtn->hide();
    // The same button sends the marked contacts away here: it says so.
    importBtn->setText(widgets::localized("Export"));
    if (const auto service = importer())
        service->addDelegate(link);
}

void ImportContactsViewController::onIncommingContacts(const std::shared_ptr<ContactsV2IOContainer>& container)
{
    // A null container stands for a failed fetch; the source screen's link raises the alert for
    // it.
    if (!container)
        return;
    // Only the import screen queues what the importer fetched; an export screen has its own.
    if (exporting && !queue.isEmpty())
        return;
    queue.append(container);
    reload();
    updateControls();
    // Size 1 means the queue was empty, so the screen has to be brought up. A second container
    // makes the size 2 and simply waits behind the one being worked on.
    if (queue.size() == 1)
        if (const auto presenter = widgets::ViewPresenter::fromRegistry())
            presenter->pressentFullScreenViewController(this);
}

void ImportContactsViewController::onSendFinished(bool success, qint64)
{
    if (!exporting)
        return;
    // Success ends the export and closes the screen. After a failure the container stays queued
    // with its ticks, so the same selection can be sent again.
    if (success) {
        if (!queue.isEmpty())
            queue.removeFirst();
        close();
        return;
    }
    alertTitle = widgets::localized("Error");
    widgets::showOkAlert(alertTitle, widgets::localized(kProblem));
}

void ImportContactsViewController::updateControls()
{
    if (queue.isEmpty()) {
        importBtn->setEnabled(false);
        return;
    }
    // The uid of the first container decides which account is named. If no account is found for
    // it, importing is disabled and the title keeps its previous text.
    const qint64 uid = queue.first()->accountUID();
    if (exporting) {
        titleTextField->setText(widgets::localized("Select contacts to export"));
        importBtn->setEnabled(true);
        return;
    }
    const auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
    const auto member = manager ? manager->accountByUID(int(uid)) : nullptr;
    const QVariant account = member ? core::ref(member) : QVariant();
    if (core::isEmptyValue(account)) {
        importBtn->setEnabled(false);
        return;
    }
    importBtn->setEnabled(true);
    titleTextField->setText(widgets::localized("Select contacts to import from") + QLatin1Char('\n')
                            + core::accountValue(account, QStringLiteral("username")).toString() + QLatin1Char('@')
                            + core::accountValue(account, QStringLiteral("server")).toString());
}

// Rebuilds the table from the first container, headings and entries in one flat list. With groups
// of 2 and 3 entries, rows 0 and 3 are headings and row 5 is entry 1 of group 1, stored as
// QPoint(1, 1). This is why clicks go by the stored path and not by the row number.
void ImportContactsViewController::reload()
{
    table->clear();
    if (queue.isEmpty())
        return;
    const auto& container = *queue.first();
    for (int g = 0; g < container.groupsNames().size(); ++g) {
        auto* header = new QListWidgetItem(container.groupsNames()[g], table);
        header->setFlags(Qt::NoItemFlags);
        for (int e = 0; e < container.groupsItems().value(g).size(); ++e) {
            QString name;
            QString uri;
            bool accepted = false;
            container.describeItem(g, e, &name, &uri, &accepted);
            auto* item = new QListWidgetItem(name + QLatin1Char('\n') + uri, table);
            item->setData(kPathRole, QPoint(g, e));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(accepted ? Qt::Checked : Qt::Unchecked);
        }
    }
}

// Flips the flag in the container and redraws, so the tick shown follows the flag and not the
// check state the click may have given the item.
void ImportContactsViewController::toggle(int group, int entry)
{
    if (queue.isEmpty())
        return;
    auto& flags = queue.first()->accepted();
    // The call comes from a queued click, and the first container may have changed since; indexes
    // that do not fit the present one are ignored.
    if (group < 0 || group >= flags.size() || entry < 0 || entry >= flags[group].size())
        return;
    flags[group][entry] = !flags[group][entry];
    reload();
}

// Sets the flags group by group in the first container only; containers waiting behind it keep
// their own marks.
void ImportContactsViewController::selectAll()
{
    if (queue.isEmpty())
        return;
    for (int g = 0; g < queue.first()->groupsNames().size(); ++g)
        queue.first()->setGroup(g, true);
    reload();
}

void ImportContactsViewController::selectNone()
{
    if (queue.isEmpty())
        return;
    for (int g = 0; g < queue.first()->groupsNames().size(); ++g)
        queue.first()->setGroup(g, false);
    reload();
}

// Runs after the first container has been removed. With two queued, finishing the first leaves
// one, so the message appears and the second is shown; finishing that one leaves none and the
// screen closes.
void ImportContactsViewController::next()
{
    if (queue.isEmpty()) {
        close();
        return;
    }
    alertTitle = widgets::localized("Contacts import");
    widgets::showOkAlert(alertTitle,
                         widgets::localized("Some more contacts was fetched from other server, process "
                                            "will be continued after this message."));
    reload();
    updateControls();
}

void ImportContactsViewController::importPressed()
{
    if (queue.isEmpty())
        return;
    const auto service = importer();
    // An export keeps its container queued, because the outcome is known only when
    // onSendFinished() is called. An import does not wait: the container leaves the queue at once.
    if (exporting) {
        if (service)
            service->exportContainer(*queue.first(), destination);
        return;
    }
    if (service)
        service->importContainer(*queue.first());
    // Removed only after the importer's call, which works on a reference into the queue; the queue
    // may hold the last owner of the container.
    queue.removeFirst();
    next();
}

void ImportContactsViewController::dropPressed()
{
    // The exported container was built from local contacts, so there is no fetched data to deny
    // and dropping just closes the screen.
    if (exporting) {
        close();
        return;
    }
    if (queue.isEmpty())
        return;
    if (const auto service = importer())
        service->denyContainer(*queue.first());
    queue.removeFirst();
    next();
}

// Empties the queue before dismissing, which also discards containers still waiting. A container
// that arrives later makes the size 1 again and so presents the screen anew.
void ImportContactsViewController::close()
{
    queue.clear();
    reload();
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void ImportContactsViewController::onPopupWrappingViewCloseButton(QWidget*) { close(); }

// Returns null when there is no default account or no contacts store. Otherwise the result has one
// group, with one entry per number rather than per contact: a contact with three numbers, one of
// them without a call item, gives two entries under the same name.
std::shared_ptr<ContactsV2IOContainer> ImportContactsViewController::exportContainer()
{
    const QVariant account = defaultAccount();
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    if (core::isEmptyValue(account) || !store)
        return nullptr;
    QList<ContactsV2IOContainer::Item> entries;
    {
        // The lock covers the walk over the contacts and their numbers. The entries are copies, so
        // the container is built after it is released.
        QMutexLocker locker(&store->itemsLock());
        for (const auto& contact : store->contacts())
            for (const auto& item : contact->subAccounts())
                if (!item->callItem().isEmpty())
                    entries.append({item->callItem(), contacts::shownName(*contact)});
    }
    // The names, items and flags are parallel lists: one group name, one list of entries, and one
    // list of as many false flags, so that toggle() finds a flag for each row.
    return std::make_shared<ContactsV2IOContainer>(
        core::accountValue(account, QStringLiteral("uid")).toLongLong(), 0, QStringList{QStringLiteral("Contacts")},
        QList<QList<ContactsV2IOContainer::Item>>{entries}, QList<QList<bool>>{QList<bool>(entries.size(), false)});
}

// Reacts to failure only: a null container raises the alert, while a fetched one is ignored by
// this screen.
class ImportContactsSourceViewController::Link : public contacts::ContactsImporterDelegate {
public:
    explicit Link(ImportContactsSourceViewController* screen)
        : screen(screen)
    {
    }
    void onIncommingContacts(const std::shared_ptr<ContactsV2IOContainer>& container) override
    {
        QPointer<ImportContactsSourceViewController> target = screen;
        const bool failed = !container;
        QMetaObject::invokeMethod(
            target.data(),
            [target, failed] {
                if (target && failed) {
                    target->alertTitle = widgets::localized("Error");
                    widgets::showOkAlert(target->alertTitle, widgets::localized(kProblem));
                }
            },
            Qt::QueuedConnection);
    }
    QPointer<ImportContactsSourceViewController> screen;
};

ImportContactsSourceViewController::ImportContactsSourceViewController(bool exportDestinations, QWidget* parent)
    : QWidget(parent)
    , destinations(exportDestinations)
    , link(std::make_shared<Link>(this))
{
    setObjectName(exportDestinations ? QStringLiteral("ExportContactsSourceViewController")
                                     : QStringLiteral("ImportContactsSourceViewController"));
    auto* column = new QVBoxLayout(this);
    table = new QListWidget(this);
    column->addWidget(table);
    // Read once, when the screen is built. Rows are added in the order of the list, so a table row
    // is also the index didSelectRow() uses.
    if (const auto service = core::Askable::askFor(contacts::kCtxCoreImporter))
        list = destinations ? service->listAvailDestinations() : service->listAvailSources();
    for (const QVariantList& entry : list)
        new QListWidgetItem(entry.value(0).toString(), table);
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { didSelectRow(table->row(item)); });
}

// The link is added when a source is chosen and stays registered until here, so the outcome of a
// fetch can still reach the screen after didSelectRow() has returned.
ImportContactsSourceViewController::~ImportContactsSourceViewController()
{
    if (const auto service = core::Askable::askFor(contacts::kCtxCoreImporter))
        service->removeDelegate(link);
}

void ImportContactsSourceViewController::didSelectRow(int row)
{
    if (row < 0 || row >= list.size())
        return;
    const auto service = core::Askable::askFor(contacts::kCtxCoreImporter);
    if (!destinations) {
        if (!service)
            return;
        // Registered before the fetch starts, so that a failure reported right away is not missed.
        service->addDelegate(link);
        LOGI("Fetching data, please wait...");
        service->fetchFromSource(list[row]);
        return;
    }
    // Built before the screen, so without a default account or store no export screen is opened.
    const auto container = ImportContactsViewController::exportContainer();
    if (!container)
        return;
    auto* screen = new ImportContactsViewController();
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // The mode comes first, then the container: its arrival fills the table, sets the export title
    // and presents the screen.
    screen->changeToExportMode(list[row]);
    screen->onIncommingContacts(container);
    opened = screen;
}

} // namespace contacts_ui

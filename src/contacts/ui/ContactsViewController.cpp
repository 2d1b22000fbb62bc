/*
 * Runs the contacts page: a searchable list with tabs and buttons, and the screens pushed over it.
 * The data source supplies sections and rows, a helper is told to update it when the tab changes
 * or contacts come and go, and two list models turn it into rows for the main list and the search
 * results. Store notices and finished edits lead to reloadData, which rereads the source. Showing
 * the page starts the observing of the store and hiding it ends that. A tapped contact is offered
 * to the client before a detail screen opens.
 */
#include "contacts/ui/ContactsViewController.h"

#include "contacts/AvatarsManager.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "contacts/ui/ContactAvatarIdentity.h"
#include "contacts/ui/ContactDetailViewControllerProtocol.h"
#include "contacts/ui/ContactNumbersViewController.h"
#include "contacts/ui/ContactViewController.h"
#include "contacts/ui/ContactsDatasourceHelper.h"
#include "contacts/ui/ContactsIndexStrip.h"
#include "contacts/ui/ContactsListModel.h"
#include "contacts/ui/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/Keys.h"
#include "widgets/RowControls.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMutexLocker>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace contacts_ui {

using contacts::ContactIndexPath;
using contacts::ContactRef;
using contacts::kContactsMainTableTag;

namespace {
constexpr int kBannerTag = 2449;

// Turns the store's notices into calls of the screen's own slots. The lists of contacts are
// ignored, since those slots lead to a reread of the data source.
class StoreObserver : public contacts::ContactV2Observer {
public:
    explicit StoreObserver(ContactsViewController* screen)
        : screen(screen)
    {
    }
    void onContactsChanged(const QList<ContactRef>&) override { post(&ContactsViewController::onContactsChanged); }
    void onAddContacts(const QList<ContactRef>&) override { post(&ContactsViewController::onAddContacts); }
    void onRemoveContacts(const QList<ContactRef>&) override { post(&ContactsViewController::onRemoveContacts); }

private:
    // The call is queued even when the store speaks on the screen's own thread, so the slot runs
    // after the store's call has returned. The screen can go in between, hence the second test
    // inside the lambda.
    void post(void (ContactsViewController::*slot)())
    {
        QPointer<ContactsViewController> target = screen;
        if (target)
            QMetaObject::invokeMethod(
                target.data(),
                [target, slot] {
                    if (target)
                        (target.data()->*slot)();
                },
                Qt::QueuedConnection);
    }
    QPointer<ContactsViewController> screen;
};

// Asked for at each use and not kept; it can be null, so the caller tests it.
std::shared_ptr<widgets::TopBarControl> topBar() { return core::Askable::askFor(widgets::kDorvoViewsTopBar); }
} // namespace

// Widgets and models are made first, then timers and connections, and the starting state comes
// last, because its setters touch the buttons, the table, the cover and the banner. The page works
// without a helper, source or client until they are set.
ContactsViewController::ContactsViewController(QWidget* parent)
    : ContactsNavigation(parent)
    , detailFactory([] { return new ContactViewController(); })
{
    setObjectName(QStringLiteral("ContactsViewController"));
    // The list page hangs under this one child, so the navigation can hide it as a whole when a
    // screen is pushed and show it again later.
    content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolBar = new QWidget(content);
    toolBar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(4, 2, 4, 2);
    leftBtn = new QPushButton(toolBar);
    leftBtn->setObjectName(QStringLiteral("leftButton"));
    leftBtn->setProperty("tag", 0xDEEF001);
    segment = new widgets::FixedSegmentedControl(
        {widgets::localized("All"), widgets::localized("SIP"), widgets::localized("Favorites")}, toolBar);
    rightBtn = new QPushButton(toolBar);
    rightBtn->setObjectName(QStringLiteral("rightButton"));
    rightBtn->setProperty("tag", 0xDEEF002);
    bar->addWidget(leftBtn);
    bar->addWidget(segment, 1);
    bar->addWidget(rightBtn);
    column->addWidget(toolBar);
    search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("searchBar"));
    search->setPlaceholderText(widgets::localized("Search"));
    search->setAccessibleName(widgets::localized("Search"));
    column->addWidget(search);
    const auto makeList = [this](const QString& name, ContactsListModel* rows) {
        auto* list = new QListView(content);
        list->setObjectName(name);
        list->setModel(rows);
        auto* rowPainter = new ContactRowDelegate(list);
        list->setItemDelegate(rowPainter);
        // Laid out in one pass (a few milliseconds at 10,000 rows): with a batched layout the
        // keyboard's Page Down can search rows not laid out yet for ever while pages arrive.
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(rowPainter, &ContactRowDelegate::deleteRequested, this, &ContactsViewController::deleteRow);
        return list;
    };
    // Tag 0 stands for the search results, which show no section titles. The same tags are given
    // to tapped below, so a click is looked up in the table it came from.
    tableRows = new ContactsListModel(kContactsMainTableTag, true, this);
    resultRows = new ContactsListModel(0, false, this);
    table = makeList(QStringLiteral("contactsTableView"), tableRows);
    table->setProperty("tag", kContactsMainTableTag);
    column->addWidget(table, 1);
    // The index runs down the list's right edge, and shows with it.
    indexStrip = new ContactsIndexStrip(table);
    widgets::readControlsInRows(table);
    connect(indexStrip, &ContactsIndexStrip::sectionChosen, this, &ContactsViewController::scrollToSection);
    results = makeList(QStringLiteral("searchResultsTableView"), resultRows);
    results->hide();
    column->addWidget(results, 1);
    // The cover and the banner stay out of the column layout; layoutContent places them over the
    // list and raises them.
    semiTransparentView = new QWidget(content);
    semiTransparentView->setObjectName(QStringLiteral("semiTransparentView"));
    semiTransparentView->setStyleSheet(QStringLiteral("background: rgba(0,0,0,120);"));
    banner = new QLabel(widgets::localized("Can't access Address book."), content);
    banner->setProperty("tag", kBannerTag);
    banner->setAlignment(Qt::AlignCenter);
    banner->hide();

    // Collects the store's change notices into one reload, see onContactsChanged.
    reloadRowsTimer = new QTimer(this);
    reloadRowsTimer->setSingleShot(true);
    reloadRowsTimer->setInterval(1000);
    connect(reloadRowsTimer, &QTimer::timeout, this, &ContactsViewController::reloadRows);
    // If an empty store brings no contacts within two seconds of the page being shown, the cover
    // goes all the same.
    loadedMarkTimer = new QTimer(this);
    loadedMarkTimer->setSingleShot(true);
    loadedMarkTimer->setInterval(2000);
    connect(loadedMarkTimer, &QTimer::timeout, this, &ContactsViewController::markContactsAsLoaded);

    connect(segment, &widgets::FixedSegmentedControl::valueChanged, this, &ContactsViewController::segmentChanged);
    connect(rightBtn, &QPushButton::clicked, this, &ContactsViewController::addContact);
    // One button has three meanings, and the state at the moment of the click picks the action.
    connect(leftBtn, &QPushButton::clicked, this, [this] {
        switch (left) {
        case LeftState::Edit: onEditPressed(); break;
        case LeftState::Done: onDonePressed(); break;
        case LeftState::Cancel: cancel(); break;
        case LeftState::None: break;
        }
    });
    // The source is filtered first, because reloadSearchResults reads what the filter left. An
    // empty text swaps the main list back in and rereads it.
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (source)
            source->filterContentForSearchText(text, QString());
        results->setVisible(!text.isEmpty());
        table->setVisible(text.isEmpty());
        reloadSearchResults();
        if (text.isEmpty())
            reloadData();
    });
    const auto tapped = [this](QListView* list, int tag) {
        connect(list, &QListView::clicked, this, [this, tag](const QModelIndex& index) {
            // Section titles carry no flags, so a click on one ends here.
            if (!(index.flags() & Qt::ItemIsSelectable))
                return;
            const QPoint at = index.data(ContactsListModel::PathRole).toPoint();
            didSelectRow(tag, ContactIndexPath{at.x(), at.y()});
        });
    };
    tapped(table, kContactsMainTableTag);
    tapped(results, 0);

    // No helper is set yet at this point; segmentChanged tests for one, should the selection reach
    // it.
    segment->setSelectedSegmentIndex(0);
    setSegmentImages();
    rightBtn->setText(widgets::localized("New"));
    setLeftState(LeftState::None);
    setRightState(RightState::None);
    // Made once for the life of the page; showEvent is what adds it to the store.
    observer = std::make_shared<StoreObserver>(this);
    layoutContent();
}

// When the base class destructor hides the widget, this class's hideEvent can no longer be called,
// so the observer is taken out here.
ContactsViewController::~ContactsViewController()
{
    if (const auto core = store())
        core->removeContactsObserver(observer);
}

std::shared_ptr<contacts::ContactsCore> ContactsViewController::store() const
{
    return core::Askable::askFor(contacts::kCtxCoreInstance);
}

// The states go through their setters again because hideButtons takes effect there. Hiding turns
// both into None and the former states are not kept, so a later call with false leaves the buttons
// hidden until a state is set.
void ContactsViewController::setHideControllButtons(bool hide)
{
    hideButtons = hide;
    loaded = true;
    sipLoaded = true;
    setLeftState(left);
    setRightState(right);
    updateLoadingCover();
}

// This concerns the next detail screen; one already pushed stays as it is.
void ContactsViewController::setPickNumbers(bool numbers)
{
    if (numbers)
        setDetailViewClass([] { return new ContactNumbersViewController(); });
    else
        setDetailViewClass([] { return new ContactViewController(); });
}

// An empty factory is ignored, so requestDetailView can call detailFactory without a test.
void ContactsViewController::setDetailViewClass(DetailFactory factory)
{
    if (factory)
        detailFactory = std::move(factory);
}

void ContactsViewController::setDatasourceHelper(std::shared_ptr<ContactsDatasourceHelper> next)
{
    helper = std::move(next);
}

// Replaces only the page's own source: the helper is not told, and the rows follow at the next
// reloadData.
void ContactsViewController::setDataSource(std::shared_ptr<contacts::ContactsSortedByNameDataSource> next)
{
    source = std::move(next);
}

// The helper is told of a null source too, but the page then keeps the one it has.
void ContactsViewController::setSource(const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& next)
{
    if (helper)
        helper->setSource(next);
    if (next)
        source = next;
}

// The factory returns a plain widget, so the cast finds out whether it takes a contact; one that
// does not is returned without it. The delegate is set before the contact.
QWidget* ContactsViewController::requestDetailView(const ContactRef& contact, contacts::ContactsViewDelegate* delegate)
{
    QWidget* screen = detailFactory();
    if (auto* detail = dynamic_cast<ContactDetailViewControllerProtocol*>(screen)) {
        detail->setContactDelegate(delegate);
        detail->setContact(contact);
    }
    return screen;
}

void ContactsViewController::markContactsAsLoaded()
{
    // Also called when contacts arrive before the timeout, which then has nothing left to do.
    loadedMarkTimer->stop();
    loaded = true;
    sipLoaded = true;
    updateLoadingCover();
}

void ContactsViewController::updateLoadingCover()
{
    // Tab 1 is SIP and has a loaded flag of its own; the other tabs share the general one.
    const bool shownLoaded = selectedSegment() == 1 ? sipLoaded : loaded;
    semiTransparentView->setVisible(!shownLoaded);
}

void ContactsViewController::reloadRows()
{
    // A direct call also cancels a reload still waiting, so the rows are not read twice.
    reloadRowsTimer->stop();
    reloadData();
}

bool ContactsViewController::reloadPending() const { return reloadRowsTimer->isActive(); }

void ContactsViewController::selectSegmentBoxTab(int index)
{
    segment->setSelectedSegmentIndex(index);
    setSegmentImages();
    if (helper)
        helper->updateDataSource();
}

int ContactsViewController::selectedSegment() const { return segment->selectedSegmentIndex(); }

// The helper is asked to update before the client hears of the new tab.
void ContactsViewController::segmentChanged(int index)
{
    setSegmentImages();
    if (helper)
        helper->updateDataSource();
    if (client)
        client->contactsViewControllerSelectedIndexDidChangeOnSegmentedBar(index);
}

void ContactsViewController::setSegmentImages()
{
    // The segments carry their titles; the kit draws the selected one highlighted.
}

// hideButtons wins over the state asked for. With None the old text stays on the button, which is
// hidden anyway.
void ContactsViewController::setLeftState(LeftState state)
{
    left = hideButtons ? LeftState::None : state;
    switch (left) {
    case LeftState::Edit: leftBtn->setText(widgets::localized("Edit")); break;
    case LeftState::Done: leftBtn->setText(widgets::localized("Done")); break;
    case LeftState::Cancel: leftBtn->setText(widgets::localized("Cancel")); break;
    case LeftState::None: break;
    }
    leftBtn->setVisible(left != LeftState::None);
}

void ContactsViewController::setRightState(RightState state)
{
    right = hideButtons ? RightState::None : state;
    rightBtn->setVisible(right == RightState::Add);
}

void ContactsViewController::onEditPressed()
{
    // The helper is told first, because setEditing ends in reloadData, which asks the source
    // whether its rows can be edited.
    if (helper)
        helper->setEditing(true);
    setEditing(true);
}

void ContactsViewController::onDonePressed()
{
    if (helper)
        helper->setEditing(false);
    setEditing(false);
}

// Leaving edit mode offers Edit again only on tab 2, Favorites; on the other tabs the button goes.
// The reload at the end carries the new state to the rows, where it shows or removes the Delete
// controls.
void ContactsViewController::setEditing(bool editing)
{
    editingNow = editing;
    if (editing)
        setLeftState(LeftState::Done);
    else
        setLeftState(selectedSegment() == 2 ? LeftState::Edit : LeftState::None);
    reloadData();
}

void ContactsViewController::addContact()
{
    auto* editor = new EditContactViewController();
    // Through this delegate the editor reports back to editingDone.
    editor->setDelegate(this);
    pushViewController(editor);
}

// The row is looked up only after the reload, since a new contact has none before it. The source
// may know no path for the contact, for example when it is not among those listed, and then
// nothing scrolls; with several paths the first is used.
void ContactsViewController::editingDone(EditContactViewController* editor)
{
    const ContactRef edited = editor ? editor->contact() : nullptr;
    if (helper)
        helper->updateDataSource();
    reloadData();
    if (!source)
        return;
    const auto paths = source->indexPathsForContact(edited);
    if (paths.isEmpty())
        return;
    const int row = tableRows->rowOfPath(paths[0].section, paths[0].row);
    if (row >= 0)
        table->scrollTo(tableRows->index(row), QAbstractItemView::PositionAtBottom);
}

void ContactsViewController::didSelectRow(int tableTag, const ContactIndexPath& path)
{
    if (!source)
        return;
    if (source->suppressRowSelect(path, tableTag))
        return;
    const ContactRef contact = source->contactForTableView(tableTag, path);
    if (!contact)
        return;
    // A client that answers false has dealt with the contact itself. It is dropped, so it gets no
    // further calls, and no detail screen opens. The picker of addToExistingContact ends here.
    if (client && !client->contactsViewControllerShouldContinueAfterSelectingContact(this, contact)) {
        client = nullptr;
        return;
    }
    QWidget* detail = requestDetailView(contact, client);
    // Clearing the text fires textChanged, which filters and rereads the source, so a path into
    // the results could mean something else afterwards. The contact was fetched before that.
    search->clear();
    pushViewController(detail);
    // popViewController sets the bar back to mode 0 once no pushed screen is left.
    if (const auto bar = topBar())
        bar->setMode(1);
}

// The client is cleared before it is told, so a call that leads back here cannot tell it twice.
// Without a client that offers cancelling, the full screen is simply dismissed.
void ContactsViewController::cancel()
{
    if (client && client->offersCancel()) {
        auto* told = client;
        client = nullptr;
        told->contactsViewControllerDidCancel(this);
        return;
    }
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void ContactsViewController::deleteRow(const QModelIndex& index)
{
    if (!source || !index.isValid())
        return;
    // The path is read before the delete, while the index and the source still agree.
    const QPoint at = index.data(ContactsListModel::PathRole).toPoint();
    source->commitDelete(ContactIndexPath{at.x(), at.y()});
    // Not from inside the view's own mouse handling, which still holds the index.
    QTimer::singleShot(0, this, &ContactsViewController::reloadData);
}

// Brings the main list and the index strip up to date with the source. A null source empties the
// list. Delete controls need both edit mode and a source whose rows can be edited.
void ContactsViewController::reloadData()
{
    ++reloads;
    tableRows->reload(source.get(), editingNow && source && source->canEditRow());
    // The strip is handed the source only when it is a different one; otherwise it just rereads
    // it.
    if (indexStrip->dataSource() != source)
        indexStrip->setDataSource(source, kContactsMainTableTag);
    else
        indexStrip->reload();
}

void ContactsViewController::scrollToSection(int section)
{
    if (section == ContactsIndexStrip::kSearchSection) {
        search->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The section's header row sits just above its first contact.
    const int first = tableRows->rowOfPath(section, 0);
    // rowOfPath passes over titles and gives the first contact: for row 4 the list scrolls to row
    // 3, the title above it. A section without contacts gives -1 and the list stays put.
    if (first >= 0)
        table->scrollTo(tableRows->index(first > 0 ? first - 1 : first), QAbstractItemView::PositionAtTop);
}

// Results never offer Delete, even while the main list is being edited.
void ContactsViewController::reloadSearchResults() { resultRows->reload(source.get(), false); }

// Access means a registered address book key or a store that has an address book. Without access
// the banner replaces the list, and the cover goes so that it does not darken the banner.
// layoutContent comes last because it depends on whether the table is visible.
void ContactsViewController::showListOrBanner()
{
    const auto core = store();
    const bool access = core::Askable::keyRegistered(contacts_ui::kCtxCoreAbInstance) || (core && core->addressBook());
    banner->setVisible(!access);
    table->setVisible(access && search->text().isEmpty());
    if (!access)
        semiTransparentView->hide();
    layoutContent();
}

void ContactsViewController::onContactsChanged()
{
    // A running timer is not restarted: changes at 0, 300 and 900 ms give one reload at 1000 ms.
    // Restarting it would let a steady stream of changes put the reload off without end.
    if (!reloadRowsTimer->isActive())
        reloadRowsTimer->start();
    if (banner->isVisible())
        showListOrBanner();
}

// Arriving contacts end the loading state and are shown at once, not through the timer. The helper
// updates the source before the list and a running search read it.
void ContactsViewController::onAddContacts()
{
    markContactsAsLoaded();
    if (helper)
        helper->updateDataSource();
    reloadData();
    refreshSearch();
    showListOrBanner();
}

void ContactsViewController::onRemoveContacts()
{
    if (helper)
        helper->updateDataSource();
    reloadData();
    refreshSearch();
    showListOrBanner();
}

void ContactsViewController::refreshSearch()
{
    // A search typed while a large address book is still arriving finds what arrives after it.
    if (!source || search->text().isEmpty())
        return;
    source->filterContentForSearchText(search->text(), QString());
    reloadSearchResults();
}

void ContactsViewController::showEvent(QShowEvent* event)
{
    ContactsNavigation::showEvent(event);
    if (const auto core = store()) {
        // A second show without a hide in between must not add the observer again.
        if (!observing) {
            core->addContactsObserver(observer);
            // The follower calls into this page, so hideEvent drops it. Both models get the
            // picture, as the contact can have a row in each.
            avatars = std::make_unique<AvatarChangeFollower>(this, [this](const QImage& image, const QUrl& uid) {
                const auto service = core::Askable::askFor(contacts::kAvatarMgrInstance);
                const QImage placeholder = service ? service->defaultAvatar() : QImage();
                tableRows->pictureArrived(image, uid, placeholder);
                resultRows->pictureArrived(image, uid, placeholder);
            });
            observing = true;
        }
        int count = 0;
        {
            // The lock covers only the count; it is released before the helper is called, which
            // therefore does not run under it.
            QMutexLocker locker(&core->itemsLock());
            count = int(core->contacts().size());
        }
        if (count > 0) {
            markContactsAsLoaded();
            if (helper)
                helper->updateDataSource();
        } else if (!loaded) {
            // An empty store may still be loading, so the cover stays until contacts arrive or
            // this timer runs out.
            loadedMarkTimer->start();
        }
    }
    if (helper)
        helper->controllerWillAppear();
    reloadData();
    showListOrBanner();
}

// Ends what showEvent began. Notices sent while the page is hidden do not reach it; the reload in
// showEvent makes up for them.
void ContactsViewController::hideEvent(QHideEvent* event)
{
    ContactsNavigation::hideEvent(event);
    if (observing)
        if (const auto core = store())
            core->removeContactsObserver(observer);
    avatars.reset();
    observing = false;
    if (editingNow)
        setEditing(false);
}

void ContactsViewController::resizeEvent(QResizeEvent* event)
{
    ContactsNavigation::resizeEvent(event);
    layoutContent();
}

// The cover takes the table's place only while the table is visible, and otherwise fills the page.
// The banner is 40 pixels high around the middle: at a height of 480 it runs from 220 to 260. It
// is raised after the cover, so it lies on top.
void ContactsViewController::layoutContent()
{
    content->setGeometry(rect());
    const QRect area = table->geometry().isValid() && table->isVisible() ? table->geometry() : content->rect();
    semiTransparentView->setGeometry(area);
    banner->setGeometry(0, height() / 2 - 20, width(), 40);
    semiTransparentView->raise();
    banner->raise();
}

} // namespace contacts_ui

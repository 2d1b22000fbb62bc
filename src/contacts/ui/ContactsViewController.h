#pragma once
// The contacts page and, with a client, the contact picker of other screens: the merged list of
// the contacts store in three segments (all, with a SIP address, favourites), sections with an
// index, a search field, and the detail screen of a chosen contact pushed over the list.
#include "contacts/ContactsSortedByNameDataSource.h"
#include "contacts/ContactsViewDelegate.h"
#include "contacts/ui/ContactsNavigation.h"
#include "contacts/ui/EditContactViewController.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace contacts {
class ContactsCore;
class ContactV2Observer;
} // namespace contacts

namespace widgets {
class FixedSegmentedControl;
}

namespace contacts_ui {

class ContactsIndexStrip;

class AvatarChangeFollower;
class ContactsListModel;
class ContactsDatasourceHelper;

class ContactsViewController : public ContactsNavigation,
                               public contacts::ContactsPicker,
                               public EditContactViewControllerDelegate {
    Q_OBJECT
public:
    enum class LeftState { None, Edit, Done, Cancel };
    enum class RightState { None, Add };
    using DetailFactory = std::function<QWidget*()>;

    explicit ContactsViewController(QWidget* parent = nullptr);
    ~ContactsViewController() override;

    contacts::ContactsViewDelegate* contactsDelegate() const { return client; }
    void setContactsDelegate(contacts::ContactsViewDelegate* delegate) override { client = delegate; }
    bool hideControllButtons() const { return hideButtons; }
    void setHideControllButtons(bool hide) override;
    void setPickNumbers(bool numbers) override;
    void setDetailViewClass(DetailFactory factory);
    std::shared_ptr<ContactsDatasourceHelper> datasourceHelper() const { return helper; }
    void setDatasourceHelper(std::shared_ptr<ContactsDatasourceHelper> helper);
    std::shared_ptr<contacts::ContactsSortedByNameDataSource> dataSource() const { return source; }
    void setDataSource(std::shared_ptr<contacts::ContactsSortedByNameDataSource> source);
    void setSource(const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& source);

    QWidget* requestDetailView(const contacts::ContactRef& contact, contacts::ContactsViewDelegate* delegate);
    void markContactsAsLoaded();
    void reloadRows();
    void selectSegmentBoxTab(int index);
    int selectedSegment() const;
    void setEditing(bool editing);
    bool isEditing() const { return editingNow; }
    void editingDone(EditContactViewController* editor) override;

    // A tap on a row of the main list (tag 1) or of the search results.
    void didSelectRow(int tableTag, const contacts::ContactIndexPath& path);
    void cancel();
    void onEditPressed();
    void onDonePressed();
    void addContact();
    void setLeftState(LeftState state);
    void setRightState(RightState state);
    LeftState leftState() const { return left; }
    RightState rightState() const { return right; }
    QPushButton* leftButton() const { return leftBtn; }
    QPushButton* rightButton() const { return rightBtn; }

    // Rebuilds the rows of both lists; counted, so tests can see coalesced reloads.
    void reloadData();
    // Scrolls the list to the section's header (from the index), or focuses the search field.
    void scrollToSection(int section);
    void reloadSearchResults();
    int reloadCount() const { return reloads; }
    bool reloadPending() const;
    QListView* contactsTableView() const { return table; }
    ContactsIndexStrip* contactsIndexStrip() const { return indexStrip; }
    QListView* searchResultsTableView() const { return results; }
    ContactsListModel* contactsModel() const { return tableRows; }
    ContactsListModel* searchResultsModel() const { return resultRows; }
    QLineEdit* searchBar() const { return search; }
    QWidget* loadingCover() const { return semiTransparentView; }
    QLabel* addressBookBanner() const { return banner; }
    bool contactsLoaded() const { return loaded; }
    bool sipItemsLoaded() const { return sipLoaded; }
    // The cover goes when the shown segment's loaded flag is set.
    void updateLoadingCover();

    std::shared_ptr<contacts::ContactsCore> store() const;

    // Store reports, on the main thread.
    void onContactsChanged();
    void onAddContacts();
    void onRemoveContacts();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void segmentChanged(int index);
    void setSegmentImages();
    void showListOrBanner();
    void deleteRow(const QModelIndex& index);
    void refreshSearch();
    void layoutContent();

    contacts::ContactsViewDelegate* client = nullptr;
    bool hideButtons = false;
    DetailFactory detailFactory;
    std::shared_ptr<ContactsDatasourceHelper> helper;
    std::shared_ptr<contacts::ContactsSortedByNameDataSource> source;
    std::shared_ptr<contacts::ContactV2Observer> observer;
    std::unique_ptr<AvatarChangeFollower> avatars;
    LeftState left = LeftState::None;
    RightState right = RightState::None;
    bool editingNow = false;
    bool loaded = false;
    bool sipLoaded = false;
    bool observing = false;
    int reloads = 0;
    QWidget* content = nullptr;
    QWidget* toolBar = nullptr;
    widgets::FixedSegmentedControl* segment = nullptr;
    QPushButton* leftBtn = nullptr;
    QPushButton* rightBtn = nullptr;
    QLineEdit* search = nullptr;
    QListView* table = nullptr;
    ContactsIndexStrip* indexStrip = nullptr;
    QListView* results = nullptr;
    ContactsListModel* tableRows = nullptr;
    ContactsListModel* resultRows = nullptr;
    QWidget* semiTransparentView = nullptr;
    QLabel* banner = nullptr;
    QTimer* reloadRowsTimer = nullptr;
    QTimer* loadedMarkTimer = nullptr;
};

} // namespace contacts_ui

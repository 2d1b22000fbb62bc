/*
 * Shows one contact as a header above a list whose rows come from a details model, and keeps both
 * current. A new contact, a store report or a show event leads to the same refresh: the model
 * rebuilds its structure, the list is refilled from it, and picture and number go to the header.
 * Store reports pass through an observer that queues them for the card. While shown, the card is
 * the top bar's swing delegate; a swipe moves only the page index, which picks the number that
 * updateStatus hands on.
 */
#include "contacts/ui/ContactViewController.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "contacts/ui/ContactAvatarIdentity.h"
#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactsNavigation.h"
#include "core/Askable.h"
#include "widgets/Keys.h"
#include "widgets/PlainLabel.h"
#include "widgets/RowControls.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QAbstractButton>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace contacts_ui {

using contacts::ContactRef;

namespace {
const QString kTableStyle = QStringLiteral("QListWidget { background: #2e3b4a; border: none; }");
constexpr int kPathRole = Qt::UserRole + 1;

// The row's widget shows the texts; a screen reader reads the row by them.
QString spokenText(const QWidget& cell)
{
    // The cell is read before it is put into the list, when isVisible() would still be false for
    // its children; isHidden() leaves out just those hidden on their own. Labels come before
    // buttons whatever their place in the row, and a text found twice is spoken once.
    QStringList said;
    for (const QLabel* label : cell.findChildren<QLabel*>())
        if (!label->isHidden() && !label->text().trimmed().isEmpty())
            said << label->text().trimmed();
    for (const QAbstractButton* button : cell.findChildren<QAbstractButton*>()) {
        const QString name = button->accessibleName().isEmpty() ? button->text().trimmed() : button->accessibleName();
        if (!button->isHidden() && !name.isEmpty())
            said << name;
    }
    said.removeDuplicates();
    return said.join(QStringLiteral(", "));
}

class CardObserver : public contacts::ContactV2Observer {
public:
    explicit CardObserver(ContactViewController* card)
        : card(card)
    {
    }
    void onContactsChanged(const QList<ContactRef>& list) override
    {
        post([list](ContactViewController* c) { c->onContactsChanged(list); });
    }
    void onRemoveContacts(const QList<ContactRef>& list) override
    {
        post([list](ContactViewController* c) { c->onRemoveContacts(list); });
    }

private:
    // Queues the work even when the report comes on the card's own thread, so the card does not
    // change in the middle of the store's call. The list is captured by value to outlast the
    // report, and the QPointer covers a card deleted before its turn comes.
    void post(std::function<void(ContactViewController*)> work)
    {
        QPointer<ContactViewController> target = card;
        if (target)
            QMetaObject::invokeMethod(
                target.data(),
                [target, work] {
                    if (target)
                        work(target.data());
                },
                Qt::QueuedConnection);
    }
    QPointer<ContactViewController> card;
};

// The header until the profile header screen is registered: the picture and the name.
class FallbackHeader : public QWidget {
public:
    explicit FallbackHeader(QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        picture = new QLabel(this);
        picture->setFixedSize(70, 70);
        picture->setScaledContents(true);
        name = widgets::plainLabel({}, this);
        QFont font = name->font();
        font.setPixelSize(18);
        font.setBold(true);
        name->setFont(font);
        row->addWidget(picture);
        row->addWidget(name, 1);
    }
    QLabel* picture;
    QLabel* name;
};
} // namespace

ContactHeaderHooks& ContactHeaderHooks::installed()
{
    // One set serves all cards. The header type is read only while a card is constructed, so that
    // hook must be filled before; the other two are looked up on each update.
    static ContactHeaderHooks hooks;
    return hooks;
}

ContactViewController::ContactViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactViewController"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    head = widgets::ScreenRegistry::make(QStringLiteral("SquareProfileHeaderView"));
    if (head) {
        head->setParent(this);
        if (const auto& set = ContactHeaderHooks::installed().setHeaderType)
            set(head, 1);
        else
            head->setProperty("headerType", 1);
    } else {
        head = new FallbackHeader(this);
    }
    head->setObjectName(QStringLiteral("header"));
    head->setFixedHeight(90);
    column->addWidget(head);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("table"));
    list->setStyleSheet(kTableStyle);
    widgets::readControlsInRows(list);
    column->addWidget(list, 1);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QPoint at = item->data(kPathRole).toPoint();
        if (model)
            model->didSelectRow(at.x(), at.y());
    });
    observer = std::make_shared<CardObserver>(this);
    avatars = std::make_unique<AvatarChangeFollower>(this, [this](const QUrl& uid) { avatarChanged(uid); });
    if (const auto store = core::Askable::askFor(contacts::kCtxCoreInstance))
        store->addContactsObserver(observer);
    // Comes last because it ends in reloadTable, which needs the list to exist.
    setContactDataSourceProtocolDelegate(std::make_shared<ContactDetailsDataSource>());
}

ContactViewController::~ContactViewController()
{
    // The hideEvent override no longer runs once this destructor is done, so the bar must be
    // released here. The comparison leaves a delegate set by another screen in place.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar); bar && bar->swingDelegate() == this)
        bar->setSwingDelegate(nullptr);
    if (const auto store = core::Askable::askFor(contacts::kCtxCoreInstance))
        store->removeContactsObserver(observer);
}

void ContactViewController::setContact(const ContactRef& contact)
{
    // Set before the refresh, since the model can reach the card's contact through its delegate
    // pointer and the two updates read it directly.
    shown = contact;
    reloadContactView();
    updateAvatar();
    updateStatus();
}

void ContactViewController::setContactDataSourceProtocolDelegate(std::shared_ptr<ContactDetailsDataSource> next)
{
    // The old model is shared and may live on elsewhere; still connected, its changes would go on
    // reloading this table.
    if (model)
        disconnect(model.get(), nullptr, this, nullptr);
    model = std::move(next);
    if (!model)
        return;
    model->setViewControllerDelegate(this);
    // Queued: the change may come from a button of a row that the reload replaces.
    connect(model.get(), &ContactDetailsDataSource::tableChanged, this, &ContactViewController::reloadTable,
            Qt::QueuedConnection);
    reloadContactView();
}

void ContactViewController::setSubscribedNumber(const QString& number)
{
    subscribed = number;
    // The fallback has no place for a number, so only the stored value changes. It declares no
    // Q_OBJECT, which is why dynamic_cast tells it apart and not qobject_cast.
    if (dynamic_cast<FallbackHeader*>(head))
        return;
    if (const auto& set = ContactHeaderHooks::installed().setSubscribedNumber)
        set(head, number);
    else
        head->setProperty("subscribedNumber", number);
}

void ContactViewController::reloadContactView()
{
    if (!model)
        return;
    // The structure has to be rebuilt before the rows are read. The model's own tableChanged goes
    // straight to reloadTable and skips this step.
    model->buildTableStructure();
    reloadTable();
}

void ContactViewController::reloadTable()
{
    list->clear();
    if (!model)
        return;
    for (int s = 0; s < model->numberOfSections(); ++s)
        for (int r = 0; r < model->numberOfRows(s); ++r) {
            QWidget* cell = model->cellForRow(s, r);
            auto* item = new QListWidgetItem(list);
            // Section in x and row in y: row 2 of section 1 is stored as (1, 2), and the click
            // handler reads it back in that order.
            item->setData(kPathRole, QPoint(s, r));
            // An item widget does not size its item, so the height of 60 must come from the hint.
            // A null cell still leaves an empty row of that height.
            item->setSizeHint(QSize(0, 60));
            if (cell) {
                item->setData(Qt::AccessibleTextRole, spokenText(*cell));
                list->setItemWidget(item, cell);
            }
        }
}

void ContactViewController::updateAvatar()
{
    if (!shown)
        return;
    QImage picture;
    // The first number's picture wins, and the contact's own is the fallback. avatarChanged
    // compares against the same two uids, so a change to this choice belongs there too.
    const auto items = shown->subAccounts();
    if (!items.isEmpty())
        picture = ContactAvatarIdentity::pictureOf(*items.first(), false);
    if (picture.isNull())
        picture = ContactAvatarIdentity::pictureOf(*shown, true);
    if (auto* fallback = dynamic_cast<FallbackHeader*>(head)) {
        fallback->picture->setPixmap(QPixmap::fromImage(picture));
        fallback->name->setText(contacts::shownName(*shown));
    } else if (const auto& set = ContactHeaderHooks::installed().setAvatar) {
        set(head, picture);
    } else {
        head->setProperty("avatar", picture);
    }
}

void ContactViewController::updateStatus()
{
    if (!shown)
        return;
    // The page count is set from outside and may exceed the contact's numbers: on page 2 of a
    // contact with two numbers there is no item, and the subscribed number stays as it was.
    if (const contacts::SubaccountRef item = pageSubaccount())
        setSubscribedNumber(contacts::rawCallItem(item->callItem()));
}

void ContactViewController::setNumberOfPages(int count)
{
    pages = std::max(0, count);
    // Keeps the page inside the new count: page 4 with a count of 3 becomes 2, and a count of 0
    // gives page 0. The inner max matters because std::clamp must not get an upper bound below the
    // lower one.
    page = std::clamp(page, 0, std::max(0, pages - 1));
}

contacts::SubaccountRef ContactViewController::pageSubaccount() const
{
    const auto items = shown ? shown->subAccounts() : QList<contacts::SubaccountRef>();
    return page >= 0 && page < items.size() ? items[page] : nullptr;
}

// The header and the table stay as they are on a page change.
void ContactViewController::onSwingLeft()
{
    // With 3 pages, page 2 goes on to 0, and onSwingRight takes 0 back to 2. With one page or none
    // the index stays.
    if (pages > 1)
        page = page + 1 >= pages ? 0 : page + 1;
}

void ContactViewController::onSwingRight()
{
    if (pages > 1)
        page = page == 0 ? pages - 1 : page - 1;
}

void ContactViewController::messageComposeViewControllerDidFinishWithResult(platform::Composer::MessageResult result)
{
    using R = platform::Composer::MessageResult;
    // Other results end without an alert.
    if (result == R::Sent)
        widgets::showOkAlert(widgets::localized("SMS has been sent."), widgets::localized("Thanks!"));
    else if (result == R::Failed)
        widgets::showOkAlert(widgets::localized("SMS"), widgets::localized("Unknown error"));
}

void ContactViewController::onContactsChanged(const QList<ContactRef>& changed)
{
    // Reports name whichever contacts changed, so those without the shown one are ignored. The
    // number is refreshed as well because the contact's sub-accounts may differ now.
    if (shown && contacts::containsContact(changed, shown)) {
        reloadContactView();
        updateAvatar();
        updateStatus();
    }
}

void ContactViewController::onRemoveContacts(const QList<ContactRef>& removed)
{
    if (shown && contacts::containsContact(removed, shown))
        ContactsNavigation::pop(this);
}

void ContactViewController::avatarChanged(const QUrl& uid)
{
    if (!shown)
        return;
    const auto items = shown->subAccounts();
    // Only the first number's uid counts besides the contact's own; the pictures of further
    // numbers are not used by the header.
    if (uid == shown->uid() || (!items.isEmpty() && items.first()->uid() == uid))
        updateAvatar();
}

void ContactViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reloadContactView();
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar)) {
        // The bar is set up on each show and not once in the constructor, because hideEvent gives
        // the delegate up.
        bar->setMode(1);
        if (shown)
            bar->setAuxLabelText(contacts::shownName(*shown));
        bar->setRightButtonAction(nullptr, QString(), {}, QImage());
        // Swipes on the bar now page through the card.
        bar->setSwingDelegate(this);
    }
    updateStatus();
    updateAvatar();
}

void ContactViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The next screen may have taken the bar before this one is hidden; clearing without the check
    // would cut off its swipes.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar); bar && bar->swingDelegate() == this)
        bar->setSwingDelegate(nullptr);
}

} // namespace contacts_ui

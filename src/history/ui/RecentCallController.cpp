/*
 * Shows the calls with one remote party: a header, a row per call, and below them rows that depend
 * on whether the address belongs to a contact. For an unknown address these rows lead to a new
 * contact or add the address to an existing one, and a call with recordings gets a button that
 * opens a player. Other screens are made by name through the registry, with plain widgets where
 * the header, picker or editor is not registered. The order in which buildRows adds rows is what
 * didSelectRow and recordingsButton rely on.
 */
#include "history/ui/RecentCallController.h"

#include "history/RecentCallState.h"
#include "history/ui/RecentsImages.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "platform/UserDefaults.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/PageNavigation.h"
#include "widgets/PlainLabel.h"
#include "widgets/RowControls.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"
#include "widgets/UnderlayedStripe.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace history_ui {

namespace {

// In pixels. The table starts 26 below the header, which leaves room for the "Calls" heading of
// 24.
constexpr int kHeaderHeight = 90;
constexpr int kRowHeight = 44;

// The default covers missed calls and states not listed here, so an unknown state looks like a
// failed incoming call.
QString iconName(qint32 state)
{
    switch (state) {
    case history::rcsInAswered: return QStringLiteral("incoming_icon");
    case history::rcsOutAnswered: return QStringLiteral("outgoing_icon");
    case history::rcsUnAnswered:
    case history::rcsBusy:
    case history::rcsFailed: return QStringLiteral("outgoing_failed_icon");
    default: return QStringLiteral("incoming_failed_icon");
    }
}

QLabel* whiteLabel(const QString& text, QWidget* parent, int pixels = 14, bool bold = false)
{
    auto* label = widgets::plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

// Until the contacts screens register their picker: the contacts by name, a tap picks one.
class PlainContactPicker : public QWidget {
public:
    PlainContactPicker(const QList<contacts::ContactRef>& contacts, std::function<void(contacts::ContactRef)> picked,
                       std::function<void()> cancelled)
    {
        setObjectName(QStringLiteral("plainContactPicker"));
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        list = new QListWidget(this);
        for (const auto& contact : contacts)
            list->addItem(contact->displayName());
        column->addWidget(list);
        auto* cancel = new QPushButton(widgets::localized("Cancel"), this);
        column->addWidget(cancel);
        // The lambda owns a copy of the list in the order shown, so the row number finds the
        // contact even when two have the same name.
        QObject::connect(list, &QListWidget::itemClicked, this, [this, contacts, picked](QListWidgetItem* item) {
            const int row = list->row(item);
            if (row >= 0 && row < contacts.size())
                picked(contacts.at(row));
        });
        QObject::connect(cancel, &QPushButton::clicked, this, [cancelled] { cancelled(); });
    }
    QListWidget* list = nullptr;
};

// Until the contacts screens register their editor: first and last name, and Save stores the
// contact as a new one.
class PlainContactEditor : public QWidget {
public:
    PlainContactEditor(contacts::ContactRef contact, const RecentsServices& services)
    {
        setObjectName(QStringLiteral("plainContactEditor"));
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        first = new QLineEdit(this);
        first->setPlaceholderText(widgets::localized("First name"));
        last = new QLineEdit(this);
        last->setPlaceholderText(widgets::localized("Last name"));
        // The address is shown for information and cannot be edited; createNewContact gives the
        // contact exactly one sub-account.
        const auto items = contact->subAccounts();
        auto* item = widgets::plainLabel(items.isEmpty() ? QString() : items.first()->callItemAsSip(), this);
        auto* save = new QPushButton(widgets::localized("Save"), this);
        save->setObjectName(QStringLiteral("saveButton"));
        column->addWidget(first);
        column->addWidget(last);
        column->addWidget(item);
        column->addWidget(save);
        column->addStretch();
        // Copied out because services is a reference to the controller's member, and the lambda
        // must not depend on the controller still being there.
        auto store = services.storeContact;
        QObject::connect(save, &QPushButton::clicked, this, [this, contact, store] {
            // The names reach the contact on Save, so leaving the page another way stores nothing.
            contact->setFirstName(first->text());
            contact->setLastName(last->text());
            if (store)
                store(contact);
            widgets::PageNavigation::pop(this);
        });
    }
    QLineEdit* first = nullptr;
    QLineEdit* last = nullptr;
};

// Must choose the same way as dismiss: a screen shown by the presenter is closed by it, and a
// pushed page is popped.
void present(QWidget* screen, QWidget* from)
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(screen);
    else
        widgets::PageNavigation::push(screen, from);
}

// The presenter is not told which screen to close, so call this for the screen it is showing.
void dismiss(QWidget* screen)
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    else
        widgets::PageNavigation::pop(screen);
}

} // namespace

RecentCallController::RecentCallController(const QList<history::Recent2Call>& calls, RecentsServices servicesIn,
                                           QWidget* parent)
    : QWidget(parent)
    , calls_(calls)
    , services(std::move(servicesIn))
{
    setObjectName(QStringLiteral("RecentCallController"));
    // The screen deletes itself when closed, so it has to be made with new, and callbacks that may
    // come later need a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // The first call's address stands for the whole list, so the calls are expected to share one
    // remote party. An empty list gives an empty address.
    remoteSipUri_ = calls_.isEmpty() ? QString() : calls_.first().remoteSipUri;
    // Decided once for the life of the screen: buildRows and didSelectRow both go by this value,
    // so the rows and their taps stay in agreement.
    isExistingContact_ = services.findContact && services.findContact(remoteSipUri_) != nullptr;

    sphv_ = widgets::ScreenRegistry::make(QStringLiteral("SquareProfileHeaderView"));
    if (sphv_) {
        sphv_->setParent(this);
        sphv_->setProperty("headerType", 1);
    } else {
        // A plain header until the profile header is there: the default picture and the title.
        sphv_ = new QWidget(this);
        auto* row = new QHBoxLayout(sphv_);
        auto* avatar = new widgets::ImageView(sphv_);
        avatar->setFixedSize(60, 60);
        avatar->setImage(services.defaultAvatar ? services.defaultAvatar()
                                                : RecentsImages::named(QStringLiteral("default_avatar")));
        // Set in this branch only, so showEvent tests the label before it writes the title.
        headerLabel_ = whiteLabel(title(), sphv_, 18, true);
        row->addWidget(avatar);
        row->addWidget(headerLabel_, 1);
    }
    detailsTableView_ = new QListWidget(this);
    detailsTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    detailsTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailsTableView_->setResizeMode(QListView::Adjust);
    widgets::readControlsInRows(detailsTableView_);
    auto* tableHeader = whiteLabel(widgets::localized("Calls"), this, 16, true);
    tableHeader->setObjectName(QStringLiteral("callsHeader"));
    // Placed once, since it does not depend on the size of the window; resizeEvent moves the
    // header and the table.
    tableHeader->setGeometry(10, kHeaderHeight, 300, 24);
    connect(detailsTableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { didSelectRow(detailsTableView_->row(item)); });
    buildRows();
    // resizeEvent uses the header and the table without a test, so both are created before the
    // first resize.
    resize(320, 436);
}

// Tries the contact's name first, preferring the parent contact's, then the user part if
// "useShortURLOnScreens" is set, then the full address. The contact is looked up again on each
// call, so a changed name appears the next time the screen is shown, and a contact that is gone
// falls through to the address.
QString RecentCallController::title() const
{
    if (isExistingContact_ && services.findContact)
        if (const auto item = services.findContact(remoteSipUri_))
            return item->parentContact() ? item->parentContact()->displayName() : item->displayName();
    if (platform::UserDefaults::standard().boolValue(QStringLiteral("useShortURLOnScreens"))) {
        const QVariant user = core::Transform::transform(remoteSipUri_, calling::kSipCoreUrlUser);
        if (user.typeId() == QMetaType::QString && !user.toString().isEmpty())
            return user.toString();
    }
    return remoteSipUri_;
}

void RecentCallController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sphv_->setGeometry(0, 0, width(), kHeaderHeight);
    // At a height of 436 the table gets 320. Below 116 the difference would be negative, so it is
    // held at 0.
    detailsTableView_->setGeometry(0, kHeaderHeight + 26, width(), std::max(0, height() - kHeaderHeight - 26));
}

// Adds one entry to recordingButtons_ per call, null when there is no recording. It must therefore
// run once per call and in order, or the entries no longer match the indexes of calls_.
QWidget* RecentCallController::callRow(const history::Recent2Call& call, int index)
{
    // Made without a parent; setItemWidget hands it to the table.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("recentCallInfo"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    auto* icon = new widgets::ImageView(RecentsImages::named(iconName(call.callState)), row);
    icon->setFixedSize(20, 20);
    layout->addWidget(icon);
    layout->addWidget(whiteLabel(call.time.toString(QStringLiteral("HH:mm")), row, 15, true));
    layout->addWidget(whiteLabel(call.time.toString(QStringLiteral("dd, MM, yyyy")), row), 1);
    // A call without a recordings value is treated like one with an empty list.
    const QStringList recordings = call.recordings.value_or(QStringList());
    QToolButton* button = nullptr;
    if (!recordings.isEmpty()) {
        button = new QToolButton(row);
        button->setAutoRaise(true);
        button->setIconSize(QSize(32, 22));
        button->setIcon(QIcon(QPixmap::fromImage(RecentsImages::named(QStringLiteral("casette_icon.png")))));
        button->setAccessibleName(widgets::localized("Recordings"));
        // Captures the index, not the names; buttonRecordingsClicked reads them from calls_ when
        // tapped.
        connect(button, &QToolButton::clicked, this, [this, index] { buttonRecordingsClicked(index); });
        layout->addWidget(button);
    }
    recordingButtons_.append(button);
    return row;
}

QWidget* RecentCallController::stripeRow(const QString& text, bool arrow)
{
    auto* stripe = widgets::UnderlayedStripe::withDefaultStyle();
    stripe->setObjectName(QStringLiteral("recentCallNone"));
    stripe->setRightText(text);
    if (arrow)
        stripe->setLeftImage(RecentsImages::named(QStringLiteral("right_icon_white")));
    return stripe;
}

void RecentCallController::buildRows()
{
    detailsTableView_->clear();
    // The old buttons go with their rows, so this list starts anew and keeps in step with calls_.
    recordingButtons_.clear();
    const auto add = [this](QWidget* widget) {
        auto* item = new QListWidgetItem(detailsTableView_);
        // The item does not take its height from the widget set on it, so without a hint the row
        // would not fit its contents.
        item->setSizeHint(QSize(1, kRowHeight));
        // Read once, here: "rowText" must be set on the widget before it is passed to add.
        item->setData(Qt::AccessibleTextRole, widget->property("rowText"));
        detailsTableView_->setItemWidget(item, widget);
    };
    for (int i = 0; i < calls_.size(); ++i) {
        QWidget* row = callRow(calls_.at(i), i);
        row->setProperty("rowText", calls_.at(i).time.toString(QStringLiteral("HH:mm dd, MM, yyyy")));
        add(row);
    }
    // These two rows must directly follow the calls and keep this order. With three calls,
    // creating is row 3 and adding is row 4, as didSelectRow expects.
    if (!isExistingContact_) {
        QWidget* create = stripeRow(widgets::localized("create new contact"), true);
        create->setProperty("rowText", widgets::localized("create new contact"));
        add(create);
        QWidget* existing = stripeRow(widgets::localized("add to existing contact"), true);
        existing->setProperty("rowText", widgets::localized("add to existing contact"));
        add(existing);
        return;
    }
    // For a known contact the last rows are informative, and tapping them does nothing.
    QWidget* account = stripeRow(widgets::localized(" account"), false);
    account->setProperty("rowText", widgets::localized(" account"));
    add(account);
    auto* mobile = new QWidget;
    mobile->setObjectName(QStringLiteral("recentCallMobile"));
    auto* layout = new QHBoxLayout(mobile);
    layout->addWidget(whiteLabel(widgets::localized("Mobile"), mobile, 14, true));
    layout->addWidget(whiteLabel(remoteSipUri_, mobile), 1);
    mobile->setProperty("rowText", widgets::localized("Mobile") + QLatin1Char(' ') + remoteSipUri_);
    add(mobile);
}

// Gives the text stored by buildRows, or an empty string when there is no such row.
QString RecentCallController::rowText(int row) const
{
    QListWidgetItem* item = detailsTableView_->item(row);
    return item ? item->data(Qt::AccessibleTextRole).toString() : QString();
}

// Null means either an index out of range or a call without recordings.
QWidget* RecentCallController::recordingsButton(int callIndex) const
{
    return callIndex >= 0 && callIndex < recordingButtons_.size() ? recordingButtons_.at(callIndex).data() : nullptr;
}

// Rows of calls fall through both tests, so tapping them does nothing; their recordings open
// through the button.
void RecentCallController::didSelectRow(int row)
{
    if (isExistingContact_)
        return;
    if (row == calls_.size())
        createNewContact();
    else if (row == calls_.size() + 1)
        addToExistingContact();
}

// The contact made here exists in memory only. A registered editor gets it as a property along
// with this object as its delegate, while the plain editor stores it on Save.
QWidget* RecentCallController::createNewContact()
{
    auto contact = contacts::ContactV2::create();
    auto item = std::make_shared<contacts::ContactV2Subaccount>();
    item->setCallItem(sipCallItemOf(remoteSipUri_));
    contact->addSubaccount(item);
    QWidget* editor = widgets::ScreenRegistry::make(QStringLiteral("EditContactViewController"));
    if (editor) {
        editor->setProperty("contact", core::ref(contact));
        editor->setProperty("editorDelegate", QVariant::fromValue(static_cast<QObject*>(this)));
    } else {
        editor = new PlainContactEditor(contact, services);
    }
    widgets::PageNavigation::push(editor, this);
    return editor;
}

QWidget* RecentCallController::addToExistingContact()
{
    // The picker may outlive this screen; the guarded pointer then turns its callbacks into
    // no-ops.
    QPointer<RecentCallController> self(this);
    const auto picked = [self](const contacts::ContactRef& contact) {
        if (self)
            self->contactsViewControllerShouldContinueAfterSelectingContact(contact);
    };
    QWidget* picker = widgets::ScreenRegistry::make(QStringLiteral("ContactsViewController"));
    // A picker that tells which contact was chosen; anything else gets the plain one.
    if (picker && picker->metaObject()->indexOfSignal("contactPicked(QVariant)") >= 0) {
        picker->setProperty("pickerMode", true);
        // The picker's class is known only by name at run time, so the connection uses signature
        // strings. A wrong one would fail only when run, which is why the signal is looked up
        // first.
        connect(picker, SIGNAL(contactPicked(QVariant)), this, SLOT(onContactPicked(QVariant)));
        // Cancelling is optional for a registered picker; one without this signal is still
        // accepted.
        if (picker->metaObject()->indexOfSignal("pickerCancelled()") >= 0)
            connect(picker, SIGNAL(pickerCancelled()), this, SLOT(contactsViewControllerDidCancel()));
    } else {
        // Also reached with a null picker, which delete ignores. A screen without contactPicked
        // could not report the choice, so it is discarded.
        delete picker;
        picker = new PlainContactPicker(services.contacts ? services.contacts() : QList<contacts::ContactRef>(), picked,
                                        [self] {
                                            if (self)
                                                self->contactsViewControllerDidCancel();
                                        });
    }
    // Remembered so that closePicker can find the picker after a choice or a cancel.
    picker_ = picker;
    present(picker, this);
    return picker;
}

// Adds the address to the chosen contact, stores it and closes the picker. The result is false on
// every path, as nothing is left for the picker to do.
bool RecentCallController::contactsViewControllerShouldContinueAfterSelectingContact(
    const contacts::ContactRef& contact)
{
    if (!contact) {
        closePicker();
        return false;
    }
    const QString item = sipCallItemOf(remoteSipUri_);
    // The address is compared in the converted form in which it would be added. A contact that
    // already has it is neither changed nor stored again.
    bool known = false;
    for (const auto& sub : contact->subAccounts())
        known = known || sub->callItem() == item;
    if (!known) {
        auto sub = std::make_shared<contacts::ContactV2Subaccount>();
        sub->setCallItem(item);
        contact->addSubaccount(sub);
        // A missing storeContact is handled like a failed one: it is logged, and the picker closes
        // all the same.
        if (!services.storeContact || !services.storeContact(contact))
            LOGE("The contact %@ with %@ could not be stored", contact->displayName(), item);
    }
    closePicker();
    return false;
}

void RecentCallController::contactsViewControllerDidCancel() { closePicker(); }

// Receives the choice of a registered picker; from here on it takes the same path as the plain
// one.
void RecentCallController::onContactPicked(const QVariant& contact)
{
    contactsViewControllerShouldContinueAfterSelectingContact(core::as<contacts::ContactV2>(contact));
}

void RecentCallController::closePicker()
{
    if (!picker_)
        return;
    // The member is cleared before the picker is dismissed, so a cancel that arrives during the
    // dismissal finds nothing left to close.
    QWidget* picker = picker_;
    picker_ = nullptr;
    dismiss(picker);
}

// Opens the player for one call's recordings, or returns null for a bad index or when no player is
// registered.
QWidget* RecentCallController::buttonRecordingsClicked(int callIndex)
{
    if (callIndex < 0 || callIndex >= calls_.size())
        return nullptr;
    const QStringList tracks = calls_.at(callIndex).recordings.value_or(QStringList());
    QWidget* player = widgets::ScreenRegistry::make(QStringLiteral("AudioPlayerViewController"));
    if (!player) {
        LOGW("No audio player in this build: recordings %@ not played", tracks.join(QStringLiteral(", ")));
        return nullptr;
    }
    // Set before the player is shown, so it has its tracks when it appears.
    player->setProperty("tracks", tracks);
    player_ = player;
    present(player, this);
    return player;
}

// Clears player_ first, as closePicker does with the picker, so a second close does nothing.
void RecentCallController::onPopupWrappingViewCloseButton()
{
    if (!player_)
        return;
    QWidget* player = player_;
    player_ = nullptr;
    // The player is known only as a widget, so the method is looked up by name; a player without
    // it is just dismissed.
    if (player->metaObject()->indexOfMethod("stopPlaying()") >= 0)
        QMetaObject::invokeMethod(player, "stopPlaying");
    dismiss(player);
}

void RecentCallController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeTable(detailsTableView_);
        customizer->customizeAppBackground(this);
    }
    // Worked out at each showing, because the contact may have been renamed meanwhile and the top
    // bar may carry another screen's text. The header label and the bar get the same title.
    const QString text = title();
    if (headerLabel_)
        headerLabel_->setText(text);
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar)) {
        bar->setMode(1);
        bar->setAuxLabelText(text);
    }
}

} // namespace history_ui

/*
 * Models the table of a contact screen: it turns the contact into sections of marked rows, makes
 * the cell for a row and carries out what a touch on a row or button asks for. The marker is the
 * link, as it selects both builder and action from two tables filled in the constructor.
 * buildTableStructure has to run before rows are counted or made; it also fills the maps from an
 * item's index, the lid, to its number and buttons. The buttons of a call row carry that index in
 * their tag property, so an action finds the number without the row.
 */
#include "contacts/ui/ContactDetailsDataSource.h"

#include "accounts/Keys.h"
#include "calling/CallMaker.h"
#include "calling/ValidationCenter.h"
#include "contacts/ContactSortName.h"
#include "contacts/ContactV2Group.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "contacts/VCard.h"
#include "contacts/ui/CheckRateView.h"
#include "contacts/ui/ContactRowCells.h"
#include "contacts/ui/ContactViewController.h"
#include "contacts/ui/ContactsNavigation.h"
#include "contacts/ui/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "platform/Composer.h"
#include "platform/UserDefaults.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace contacts_ui {

using contacts::ContactRef;
using contacts::SubaccountRef;

// Returned by reference so that the set can be exchanged at run time. A single function may also
// be left empty, which the code that uses the hooks checks for.
ContactPresenceHooks& ContactPresenceHooks::installed()
{
    // The numbers' own presence, which the presence service answers once it runs.
    static ContactPresenceHooks hooks{
        [](const contacts::ContactV2Subaccount& item) { return item.subscribedToPresence(); },
        [](contacts::ContactV2Subaccount& item, bool on) { item.setSubscribedToPresence(on); },
        [](const contacts::ContactV2Subaccount& item) { return item.presenceStatus(); }};
    return hooks;
}

// An empty hook reads as not subscribed, which also keeps the subscribe row out of the table.
bool ContactPresenceHooks::subscribed(const contacts::ContactV2Subaccount& item)
{
    const auto& hooks = installed();
    return hooks.subscribedToPresence && hooks.subscribedToPresence(item);
}

void ContactPresenceHooks::subscribe(contacts::ContactV2Subaccount& item, bool on)
{
    const auto& hooks = installed();
    if (hooks.setSubscribedToPresence)
        hooks.setSubscribedToPresence(item, on);
}

namespace {
bool subscribed(const contacts::ContactV2Subaccount& item) { return ContactPresenceHooks::subscribed(item); }

QPushButton* iconButton(const QString& image, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(image);
    button->setFixedSize(40, 40);
    button->setToolTip(text);
    return button;
}
// What the star does, as a screen reader says it: the star itself is only a picture.
QString favouriteActionName(bool favourite)
{
    return favourite ? widgets::localized("Remove from favorites") : widgets::localized("Add to favorites");
}
} // namespace

ContactDetailsDataSource::ContactDetailsDataSource()
{
    // The video and chat markers have no builder because they stand for buttons inside a call row,
    // not for rows.
    rowBuilders = {
        {markers::mobNo, &ContactDetailsDataSource::rowForMobileNo},
        {markers::sipCall, &ContactDetailsDataSource::rowForCall},
        {markers::gsmCall, &ContactDetailsDataSource::rowForCall},
        {markers::sub, &ContactDetailsDataSource::rowForSubscribe},
        {markers::email, &ContactDetailsDataSource::rowForEmail},
        {markers::www, &ContactDetailsDataSource::rowForWeb},
        {markers::editShareCtx, &ContactDetailsDataSource::rowForEditShareCtx},
        {markers::btnBack, &ContactDetailsDataSource::rowForBack},
        {markers::favtab, &ContactDetailsDataSource::rowForFavorite},
    };
    // Markers absent here, such as mobNo and editShareCtx, make rows that do nothing when touched;
    // the latter works through its own buttons.
    rowActions = {
        {markers::sipCall, &ContactDetailsDataSource::actionFreeCall},
        {markers::gsmCall, &ContactDetailsDataSource::actionGSMCall},
        {markers::sub, &ContactDetailsDataSource::actionSubscribe},
        {markers::email, &ContactDetailsDataSource::actionEmail},
        {markers::www, &ContactDetailsDataSource::actionOpenWWW},
        {markers::btnBack, &ContactDetailsDataSource::actionBack},
        {markers::sipMsg, &ContactDetailsDataSource::actionFreeChatMsg},
        {markers::gsmMsg, &ContactDetailsDataSource::actionGSMChat},
        {markers::fav, &ContactDetailsDataSource::actionFavoriteCycle},
    };
}

ContactViewController* ContactDetailsDataSource::viewControllerDelegate() const { return card; }

void ContactDetailsDataSource::setViewControllerDelegate(ContactViewController* value) { card = value; }

// The contact is read from the card each time and not kept, so a contact changed there is seen
// here at once; without a card it is null.
ContactRef ContactDetailsDataSource::contact() const { return card ? card->contact() : nullptr; }

void ContactDetailsDataSource::buildTableStructure()
{
    callItemToLID.clear();
    LIDToSubAccount.clear();
    sipItemsByLID.clear();
    gsmItemsByLID.clear();
    if (!contact())
        return;
    structure.clear();
    // The names do not give the order: the section with the edit and back rows is appended first
    // and becomes section 0. The numbers become section 1, which is left out for a contact without
    // items.
    buildSecondSection();
    if (!contact()->subAccounts().isEmpty())
        buildFirstSection();
}

void ContactDetailsDataSource::buildSecondSection()
{
    QList<CVCPair> section{CVCPair::make(markers::editShareCtx, {}, nullptr)};
    if (card && card->contactDelegate())
        section.append(CVCPair::make(markers::btnBack, {}, nullptr));
    structure.append(section);
}

// Collects rows, mails and web addresses separately in one pass, so that the addresses of all
// items come after the last number. One item that has a SIP form, a phone form and an e-mail, but
// no subscription, gives mobNo, sipCall, gsmCall, email.
void ContactDetailsDataSource::buildFirstSection()
{
    QList<CVCPair> rows;
    QList<CVCPair> mails;
    QList<CVCPair> webs;
    QStringList seenMail;
    QStringList seenWeb;
    const bool video = platform::UserDefaults::standard().boolValue(QStringLiteral("videoCall"));
    const QList<SubaccountRef> items = contact()->subAccounts();
    // The lid is the item's position in the contact's list, so it holds only until that list
    // changes; after that the table must be built anew.
    for (int lid = 0; lid < items.size(); ++lid) {
        const SubaccountRef& item = items[lid];
        const QString sip = item->callItemAsSip();
        const QString gsm = item->callItemAsGsm();
        LIDToSubAccount[lid] = item;
        QList<CVCPair> sipButtons;
        if (!sip.isEmpty()) {
            sipButtons << CVCPair::make(markers::sipCall, sip, item);
            if (video)
                sipButtons << CVCPair::make(markers::sipVid, sip, item);
            sipButtons << CVCPair::make(markers::sipMsg, sip, item);
        }
        sipItemsByLID[lid] = sipButtons;
        QList<CVCPair> gsmButtons;
        if (!gsm.isEmpty())
            gsmButtons << CVCPair::make(markers::gsmCall, gsm, item) << CVCPair::make(markers::gsmMsg, gsm, item);
        gsmItemsByLID[lid] = gsmButtons;
        // Keyed by the whole item: a SIP and a phone number with the same digits stay apart.
        if (!item->callItem().isEmpty())
            callItemToLID[item->callItem()] = lid;
        if (!item->callItem().isEmpty())
            rows << CVCPair::make(markers::mobNo, item->callItem(), item);
        if (!sip.isEmpty())
            rows << CVCPair::make(markers::sipCall, sip, item);
        if (!gsm.isEmpty())
            rows << CVCPair::make(markers::gsmCall, gsm, item);
        // A subscribe row needs both a SIP form and an active subscription at the time of
        // building.
        if (!sip.isEmpty() && subscribed(*item))
            rows << CVCPair::make(markers::sub, sip, item);
        // Several items may carry the same address; it is shown once, with the first item as its
        // source. The comparison is exact, so a difference in case gives two rows.
        if (!item->email().isEmpty() && !seenMail.contains(item->email())) {
            seenMail << item->email();
            mails << CVCPair::make(markers::email, item->email(), item);
        }
        if (!item->www().isEmpty() && !seenWeb.contains(item->www())) {
            seenWeb << item->www();
            webs << CVCPair::make(markers::www, item->www(), item);
        }
    }
    structure.append(rows + mails + webs);
}

int ContactDetailsDataSource::numberOfRows(int section) const
{
    return section >= 0 && section < structure.size() ? int(structure[section].size()) : 0;
}

// Tells a builder where its row lies in the section: 0 first, 1 between, 2 last, 3 alone. A
// section of three rows gives 0, 1, 2. The builders below take no notice of it.
int ContactDetailsDataSource::positionFor(int row, int rows)
{
    if (row == 0)
        return rows == 1 ? 3 : 0;
    return row == rows - 1 ? 2 : 1;
}

// Mail and web rows have a source as well but answer -1, since they stand for an address and not
// for the number. Other rows are matched by comparing their source with the items in the map; rows
// without a source, such as edit and back, answer -1 too.
int ContactDetailsDataSource::lidForRow(int section, int row) const
{
    if (section < 0 || section >= structure.size() || row < 0 || row >= structure[section].size())
        return -1;
    const CVCPair& pair = structure[section][row];
    if (pair.marker == markers::email || pair.marker == markers::www || !pair.source)
        return -1;
    for (auto it = LIDToSubAccount.cbegin(); it != LIDToSubAccount.cend(); ++it)
        if (it.value() == pair.source)
            return it.key();
    return -1;
}

QWidget* ContactDetailsDataSource::cellForRow(int section, int row)
{
    if (section < 0 || section >= structure.size() || row < 0 || row >= structure[section].size())
        return nullptr;
    // The builders are not given the pair: they read current and currentLid, so both must be set
    // before the call, and the next cell overwrites them. Anything a button needs later has to be
    // stored with the button, as rowForCall does with the tag.
    current = structure[section][row];
    currentLid = lidForRow(section, row);
    const Builder builder = rowBuilders.value(current.marker);
    if (!builder)
        return nullptr;
    QWidget* cell = (this->*builder)(row, positionFor(row, int(structure[section].size())));
    if (cell) {
        // A row without a number has lid -1 but gets tag 0, which is also the tag of the first
        // number's rows; the marker property tells them apart.
        cell->setProperty("tag", qMax(0, currentLid));
        cell->setProperty("marker", current.marker);
        cell->setMinimumHeight(60);
    }
    return cell;
}

void ContactDetailsDataSource::didSelectRow(int section, int row)
{
    if (section < 0 || section >= structure.size() || row < 0 || row >= structure[section].size())
        return;
    if (const Action action = rowActions.value(structure[section][row].marker))
        (this->*action)(RowPath{section, row});
}

QWidget* ContactDetailsDataSource::rowForMobileNo(int, int)
{
    auto* cell = new ContactMobileInfoRowCell();
    const QString item = current.value.toString();
    // Call items starting with gsm are labelled Mobile and get no presence. The others are
    // labelled as a SIP address or user id and take their presence from the hook.
    if (item.startsWith(QLatin1String("gsm"))) {
        cell->phoneTypeLabel->setText(widgets::localized("Mobile"));
    } else {
        cell->phoneTypeLabel->setText(core::Askable::askForBool(contacts::kAppIsTolvEx, false)
                                          ? widgets::localized("UserID")
                                          : widgets::localized("SIP"));
        const auto& hooks = ContactPresenceHooks::installed();
        cell->setPresenceStatus(hooks.presenceStatus && current.source ? hooks.presenceStatus(*current.source) : 6);
    }
    cell->phoneNumberLabel->setText(contacts::rawCallItem(item));
    return cell;
}

// One builder serves both kinds of call: the marker selects the SIP or the phone list prepared by
// buildFirstSection, and each record in that list becomes one button.
QWidget* ContactDetailsDataSource::rowForCall(int, int)
{
    auto* cell = new ContactDefaultRowCell();
    cell->textLabel->hide();
    const int lid = currentLid;
    const bool sip = current.marker == markers::sipCall;
    const QList<CVCPair> records = sip ? sipItemsByLID.value(lid) : gsmItemsByLID.value(lid);
    // Right to left: the first record's button sits at the right edge.
    auto* box = static_cast<QHBoxLayout*>(cell->buttons->layout());
    for (const CVCPair& record : records) {
        QString image;
        QString text;
        Action action = nullptr;
        if (record.marker == markers::sipCall || record.marker == markers::gsmCall) {
            image = QStringLiteral("phone_icon_grey");
            text = widgets::localized("Call");
            action = sip ? &ContactDetailsDataSource::actionFreeCall : &ContactDetailsDataSource::actionGSMCall;
        } else if (record.marker == markers::sipVid) {
            image = QStringLiteral("video_icon_grey");
            text = widgets::localized("Video");
            action = &ContactDetailsDataSource::actionFreeVideoCall;
        } else {
            image = QStringLiteral("chat_icon_grey");
            text = widgets::localized("Chat");
            action = sip ? &ContactDetailsDataSource::actionFreeChatMsg : &ContactDetailsDataSource::actionGSMChat;
        }
        QPushButton* button = iconButton(image, text, cell->buttons);
        button->setProperty("tag", lid);
        // Passing the button along lets numberOf read its tag when the action runs, long after
        // current has moved on to another row.
        connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
        // Each button is put in front of the earlier ones: the records call, video, chat end up as
        // chat, video, call from left to right.
        box->insertWidget(0, button);
    }
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    const bool rates = core::accountValue(account, QStringLiteral("checkRate.type")).toInt() != 0;
    if (rates) {
        cell->firstButton->setRateNumber(contacts::rawCallItem(current.value.toString()));
        cell->firstButton->setRateType(0);
        cell->firstButton->reset();
        cell->firstButton->setProperty("tag", lid);
        cell->firstButton->show();
    } else {
        cell->firstButton->hide();
    }
    return cell;
}

QWidget* ContactDetailsDataSource::rowForSubscribe(int, int)
{
    auto* cell = new ContactDefaultRowCell();
    cell->textLabel->setText(widgets::localized("Subscribe"));
    cell->firstButton->hide();
    cell->secondButton->show();
    const bool on = current.source && subscribed(*current.source);
    cell->secondButton->setObjectName(on ? QStringLiteral("accept_icon@2x") : QStringLiteral("decline_icon@2x"));
    cell->secondButton->setText(on ? QStringLiteral("\u2713") : QStringLiteral("\u2717"));
    // A mark alone says nothing to a screen reader: the button is the row's switch.
    widgets::nameControl(cell->secondButton, widgets::localized("Subscribe"));
    // The card learns the subscribed number while the cell is being made, and gets an empty text
    // when the subscription is off.
    if (card)
        card->setSubscribedNumber(on ? contacts::rawCallItem(current.source->callItem()) : QString());
    return cell;
}

QWidget* ContactDetailsDataSource::rowForEmail(int, int)
{
    auto* cell = new ContactDefaultTextRowCell();
    cell->textLabel->setText(widgets::localized("Email"));
    cell->valueLabel->setText(current.value.toString());
    return cell;
}

QWidget* ContactDetailsDataSource::rowForWeb(int, int)
{
    auto* cell = new ContactDefaultTextRowCell();
    cell->textLabel->setText(widgets::localized("Website"));
    cell->valueLabel->setText(current.value.toString());
    return cell;
}

// A missing link, be it the store, its favourites group or the contact, counts as not a favourite.
// Membership is looked up by uid.
bool ContactDetailsDataSource::isFavorite() const
{
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    const auto favourites = store ? store->favorites() : nullptr;
    return favourites && contact() && favourites->contains(contact()->uid());
}

QWidget* ContactDetailsDataSource::rowForEditShareCtx(int, int)
{
    auto* cell = new ContactActionsRowCell();
    cell->firstButton->setObjectName(QStringLiteral("pen_icon"));
    cell->firstButton->setText(widgets::localized("Edit"));
    const bool favourite = isFavorite();
    cell->secondButton->setObjectName(favourite ? QStringLiteral("star_small") : QStringLiteral("star_icon_grey"));
    cell->secondButton->setText(favourite ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    widgets::nameControl(cell->secondButton, favouriteActionName(favourite));
    // The star's thin outline needs size and ink to stand out from the button's face.
    cell->secondButton->setStyleSheet(QStringLiteral("QPushButton { font-size: 30px; color: black; }"));
    cell->thirdButton->setObjectName(QStringLiteral("share_icon"));
    cell->thirdButton->setText(widgets::localized("Share"));
    // These buttons pass a default sender, since edit, favourite and share concern the whole
    // contact and their actions ignore the argument.
    connect(cell->firstButton, &QPushButton::clicked, this, [this] { actionEditCtx({}); });
    connect(cell->secondButton, &QPushButton::clicked, this, [this] { actionFavoriteCycle({}); });
    connect(cell->thirdButton, &QPushButton::clicked, this, [this] { actionShareCtx({}); });
    return cell;
}

QWidget* ContactDetailsDataSource::rowForBack(int, int)
{
    auto* cell = new ContactDefaultTextRowCell();
    cell->textLabel->setText(widgets::localized("Back"));
    return cell;
}

QWidget* ContactDetailsDataSource::rowForFavorite(int, int)
{
    auto* cell = new ContactActionsRowCell();
    const bool favourite = isFavorite();
    cell->firstButton->setObjectName(favourite ? QStringLiteral("star_icon_yellow")
                                               : QStringLiteral("star_icon_disabled"));
    cell->textLabel->setText(favouriteActionName(favourite));
    widgets::nameControl(cell->firstButton, favouriteActionName(favourite));
    cell->textLabel->show();
    connect(cell->firstButton, &QPushButton::clicked, this, [this] { actionFavoriteCycle({}); });
    return cell;
}

std::optional<CVCPair> ContactDetailsDataSource::extractSenderPair(const ActionSender& sender) const
{
    // Bounds are tested before the structure is read, so a path left over from an earlier, longer
    // table gives nothing instead of reading past the end.
    if (const auto* path = std::get_if<RowPath>(&sender)) {
        if (path->section >= 0 && path->section < structure.size() && path->row >= 0
            && path->row < structure[path->section].size())
            return structure[path->section][path->row];
        return std::nullopt;
    }
    if (const auto* button = std::get_if<QPushButton*>(&sender)) {
        const int row = (*button)->property("tag").toInt();
        if (!structure.isEmpty() && row >= 0 && row < structure[0].size())
            return structure[0][row];
    }
    return std::nullopt;
}

// Only a button leads to a number here, through the lid in its tag; a lid that the map does not
// hold gives a null reference, and so does a row path. Callers therefore have to test the result.
SubaccountRef ContactDetailsDataSource::numberOf(const ActionSender& sender) const
{
    if (const auto* button = std::get_if<QPushButton*>(&sender))
        return LIDToSubAccount.value((*button)->property("tag").toInt());
    return nullptr;
}

// Account and network are checked before the number is looked up, so no CallMaker is set up
// without them. The sender must be a button, since the number is found by its tag.
void ContactDetailsDataSource::call(const ActionSender& sender, bool video)
{
    if (!calling::ValidationCenter::defaultAccountExists() || !calling::ValidationCenter::networkNeededBeforeCall(-1))
        return;
    if (!std::holds_alternative<QPushButton*>(sender))
        return;
    const SubaccountRef item = numberOf(sender);
    if (!item)
        return;
    calling::CallMaker maker;
    maker.setNumber(contacts::rawCallItem(item->callItem()));
    maker.setParentViewController(card);
    if (video)
        maker.makeSipVideoCall();
    else
        maker.makeSipAudioCall();
}

void ContactDetailsDataSource::actionFreeCall(const ActionSender& sender) { call(sender, false); }
void ContactDetailsDataSource::actionGSMCall(const ActionSender& sender) { call(sender, false); }
void ContactDetailsDataSource::actionFreeVideoCall(const ActionSender& sender) { call(sender, true); }
void ContactDetailsDataSource::actionFreeChatMsg(const ActionSender& sender) { chat(sender, true); }
void ContactDetailsDataSource::actionGSMChat(const ActionSender& sender) { chat(sender, false); }

// Takes one of two ways. Without a contact delegate on the card it opens the conversation screen
// registered by name; with one it hands the contact and the number to the delegate and leaves what
// follows to it.
void ContactDetailsDataSource::chat(const ActionSender& sender, bool sip)
{
    if (!calling::ValidationCenter::defaultAccountExists())
        return;
    if (!std::holds_alternative<QPushButton*>(sender))
        return;
    const SubaccountRef item = numberOf(sender);
    if (!item || !card)
        return;
    contacts::ContactsViewDelegate* client = card->contactDelegate();
    if (!client) {
        QWidget* conversation = widgets::ScreenRegistry::make(QStringLiteral("ConversationVC"));
        if (!conversation) {
            LOGW("No conversation screen registered for %@", item->callItem());
            return;
        }
        // The screen is known by name only, so the number travels as a Qt property. A screen that
        // no navigation takes over has no other owner and is deleted.
        conversation->setProperty("conversationFor", contacts::rawCallItem(item->callItem()));
        if (ContactsNavigation* navigation = ContactsNavigation::of(card))
            navigation->pushViewController(conversation);
        else
            delete conversation;
        return;
    }
    // For a SIP chat the item's own parent contact comes first, with the card's contact as the
    // fallback; a phone chat takes the card's contact straight away.
    const ContactRef owner = sip && item->parentContact() ? item->parentContact() : contact();
    if (!client->offersSubaccountSelection())
        return;
    // A false answer means the card is finished, so it is taken off the navigation; on true it
    // stays.
    if (!client->contactViewControllerShouldContinueAfterSelectingContact(card, owner, item))
        ContactsNavigation::pop(card);
}

void ContactDetailsDataSource::actionSubscribe(const ActionSender& sender)
{
    const auto pair = extractSenderPair(sender);
    if (!pair || !pair->source)
        return;
    // The present state is read and its opposite set. The rows are not rebuilt here, so the
    // structure still has the subscribe row when the signal goes out, and a cell made for it then
    // shows the other mark.
    ContactPresenceHooks::subscribe(*pair->source, !subscribed(*pair->source));
    emit tableChanged();
}

// The whole address is percent-encoded, so characters such as & or ? in it cannot start a further
// field of the mail: the @ becomes %40 and a plus sign %2B. Blanks around it are cut first.
QUrl ContactDetailsDataSource::mailUrl(const QString& address)
{
    return QUrl(QStringLiteral("mailto:?to=") + QString::fromLatin1(QUrl::toPercentEncoding(address.trimmed())),
                QUrl::StrictMode);
}

QUrl ContactDetailsDataSource::webUrl(const QString& address)
{
    const QString text = address.trimmed();
    const QString lower = text.toLower();
    QUrl url;
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        url = QUrl(text);
    else if (!text.contains(QLatin1String("://")))
        url = QUrl(QStringLiteral("http://") + text);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return {};
    return url;
}

void ContactDetailsDataSource::actionEmail(const ActionSender& sender)
{
    const auto pair = extractSenderPair(sender);
    if (!pair)
        return;
    widgets::Environment::openUrl(mailUrl(pair->value.toString()));
}

void ContactDetailsDataSource::actionOpenWWW(const ActionSender& sender)
{
    const auto pair = extractSenderPair(sender);
    if (!pair)
        return;
    const QUrl url = webUrl(pair->value.toString());
    if (url.isEmpty()) {
        LOGW("Not opening the web address %@: only http and https are opened", pair->value.toString());
        return;
    }
    widgets::Environment::openUrl(url);
}

void ContactDetailsDataSource::actionFavoriteCycle(const ActionSender&)
{
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    const auto favourites = store ? store->favorites() : nullptr;
    if (!favourites || !contact())
        return;
    // The group is changed and handed to the store before the signal goes out, so cells made in
    // answer to it already read the new state through isFavorite.
    if (favourites->contains(contact()->uid()))
        favourites->removeObject(contact());
    else
        favourites->addObject(contact());
    store->storeGroup(favourites);
    emit tableChanged();
}

void ContactDetailsDataSource::actionEditCtx(const ActionSender&)
{
    // As the editor's delegate, this object hears of the end of editing through editingDone. With
    // no navigation around the card nobody takes the editor over, so it is deleted at once.
    auto* editor = new EditContactViewController();
    editor->setContact(contact());
    editor->setDelegate(this);
    if (ContactsNavigation* navigation = ContactsNavigation::of(card))
        navigation->pushViewController(editor);
    else
        delete editor;
}

void ContactDetailsDataSource::editingDone(EditContactViewController*)
{
    // Editing may have changed the numbers, so rows and lids are made anew before the signal; the
    // other way round, its receivers would read the old structure.
    buildTableStructure();
    emit tableChanged();
}

void ContactDetailsDataSource::actionShareCtx(const ActionSender&)
{
    if (!contact())
        return;
    // Two sources are tried for the address book record: the registered conversion first, then the
    // record number in the contact's own ab source key. With neither there is nothing to make a
    // card from, and sharing ends without a message.
    QVariant id = core::Transform::transform(core::ref(contact()), contacts::kCtxCoreSubToABID);
    if (!id.isValid())
        if (const auto record = contacts::idOfUid(contact()->sourceKeyOf(QStringLiteral("ab"))))
            id = qlonglong(*record);
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    if (!id.isValid() || !store || !store->addressBook())
        return;
    const QString text = contacts::VCard::generateVCardStringWithRecID(store->addressBook().get(), id.toInt());
    if (text.isEmpty())
        return;
    // Checked after the text is made, so the alert appears only when there is a card to send.
    if (!platform::Composer::canSendText()) {
        widgets::showOkAlert(widgets::localized("You are unable to send SMS."),
                             widgets::localized("Your device might not support that."));
        return;
    }
    const auto result = platform::Composer::composeText({text, {}});
    if (card)
        card->messageComposeViewControllerDidFinishWithResult(result);
}

void ContactDetailsDataSource::actionBack(const ActionSender&)
{
    if (card)
        ContactsNavigation::pop(card);
}

} // namespace contacts_ui

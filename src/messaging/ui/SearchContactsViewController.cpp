/*
 * Lets the user pick contacts and either adds them to an existing group chat or starts a new one
 * with them. Showing the screen loads the group and fills contacts_ by first letter; selectContact
 * then changes chosen_ and redraws the table. With a group, startGroupChat adds the members and
 * leaves. Without one it requests a group, shows a popup and waits: onGroupCreated stores the
 * group and enables the popup's button, and the group's creation row, seen by the listener, allows
 * buttonInfoAction to open the conversation. The listener and creationToken tie these later events
 * to this screen.
 */
#include "messaging/ui/SearchContactsViewController.h"

#include "core/Askable.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Value.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/MessagingImages.h"
#include "widgets/Keys.h"
#include "widgets/PlainLabel.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace messaging {

namespace {

// Dynamic properties that tie a contact's cell to its place in contacts_. Section headers do not
// carry them, which is how a click on a header is told apart.
const char* const kSectionProperty = "sectionKey";
const char* const kRowProperty = "sectionRow";

// Looked up on each use and null without a manager; sortName and loginOf then return empty
// strings.
std::shared_ptr<GroupChatProviderProtocol> provider()
{
    const auto manager = groupChatManager();
    return manager ? manager->provider() : nullptr;
}

QString sortName(const QVariant& contact)
{
    const auto p = provider();
    return p ? p->getSortName(contact) : QString();
}

QString loginOf(const QVariant& contact)
{
    const auto p = provider();
    return p ? p->getGroupChatLogin(contact) : QString();
}

QImage initialsDisc(const QString& name)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 160, 180));
    // Inset by half a pixel so that the smoothed edge stays inside the 40 pixel image.
    p.drawEllipse(QRectF(0.5, 0.5, 39, 39));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    // An empty name leaves the disc without a letter.
    p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, name.left(1).toUpper());
    return image;
}

// A row of the picker: avatar, name, status line and the chosen mark.
QWidget* contactRow(const QString& name, bool chosen)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 4, 12, 4);
    auto* avatar = new QLabel(row);
    avatar->setPixmap(QPixmap::fromImage(initialsDisc(name)));
    avatar->setFixedSize(40, 40);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* nameLabel = widgets::plainLabel(name, row);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    QFont font = nameLabel->font();
    font.setPointSize(17);
    nameLabel->setFont(font);
    QLabel* status = widgets::plainLabel({}, row);
    status->setObjectName(QStringLiteral("statusTextLabel"));
    status->setStyleSheet(QStringLiteral("color: rgb(120, 120, 120);"));
    texts->addWidget(nameLabel);
    texts->addWidget(status);
    auto* accessory = new QLabel(row);
    accessory->setObjectName(QStringLiteral("accessory"));
    // Keeps the choice readable from the widget, since the picture alone does not tell it.
    accessory->setProperty("chosen", chosen);
    accessory->setPixmap(QPixmap::fromImage(MessagingImages::named(
        chosen ? QStringLiteral("button_default_white.png") : QStringLiteral("button_defaultNo_white.png"))));
    line->addWidget(avatar);
    line->addLayout(texts, 1);
    line->addWidget(accessory);
    return row;
}

QWidget* sectionHeader(const QString& key)
{
    auto* header = new QWidget;
    // The same 30 pixels that reloadTable gives a header's table row.
    header->setFixedHeight(30);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(10, 5, 35, 0);
    column->setSpacing(0);
    QLabel* label = widgets::plainLabel(key, header);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    auto* line = new QWidget(header);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
    column->addWidget(label, 1);
    column->addWidget(line);
    return header;
}

} // namespace

SearchContactsViewController::SearchContactsViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchContactsViewController"));
    listener = std::make_shared<GroupChatListenerBridge>(this);
    // Only the creation row of this screen's group counts. group_ must already be set when it
    // arrives, so for a new group onGroupCreated has to come first.
    listener->newRow = [this](const GroupChatMessageRef& row) {
        if (row && group_ && row->chatId() == group_->chatId() && row->type() == gcmtCreate)
            goToConversation_ = true;
    };
    if (const auto manager = groupChatManager())
        connect(manager.get(), &GroupChatManager::groupChatCreated, this,
                &SearchContactsViewController::onGroupCreated);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QHBoxLayout;
    table_ = new QTableWidget(0, 1, this);
    table_->setObjectName(QStringLiteral("tableViewContacts"));
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        const QWidget* cell = table_->cellWidget(row, 0);
        // The section and index are read out as copies before the call, because selectContact ends
        // in reloadTable, which discards the clicked cell.
        if (cell && cell->property(kRowProperty).isValid())
            selectContact(cell->property(kSectionProperty).toString(), cell->property(kRowProperty).toInt());
    });
    body->addWidget(table_, 1);
    index_ = new QWidget(this);
    index_->setObjectName(QStringLiteral("sectionIndex"));
    indexColumn = new QVBoxLayout(index_);
    indexColumn->setContentsMargins(0, 4, 2, 4);
    indexColumn->setSpacing(0);
    body->addWidget(index_);
    column->addLayout(body, 1);

    start_ = new QPushButton(widgets::localized("group_chat_add_to_group_chat"), this);
    start_->setObjectName(QStringLiteral("buttonStartGroupChat"));
    start_->setMinimumHeight(44);
    setButtonColor(start_, kGroupOrange);
    // Stays disabled until selectContact leaves at least one contact chosen.
    start_->setEnabled(false);
    connect(start_, &QPushButton::clicked, this, [this] { startGroupChat(); });
    column->addWidget(start_);

    // Created without a parent, since popups wrap it in turn; the destructor deletes it. The
    // participant limit and the creation message share this one view.
    viewInfo_ = new QWidget;
    viewInfo_->setObjectName(QStringLiteral("viewInfo"));
    viewInfo_->resize(300, 200);
    viewInfo_->setAttribute(Qt::WA_TranslucentBackground);
    auto* info = new QVBoxLayout(viewInfo_);
    infoHeader_ = widgets::plainLabel({}, viewInfo_);
    infoHeader_->setAlignment(Qt::AlignCenter);
    QFont headerFont = infoHeader_->font();
    headerFont.setBold(true);
    headerFont.setPointSize(17);
    infoHeader_->setFont(headerFont);
    infoText_ = widgets::plainLabel({}, viewInfo_);
    infoText_->setWordWrap(true);
    infoText_->setAlignment(Qt::AlignCenter);
    infoButton_ = new QPushButton(viewInfo_);
    setButtonColor(infoButton_, kGroupOrange);
    connect(infoButton_, &QPushButton::clicked, this, [this] { buttonInfoAction(); });
    info->addWidget(infoHeader_);
    info->addWidget(infoText_, 1);
    info->addWidget(infoButton_);
}

SearchContactsViewController::~SearchContactsViewController()
{
    // The listener's callback captures this screen, so it must be removed before the screen is
    // gone.
    if (const auto manager = groupChatManager())
        manager->removeListener(listener);
    dismissPanelQuietly(popup_);
    // Deleted after the popup that may still wrap it has been dismissed.
    delete viewInfo_.data();
}

// Without a manager the current group stays as it is.
void SearchContactsViewController::setGroupChat(qint64 chatId)
{
    if (const auto manager = groupChatManager())
        group_ = manager->findOwner(chatId);
}

void SearchContactsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The group has to be known before updateDataSource runs, because that leaves out the group's
    // present participants. A group set earlier takes precedence over the property.
    if (!group_)
        if (const qint64 id = groupChatIdProperty(this))
            setGroupChat(id);
    // Contacts are loaded on the first showing only, so coming back to the screen keeps the list
    // as it was.
    if (!built)
        updateDataSource();
    configureTopBar();
    if (const auto manager = groupChatManager())
        manager->addListener(listener);
}

void SearchContactsViewController::hideEvent(QHideEvent* event)
{
    // A creation on its way keeps listening: its group is what this screen waits for.
    if (!creating)
        if (const auto manager = groupChatManager())
            manager->removeListener(listener);
    QWidget::hideEvent(event);
}

void SearchContactsViewController::configureTopBar()
{
    const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar);
    if (!bar)
        return;
    bar->setAuxLabelText(widgets::localized("group_chat_select_friends"));
    bar->setMode(1);
}

// Matches by login under the key "l", the same key participantEntry writes. A contact without a
// login, or a screen without a group, never matches.
bool SearchContactsViewController::isCurrentParticipant(const QVariant& contact) const
{
    const QString login = loginOf(contact);
    if (login.isEmpty() || !group_)
        return false;
    const QVariantList participants = group_->participantsArray();
    return std::any_of(participants.begin(), participants.end(), [&](const QVariant& entry) {
        return entry.toMap().value(QStringLiteral("l")).toString() == login;
    });
}

void SearchContactsViewController::updateDataSource()
{
    // Set before the provider is checked, so showEvent does not load again even when there was no
    // provider.
    built = true;
    contacts_.clear();
    const auto p = provider();
    if (!p) {
        LOGE("No group chat provider: no contacts to choose from");
        reloadTable();
        return;
    }
    for (const QVariant& contact : p->getNativeContacts()) {
        const QString login = p->getGroupChatLogin(contact);
        // Leaves out the user's own contact and those already in the group.
        if (GroupChatContact::isOwnLogin(login) || isCurrentParticipant(contact))
            continue;
        // Upper case puts "adam" and "Anna" into the same section "A"; an empty sort name goes
        // under an empty key. Within a section the provider's order is kept.
        contacts_[p->getSortName(contact).left(1).toUpper()] << contact;
    }
    sections_ = contacts_.keys();
    std::sort(sections_.begin(), sections_.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    reloadTable();
}

// Each section takes one header row plus one per contact, in the order reloadTable lays them out.
// With three contacts under A and two under B, A starts at row 0, B at 4 and the next section at
// 7. An unknown key gives -1.
int SearchContactsViewController::tableRowOfSection(const QString& key) const
{
    int row = 0;
    for (const QString& section : sections_) {
        if (section == key)
            return row;
        row += 1 + int(contacts_.value(section).size());
    }
    return -1;
}

bool SearchContactsViewController::isChosen(const QVariant& contact) const
{
    const QString login = loginOf(contact);
    // Equal logins count as the same contact even if the values differ. Empty logins are excluded,
    // or choosing one contact without a login would mark all such contacts.
    return std::any_of(chosen_.begin(), chosen_.end(),
                       [&](const QVariant& c) { return c == contact || (!login.isEmpty() && loginOf(c) == login); });
}

void SearchContactsViewController::reloadTable()
{
    // Remembered because the rows are rebuilt on each selection, and the list should not jump away
    // from the contact just clicked.
    const int scroll = table_->verticalScrollBar() ? table_->verticalScrollBar()->value() : 0;
    table_->clearContents();
    int total = 0;
    for (const QString& section : sections_)
        total += 1 + int(contacts_.value(section).size());
    // Headers are rows too, so the total must match the two loops below exactly.
    table_->setRowCount(total);
    int row = 0;
    for (const QString& section : sections_) {
        table_->setCellWidget(row, 0, sectionHeader(section));
        table_->setRowHeight(row++, 30);
        const QVariantList list = contacts_.value(section);
        for (int i = 0; i < list.size(); ++i) {
            QWidget* cell = contactRow(sortName(list.at(i)), isChosen(list.at(i)));
            cell->setProperty(kSectionProperty, section);
            cell->setProperty(kRowProperty, i);
            table_->setCellWidget(row, 0, cell);
            table_->setRowHeight(row++, 50);
        }
    }
    if (table_->verticalScrollBar())
        table_->verticalScrollBar()->setValue(scroll);

    // A layout item does not own its widget, so both are deleted. The closing stretch has no
    // widget, and deleting null does nothing.
    while (QLayoutItem* item = indexColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& section : sections_) {
        auto* letter = new QToolButton(index_);
        letter->setText(section);
        letter->setAutoRaise(true);
        // The row is worked out at the click from the section's key, not fixed when the button is
        // made.
        connect(letter, &QToolButton::clicked, this, [this, section] {
            if (const int row = tableRowOfSection(section); row >= 0)
                table_->scrollTo(table_->model()->index(row, 0), QAbstractItemView::PositionAtTop);
        });
        indexColumn->addWidget(letter);
    }
    indexColumn->addStretch(1);
}

// Present members and new choices together, as compared with the limit in selectContact.
int SearchContactsViewController::participantsCount() const
{
    return int(chosen_.size()) + (group_ ? int(group_->participantsArray().size()) : 0);
}

void SearchContactsViewController::selectContact(const QString& section, int row)
{
    const QVariantList list = contacts_.value(section);
    if (row < 0 || row >= list.size())
        return;
    const QVariant contact = list.at(row);
    // A second click on a chosen contact takes it off again. This comes before the limit check, so
    // removing works even when the group is full.
    const auto found = std::find(chosen_.begin(), chosen_.end(), contact);
    if (found != chosen_.end()) {
        chosen_.erase(found);
    } else if (participantsCount() < availableMembersCount_) {
        chosen_ << contact;
    } else {
        showPopupWithHeader(
            widgets::localized("group_chat"),
            core::format(widgets::localized("group_chat_maximum_participants_info"), qint64(availableMembersCount_)),
            widgets::localized("group_chat_maximum_participants_ok"));
    }
    start_->setEnabled(!chosen_.isEmpty());
    reloadTable();
}

// Builds the map the manager expects for a member: the login under "l" and the address of the
// contact's default sub-account under "dn". Without a provider both are empty.
QVariantMap SearchContactsViewController::participantEntry(const QVariant& contact)
{
    const auto p = provider();
    QString callItem = p ? core::fieldOf(p->getDefaultSubAcc(contact), "callItem").toString() : QString();
    // At most one scheme is removed, the first that matches: "gsm:555" becomes "555". An address
    // with no listed scheme stays whole.
    for (const char* scheme : {"gsm:", "dorvo!:", "email:", "sip:"})
        if (callItem.startsWith(QLatin1String(scheme))) {
            callItem.remove(0, int(qstrlen(scheme)));
            break;
        }
    return {{QStringLiteral("l"), p ? p->getGroupChatLogin(contact) : QString()}, {QStringLiteral("dn"), callItem}};
}

void SearchContactsViewController::startGroupChat()
{
    // The creating flag keeps a second click from requesting another group while the first is
    // under way.
    if (chosen_.isEmpty() || creating)
        return;
    infoButton_->setEnabled(false);
    QVariantList entries;
    for (const QVariant& contact : chosen_)
        entries << participantEntry(contact);
    const auto manager = groupChatManager();
    if (!manager) {
        LOGE("No group chat manager: the group chat is not started");
        return;
    }
    // Adding to an existing group waits for no answer: the screen is popped as soon as the request
    // is handed over.
    if (group_) {
        manager->addMembers(entries, group_->chatId());
        if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this))
            stack->popScreen(true);
        return;
    }
    creating = true;
    // Registered before the request, so that the new group's rows reach the callback as soon as
    // they come.
    manager->addListener(listener);
    // The token is known only once this call returns, and onGroupCreated compares against it, so
    // the announcement has to come afterwards.
    creationToken = manager->createGroupChat(QString(QLatin1String("")), true, entries);
    showPopupWithHeader(widgets::localized("group_chat"), widgets::localized("group_chat_start_conversation_info"),
                        widgets::localized("group_chat_start_conversation"));
    // The popup cannot be confirmed until onGroupCreated has found the new group.
    infoButton_->setEnabled(false);
}

void SearchContactsViewController::onGroupCreated(qint64 token, qint64 chatId)
{
    // Only the group of this screen's own request: others may be announced meanwhile.
    if (!creating || group_ || token == 0 || token != creationToken)
        return;
    const auto manager = groupChatManager();
    group_ = manager ? manager->findOwner(chatId) : nullptr;
    // If the manager does not find the group, the button stays disabled and the screen keeps
    // waiting.
    if (group_)
        infoButton_->setEnabled(true);
}

void SearchContactsViewController::showPopupWithHeader(const QString& header, const QString& text,
                                                       const QString& button)
{
    infoHeader_->setText(header);
    infoText_->setText(text);
    infoButton_->setText(button);
    const auto presenter = widgets::ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGW("No navigation shell: the group chat popup is not shown");
        return;
    }
    // All popups wrap the same viewInfo_, so an earlier one has to go before the view is wrapped
    // again.
    dismissPanelQuietly(popup_);
    popup_ = widgets::PopupWrappingView::popupWithView(viewInfo_, this);
    presenter->pressentFullScreenViewController(popup_);
}

void SearchContactsViewController::onPopupWrappingViewCloseButton(QWidget*)
{
    // The view is taken out before the popup is dismissed, because the next popup needs it again.
    if (popup_)
        popup_->releaseWrappedView();
    popup_ = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

// Closes the popup in every case. After the participant limit notice that is normally all, since
// the conversation opens only when both the group and its creation row have arrived.
void SearchContactsViewController::buttonInfoAction()
{
    onPopupWrappingViewCloseButton(nullptr);
    if (!goToConversation_ || !group_)
        return;
    // Fetched before the pop, while this screen is still on the stack.
    widgets::ScreenStack* stack = widgets::ScreenStack::of(this);
    QWidget* conversation = makeGroupScreen(QStringLiteral("GroupChatOwnerViewController"), group_->chatId());
    if (!stack || !conversation) {
        // Nothing has taken the conversation over yet, so it is deleted here; it may be null when
        // only the screen could not be made.
        delete conversation;
        return;
    }
    // The conversation takes this screen's place on the stack.
    stack->popScreen(false);
    // Uses only local pointers, so it does not depend on this screen outliving the pop.
    stack->pushScreen(conversation, true);
}

} // namespace messaging

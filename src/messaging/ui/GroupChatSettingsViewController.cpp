/*
 * Runs the group settings screen that the owner's and the member's variants share. The constructor
 * only builds widgets; the first show finds the group, configures colours and texts and fills the
 * table, and every show refreshes the top bar and labels and then registers the listener, which
 * hiding removes. Updates from the manager come back through that listener and redraw rows and
 * labels. One panel widget serves all confirmations: it is wrapped in a popup when needed and
 * released again on closing. The group must be known before the first show.
 */
#include "messaging/ui/GroupChatSettingsViewController.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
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
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace messaging {

namespace {

// May be null when no top bar is registered, so callers check the result.
std::shared_ptr<widgets::TopBarControl> topBar() { return core::Askable::askFor(widgets::kDorvoViewsTopBar); }

// Turns a participant's state into its localized text and writes the icon's name to image: "w"
// gives the waiting text and group_chat_waiting.png. An unknown state is returned as its own text
// with an empty icon name. The image pointer must not be null.
QString stateKey(const QString& state, QString* image)
{
    if (state == QLatin1String("j")) {
        *image = QStringLiteral("group_chat_enter.png");
        return widgets::localized("group_chat_status_joined");
    }
    if (state == QLatin1String("w")) {
        *image = QStringLiteral("group_chat_waiting.png");
        return widgets::localized("group_chat_status_waiting");
    }
    if (state == QLatin1String("l")) {
        *image = QStringLiteral("group_chat_left.png");
        return widgets::localized("group_chat_status_left");
    }
    image->clear();
    return state;
}

} // namespace

// Colours, texts and rows are left to viewDidLoad: the rows need the group, and a base constructor
// cannot reach the overrides of its subclasses.
GroupChatSettingsViewController::GroupChatSettingsViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupChatSettingsViewController"));
    setAutoFillBackground(true);
    listener = std::make_shared<GroupChatListenerBridge>(this);
    // The callback holds a plain this, so the manager has to drop the listener before the screen
    // is gone. The call is virtual, so a subclass's override gets the update.
    listener->updatedGroup = [this](const GroupChatContactRef& group) { onUpdateGroupChatContact(group); };

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    viewHeader_ = new QWidget(this);
    viewHeader_->setObjectName(QStringLiteral("viewHeader"));
    auto* header = new QVBoxLayout(viewHeader_);
    subjectPlace_ = new QWidget(viewHeader_);
    auto* subjectRow = new QHBoxLayout(subjectPlace_);
    subjectRow->setContentsMargins(12, 8, 12, 0);
    labelGroupSubject_ = widgets::plainLabel({}, subjectPlace_);
    labelGroupSubject_->setAlignment(Qt::AlignCenter);
    QFont subjectFont = labelGroupSubject_->font();
    subjectFont.setPointSize(18);
    subjectFont.setBold(true);
    labelGroupSubject_->setFont(subjectFont);
    subjectRow->addWidget(labelGroupSubject_);
    header->addWidget(subjectPlace_);
    labelGroupCreated_ = widgets::plainLabel({}, viewHeader_);
    labelGroupCreated_->setAlignment(Qt::AlignCenter);
    header->addWidget(labelGroupCreated_);
    column_->addWidget(viewHeader_);

    labelParticipants_ = widgets::plainLabel({}, this);
    labelParticipants_->setContentsMargins(12, 10, 12, 4);
    column_->addWidget(labelParticipants_);
    viewParticipantsUnderline_ = new QWidget(this);
    viewParticipantsUnderline_->setFixedHeight(1);
    viewParticipantsUnderline_->setAutoFillBackground(true);
    column_->addWidget(viewParticipantsUnderline_);

    table_ = new QTableWidget(0, 1, this);
    table_->setObjectName(QStringLiteral("tableViewParticipants"));
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    // The same height as a row widget gives itself, which layoutRow's fixed vertical positions
    // count on.
    table_->verticalHeader()->setDefaultSectionSize(50);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    // The stretch of 1 gives the table the spare height; header and buttons keep their own.
    column_->addWidget(table_, 1);

    buttonBottom_ = new QPushButton(this);
    buttonBottom_->setObjectName(QStringLiteral("buttonBottom"));
    buttonBottom_->setMinimumHeight(44);
    connect(buttonBottom_, &QPushButton::clicked, this, [this] { buttonBottomAction(); });
    column_->addWidget(buttonBottom_);

    // Made without a parent because it is no part of the screen's column: a popup wraps it on
    // demand, and the destructor deletes it.
    viewInfo_ = new QWidget;
    viewInfo_->setObjectName(QStringLiteral("viewInfo"));
    viewInfo_->resize(300, 220);
    auto* info = new QVBoxLayout(viewInfo_);
    infoHeader_ = widgets::plainLabel({}, viewInfo_);
    infoHeader_->setAlignment(Qt::AlignCenter);
    infoText_ = widgets::plainLabel({}, viewInfo_);
    infoText_->setWordWrap(true);
    infoText_->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    infoLeft_ = new QPushButton(viewInfo_);
    infoRight_ = new QPushButton(viewInfo_);
    buttons->addWidget(infoLeft_);
    buttons->addWidget(infoRight_);
    info->addWidget(infoHeader_);
    info->addWidget(infoText_, 1);
    info->addLayout(buttons);
    connect(infoLeft_, &QPushButton::clicked, this, [this] { onInfoButtonLeft(); });
    connect(infoRight_, &QPushButton::clicked, this, [this] { onInfoButtonRight(); });
}

// The listener goes first, so no update can reach a screen that is being torn down, and an open
// popup is closed before the panel inside it is deleted.
GroupChatSettingsViewController::~GroupChatSettingsViewController()
{
    if (const auto manager = groupChatManager())
        manager->removeListener(listener);
    closePopupQuietly();
    // The QPointer is null if the panel has already been destroyed elsewhere, and deleting null
    // does nothing.
    delete viewInfo_.data();
}

// Looks the group up in the manager. With no manager or no such group, the group set before stays
// in place and only a log line is written.
void GroupChatSettingsViewController::setGroupChatId(qint64 chatId)
{
    const auto manager = groupChatManager();
    if (const GroupChatContactRef group = manager ? manager->findOwner(chatId) : nullptr)
        group_ = group;
    else
        LOGE("Group chat settings: no group %ld", chatId);
}

QString GroupChatSettingsViewController::prepareChatName() const
{
    const QString name = group_ ? group_->chatName() : QString();
    return name.isEmpty() ? widgets::localized("group_chat_new_group_chat") : name;
}

// Stands in for the screen's life cycle: load once, then appear on each show. The order matters,
// as viewWillAppear does nothing until viewDidLoad has run.
void GroupChatSettingsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A group set directly wins; the property is read only when there is none, and an id of 0
    // counts as not set.
    if (!group_)
        if (const qint64 id = groupChatIdProperty(this))
            setGroupChatId(id);
    if (!loaded)
        viewDidLoad();
    viewWillAppear();
    viewDidAppear();
}

void GroupChatSettingsViewController::hideEvent(QHideEvent* event)
{
    viewWillDisappear();
    QWidget::hideEvent(event);
}

// Clearing the focus makes a line edit report the end of its editing, which is how the owner's new
// subject gets sent. The flag is false by default, so a screen that never sets it keeps its focus
// on a press.
void GroupChatSettingsViewController::mousePressEvent(QMouseEvent* event)
{
    // A tap beside the subject ends its editing.
    if (gestureRecognizerEnabled)
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
    QWidget::mousePressEvent(event);
}

// Runs once, from the first show. A missing group raises a programming error, since the rows and
// labels are read from it.
void GroupChatSettingsViewController::viewDidLoad()
{
    if (!group_)
        core::ProgrammingError::raise(QStringLiteral("groupChatInfo is necessary"));
    loaded = true;
    configureColors();
    configureButtons();
    configureLabelsAndTextFields();
    configurePopup();
    reloadParticipants();
}

void GroupChatSettingsViewController::configureColors()
{
    // The alpha of 0.4 is the 102 written into the style sheet (0.4 * 255); only red, green and
    // blue are taken from this colour. The #viewHeader selector keeps the background off the child
    // widgets.
    QColor translucent = kGroupHeader;
    translucent.setAlphaF(0.4);
    viewHeader_->setStyleSheet(QStringLiteral("QWidget#viewHeader{background: rgba(%1, %2, %3, 102);}")
                                   .arg(translucent.red())
                                   .arg(translucent.green())
                                   .arg(translucent.blue()));
    // Lets a plain widget paint the background its style sheet sets.
    viewHeader_->setAttribute(Qt::WA_StyledBackground);
    QPalette underline = viewParticipantsUnderline_->palette();
    underline.setColor(QPalette::Window, kGroupHeader);
    viewParticipantsUnderline_->setPalette(underline);
    labelParticipants_->setStyleSheet(QStringLiteral("color: %1;").arg(kGroupHeader.name()));
}

void GroupChatSettingsViewController::configureButtons() { setButtonColor(buttonBottom_, kGroupRed); }

// First texts only: viewWillAppear replaces them with the count and the creation time.
void GroupChatSettingsViewController::configureLabelsAndTextFields()
{
    labelParticipants_->setText(widgets::localized("group_chat_participants"));
    labelGroupCreated_->setText(widgets::localized("group_chat_group_created"));
}

void GroupChatSettingsViewController::configurePopup()
{
    QFont headerFont = infoHeader_->font();
    headerFont.setBold(true);
    headerFont.setPointSize(17);
    infoHeader_->setFont(headerFont);
    setButtonColor(infoLeft_, kGroupOrange);
    setButtonColor(infoRight_, kGroupRed);
    viewInfo_->setAttribute(Qt::WA_TranslucentBackground);
}

// Also called for each update of the group, so it must stay fit for repeated use while the screen
// is visible.
void GroupChatSettingsViewController::viewWillAppear()
{
    if (!loaded)
        return;
    configureTopBar();
    updateLabelGroupCreated();
    updateLabelParticipants();
}

// Paired with viewWillDisappear: the screen hears of updates only while it is shown.
void GroupChatSettingsViewController::viewDidAppear()
{
    if (const auto manager = groupChatManager())
        manager->addListener(listener);
}

void GroupChatSettingsViewController::viewWillDisappear()
{
    if (const auto manager = groupChatManager())
        manager->removeListener(listener);
    // The top bar outlives this screen, so the title put there is taken back.
    if (const auto bar = topBar())
        bar->setAuxLabelText(QString());
}

void GroupChatSettingsViewController::configureTopBar()
{
    const auto bar = topBar();
    if (!bar)
        return;
    bar->setAuxLabelText(widgets::localized("group_chat_group_settings"));
    bar->setMode(1);
    bar->setRightButtonAction(nullptr, QString(), {}, {});
}

// The creation time is shown in local time; an invalid date leaves just the caption.
void GroupChatSettingsViewController::updateLabelGroupCreated()
{
    const QDateTime created = group_->dateOfCreation();
    labelGroupCreated_->setText(QStringLiteral("%1 %2").arg(
        widgets::localized("group_chat_group_created"),
        created.isValid() ? created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString()));
}

// With 3 participants and a maximum of 20, the caption is followed by "(3 of 20)".
void GroupChatSettingsViewController::updateLabelParticipants()
{
    labelParticipants_->setText(QStringLiteral("%1 (%2 of %3)")
                                    .arg(widgets::localized("group_chat_participants"))
                                    .arg(group_->participantsArray().size())
                                    .arg(group_->maximumMembersCount()));
}

// Brings the table in line with the group's list. Row widgets are reused: going from 5
// participants to 3 drops the last two and refills the others, while new rows get a new widget
// that the table then owns. Without a group the table is emptied.
void GroupChatSettingsViewController::reloadParticipants()
{
    const QVariantList participants = group_ ? group_->participantsArray() : QVariantList();
    table_->setRowCount(int(participants.size()));
    for (int row = 0; row < participants.size(); ++row) {
        auto* cell = qobject_cast<GroupChatSettingsTableViewCell*>(table_->cellWidget(row, 0));
        if (!cell) {
            cell = new GroupChatSettingsTableViewCell;
            table_->setCellWidget(row, 0, cell);
        }
        fillCell(cell, participants.at(row).toMap());
    }
}

GroupChatSettingsTableViewCell* GroupChatSettingsViewController::cellAt(int row) const
{
    return qobject_cast<GroupChatSettingsTableViewCell*>(table_->cellWidget(row, 0));
}

// Since row widgets are reused, both branches must set every value they touch, or a row would keep
// traces of the participant it showed before. The group is dereferenced here; reloadParticipants
// has rows to fill only when there is one.
void GroupChatSettingsViewController::fillCell(GroupChatSettingsTableViewCell* cell, const QVariantMap& participant)
{
    const QString login = participant.value(QStringLiteral("l")).toString();
    if (GroupChatContact::isOwnLogin(login)) {
        cell->nameLabel()->setText(widgets::localized("group_chat_me"));
        // The user's own row carries an empty participant, which the owner's
        // onContactDeleteRequest ignores.
        cell->setParticipant({});
    } else {
        cell->setParticipant(participant);
        QString name = group_->getDisplayNameForLogin(login);
        if (name.isEmpty())
            name = participant.value(QStringLiteral("dn")).toString();
        cell->nameLabel()->setText(name);
    }
    QString image;
    // stateKey fills image as it returns the text, so this has to come before the icon is set.
    cell->statusTextLabel()->setText(stateKey(participant.value(QStringLiteral("s")).toString(), &image));
    cell->setStatusImage(image.isEmpty() ? QImage() : MessagingImages::named(image));
    const bool ownersRow = login == group_->ownerLogin();
    cell->setGroupChatOwner(group_);
    cell->setIsGroupOwner(ownersRow);
    // The owner's row shows the admin badge in place of the status icon and never a remove button;
    // other rows get the button only on the owner's screen.
    cell->buttonRemoveMember()->setVisible(isGroupChatOwner_ && !ownersRow);
    cell->labelGroupAdmin()->setVisible(ownersRow);
    cell->statusImageView()->setVisible(!ownersRow);
    cell->setDelegate(this);
}

// Takes only updates for the very group object on show, and only after viewDidLoad. Rows are
// refilled first, then viewWillAppear renews the count, the creation time and the top bar.
void GroupChatSettingsViewController::onUpdateGroupChatContact(const GroupChatContactRef& group)
{
    if (!group || group != group_ || !loaded)
        return;
    reloadParticipants();
    viewWillAppear();
}

// Puts the texts into the one shared panel and opens it. The call returns at once; the answer
// arrives later through onInfoButtonLeft or onInfoButtonRight. Without a presenter the texts are
// set but nothing opens.
void GroupChatSettingsViewController::showPopupWithHeader(const QString& header, const QString& text,
                                                          const QString& left, const QString& right)
{
    infoHeader_->setText(header);
    infoText_->setText(text);
    infoLeft_->setText(left);
    infoRight_->setText(right);
    const auto presenter = widgets::ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGW("No navigation shell: the group settings panel is not shown");
        return;
    }
    // The panel widget can sit in one popup at a time, so an earlier popup is closed before it is
    // wrapped again.
    closePopupQuietly();
    popup_ = widgets::PopupWrappingView::popupWithView(viewInfo_, this);
    presenter->pressentFullScreenViewController(popup_);
}

void GroupChatSettingsViewController::closePopupQuietly() { dismissPanelQuietly(popup_); }

void GroupChatSettingsViewController::onPopupWrappingViewCloseButton(QWidget*)
{
    // The panel is taken out of the popup before the popup is dismissed, so that the same widget
    // can be shown again.
    if (popup_)
        popup_->releaseWrappedView();
    // isPopupOpen reads this pointer, so the panel counts as closed from here on.
    popup_ = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    // The group may have been closed while the panel was open; then dismissing the panel, even by
    // cancelling, also leaves this screen.
    if (group_ && group_->state() == gcsClosed)
        if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this))
            stack->popScreen(true);
}

void GroupChatSettingsViewController::leaveToRoot()
{
    closePopupQuietly();
    popToRootScreen(this, true);
}

// Inserting at the bottom button's own index pushes that button down: the column holds header,
// caption, underline, table and button at 0 to 4, so the first widget added lands at 4 and the
// button moves to 5.
void GroupChatSettingsViewController::insertAboveBottomButton(QWidget* widget)
{
    column_->insertWidget(column_->indexOf(buttonBottom_), widget);
}

// The three button actions have no default. They raise instead of being pure virtual, so the class
// can still be created by itself, but a subclass has to override each one its buttons can reach.
void GroupChatSettingsViewController::buttonBottomAction()
{
    core::ProgrammingError::raise(QStringLiteral("implement it in subclass"));
}

void GroupChatSettingsViewController::onInfoButtonLeft()
{
    core::ProgrammingError::raise(QStringLiteral("implement it in subclass"));
}

void GroupChatSettingsViewController::onInfoButtonRight()
{
    core::ProgrammingError::raise(QStringLiteral("implement it in subclass"));
}

} // namespace messaging

/*
 * Lets the user edit a contact or create a new one on a working copy, so that nothing reaches the
 * stored contact before saving. ensureLoaded fills that copy, and it has to run before any handler
 * uses it. buildRows turns the copy into a flat list of rows and showRows turns that list into
 * widgets; adding, deleting or moving a number changes the copy and then runs both, in that order.
 * Typing writes straight into the copy without a rebuild. Saving checks the copy, merges it into
 * the stored contact and passes that to the store, while cancelling just leaves the screen.
 */
#include "contacts/ui/EditContactViewController.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "contacts/ui/ContactAvatarIdentity.h"
#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactsNavigation.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellImages.h"
#include "widgets/TopBarControl.h"
#include "widgets/ViewPresenter.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <tuple>
#include <utility>

namespace contacts_ui {

using contacts::ContactRef;
using contacts::SubaccountRef;

namespace {
// These two mark heading rows in the row list. showRows tells a heading from an entry by them, so
// an entry's marker must differ from both.
const QString kPhone = QStringLiteral("phone");
const QString kSip = QStringLiteral("SIP");

bool subscribed(const contacts::ContactV2Subaccount& item) { return ContactPresenceHooks::subscribed(item); }
void subscribe(contacts::ContactV2Subaccount& item, bool on) { ContactPresenceHooks::subscribe(item, on); }
} // namespace

// Builds only the fixed frame. There is no working copy yet, and the handlers below dereference
// it, so setContact or the first show must load one before anyone can type.
EditContactViewController::EditContactViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditContactViewController"));
    auto* column = new QVBoxLayout(this);
    // Decline and accept also sit on the screen, for a stack without the shell's top bar.
    auto* actions = new QHBoxLayout();
    auto* decline = new QPushButton(widgets::localized("Cancel"), this);
    decline->setObjectName(QStringLiteral("declineButton"));
    auto* accept = new QPushButton(widgets::localized("Save"), this);
    accept->setObjectName(QStringLiteral("acceptButton"));
    actions->addStretch(1);
    actions->addWidget(decline);
    actions->addWidget(accept);
    column->addLayout(actions);
    connect(decline, &QPushButton::clicked, this, &EditContactViewController::declineChanges);
    connect(accept, &QPushButton::clicked, this, &EditContactViewController::onOkPressed);
    // The picture and the two name fields sit outside the scrolled table, so rebuilding the rows
    // leaves them, and the focus in them, alone.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    avatarView = new QLabel(header);
    avatarView->setObjectName(QStringLiteral("avatar"));
    avatarView->setFixedSize(60, 60);
    avatarView->setScaledContents(true);
    avatarView->setStyleSheet(QStringLiteral("border: 1px solid white;"));
    auto* names = new QFormLayout();
    topTf = new QLineEdit(header);
    topTf->setProperty("tag", 0);
    botTf = new QLineEdit(header);
    botTf->setProperty("tag", 1);
    names->addRow(widgets::localized("First name"), topTf);
    names->addRow(widgets::localized("Last name"), botTf);
    headerRow->addWidget(avatarView);
    headerRow->addLayout(names, 1);
    column->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    table = new QWidget(scroll);
    tableLayout = new QVBoxLayout(table);
    tableLayout->setContentsMargins(4, 4, 4, 34);
    scroll->setWidget(table);
    column->addWidget(scroll, 1);
    // textEdited fires for typing but not for setText, so filling the fields in ensureLoaded does
    // not write back into the copy.
    connect(topTf, &QLineEdit::textEdited, this, [this](const QString& text) { work->setFirstName(text); });
    connect(botTf, &QLineEdit::textEdited, this, [this](const QString& text) { work->setLastName(text); });
    connect(topTf, &QLineEdit::returnPressed, topTf, &QLineEdit::clearFocus);
    connect(botTf, &QLineEdit::returnPressed, botTf, &QLineEdit::clearFocus);
}

// Clearing the flag forces a fresh copy, so edits not yet saved are dropped. A null contact starts
// a new, blank one.
void EditContactViewController::setContact(const ContactRef& contact)
{
    stored = contact;
    loaded = false;
    ensureLoaded();
}

// Runs once per contact: later calls return at once and keep what has been typed, which lets the
// entry points call it freely.
void EditContactViewController::ensureLoaded()
{
    if (loaded)
        return;
    loaded = true;
    origins.clear();
    if (stored) {
        work = stored->copy();
        const auto copies = work->subAccounts();
        const auto originals = stored->subAccounts();
        // Pairs each copied sub-account with its original by position, which relies on copy()
        // keeping their order. The key is the copy's address, so the pairing still holds after
        // rows are moved or deleted, and a number added later has no entry.
        for (qsizetype i = 0; i < copies.size() && i < originals.size(); ++i)
            origins.insert(copies[i].get(), originals[i]);
    } else {
        work = contacts::ContactV2::create();
        // A new contact starts with one blank sub-account, which gives the e-mail and web rows an
        // object to write to and the first added number a place to go.
        work->addSubaccount(std::make_shared<contacts::ContactV2Subaccount>());
    }
    topTf->setText(work->firstName());
    botTf->setText(work->lastName());
    avatar = stored ? ContactAvatarIdentity::pictureOf(*stored, true) : QImage();
    avatarView->setPixmap(QPixmap::fromImage(avatar));
    buildRows();
    showRows();
}

// Puts a given call item, scheme included, into the first sub-account that has none, such as the
// blank one of a new contact. If all are filled, the contact stays as it is.
void EditContactViewController::setCallItemValue(const QString& item)
{
    ensureLoaded();
    for (const SubaccountRef& sub : work->subAccounts())
        if (sub->value(contacts::keys::callItem).isNull() || sub->callItem().isEmpty()) {
            sub->setCallItem(item);
            break;
        }
    buildRows();
    showRows();
}

// Derives the rows from the working copy in a fixed order: phone heading and numbers, SIP heading
// and addresses, e-mails, web addresses. It also uses up the add flags, so a second call without a
// new press no longer shows the empty number row.
void EditContactViewController::buildRows()
{
    const QList<SubaccountRef> items = work->subAccounts();
    SubaccountRef pendingGsm;
    SubaccountRef pendingSip;
    // A sub-account whose call item was never set has no scheme, so the loops below would not list
    // it. The first such one gets an empty row under the heading whose add button was pressed;
    // only one is looked at per build.
    for (const SubaccountRef& item : items)
        if (!item->value(contacts::keys::callItem).isValid()) {
            if (addGsmNumber) {
                pendingGsm = item;
                addGsmNumber = false;
            } else if (addSipNumber) {
                pendingSip = item;
                addSipNumber = false;
            }
            break;
        }
    rows.clear();
    const auto numbers
        = [&](const QString& heading, const QString& marker, const QString& scheme, const SubaccountRef& pending) {
              rows << CVCPair::make(heading, {}, nullptr);
              for (int i = 0; i < items.size(); ++i) {
                  // The scheme and its colon are cut off for display: "gsm:123" with scheme "gsm"
                  // gives mid(4), which is "123". edited() puts them back.
                  const QString item = items[i]->callItem();
                  if (item.startsWith(scheme))
                      rows << CVCPair::make(marker, item.mid(scheme.size() + 1), items[i]);
                  // The empty row follows the first sub-account's turn, not the last. With gsm:1,
                  // gsm:2 and an unset item, the phone section reads 1, empty, 2.
                  if (i == 0 && pending)
                      rows << CVCPair::make(marker, QString(), pending);
              }
          };
    numbers(kPhone, markers::gsmCall, QStringLiteral("gsm"), pendingGsm);
    numbers(kSip, markers::sipCall, QStringLiteral("sip"), pendingSip);
    QList<CVCPair> mails;
    QList<CVCPair> webs;
    QStringList seenMail;
    QStringList seenWeb;
    // An address held by several sub-accounts is listed once, and its row is tied to the first one
    // that has it.
    for (const SubaccountRef& item : items) {
        if (!item->email().isEmpty() && !seenMail.contains(item->email())) {
            seenMail << item->email();
            mails << CVCPair::make(markers::email, item->email(), item);
        }
        if (!item->www().isEmpty() && !seenWeb.contains(item->www())) {
            seenWeb << item->www();
            webs << CVCPair::make(markers::www, item->www(), item);
        }
    }
    rows << mails << webs;
    // An empty row belongs to the first number, so what is typed there is kept with it.
    const SubaccountRef first = items.isEmpty() ? SubaccountRef(work) : items.first();
    if (mails.isEmpty())
        rows << CVCPair::make(markers::email, QString(), first);
    if (webs.isEmpty())
        rows << CVCPair::make(markers::www, QString(), first);
}

// Replaces all row widgets with ones made from the current row list. Run it after each buildRows,
// because the move buttons hold indexes into that list.
void EditContactViewController::showRows()
{
    while (QLayoutItem* item = tableLayout->takeAt(0)) {
        // A rebuild is often started by a button inside one of these rows. Deleting the widget at
        // once would destroy the button while its click is still being handled, so that waits for
        // the event loop.
        if (item->widget())
            item->widget()->deleteLater();
        // takeAt hands the layout item over to the caller, and deleting it does not delete the
        // widget it wraps.
        delete item;
    }
    fields.clear();
    // Company takes table row 0 and is not part of the row list, so entry n of the list is table
    // row n + 1 in fields.
    auto company = addFieldRow(widgets::localized("Company"), work->company(), false);
    connect(company.first, &QLineEdit::textEdited, this, [this](const QString& text) { work->setCompany(text); });
    for (int entry = 0; entry < rows.size(); ++entry) {
        const CVCPair& row = std::as_const(rows)[entry];
        if (row.marker == kPhone || row.marker == kSip)
            addHeadingRow(row.marker);
        else
            addEntryRow(entry, row);
    }
    tableLayout->addStretch(1);
}

// Appends one line to the table and records its field. The second of the pair is null when the row
// has no delete button, so callers must check it.
std::pair<QLineEdit*, QPushButton*> EditContactViewController::addFieldRow(const QString& label, const QString& text,
                                                                           bool deletable, const QString& name)
{
    auto* row = new QWidget(table);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty())
        line->addWidget(widgets::plainLabel(label, row));
    auto* field = new QLineEdit(text, row);
    field->setAlignment(Qt::AlignRight);
    // A number row has no label: a screen reader says what the field holds.
    widgets::nameControl(field, label.isEmpty() ? name : label);
    line->addWidget(field, 1);
    QPushButton* remove = nullptr;
    if (deletable) {
        remove = new QPushButton(QStringLiteral("\u2212"), row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setFixedWidth(30);
        widgets::nameControl(remove, widgets::localized("Delete"));
        line->addWidget(remove);
    }
    tableLayout->addWidget(row);
    fields << field;
    connect(field, &QLineEdit::returnPressed, field, &QLineEdit::clearFocus);
    return std::make_pair(field, remove);
}

void EditContactViewController::addHeadingRow(const QString& marker)
{
    auto* heading = new QWidget(table);
    auto* line = new QHBoxLayout(heading);
    line->setContentsMargins(0, 6, 0, 0);
    line->addWidget(new QLabel(widgets::localized(marker == kPhone ? "phone" : "SIP"), heading), 1);
    auto* add = new QPushButton(QStringLiteral("+"), heading);
    widgets::nameControl(add, widgets::localized(marker == kPhone ? "Add phone number" : "Add SIP address"));
    // onAddPressed reads this number: 1 adds a phone number, 2 a SIP address.
    const int tag = marker == kPhone ? 1 : 2;
    add->setProperty("tag", tag);
    add->setFixedWidth(30);
    connect(add, &QPushButton::clicked, this, [this, tag] { onAddPressed(tag); });
    line->addWidget(add);
    tableLayout->addWidget(heading);
    // A heading has no field but still takes a slot, which keeps the positions in fields equal to
    // the table rows.
    fields << nullptr;
}

void EditContactViewController::addEntryRow(int entry, const CVCPair& row)
{
    const bool number = row.marker == markers::gsmCall || row.marker == markers::sipCall;
    const QString label = row.marker == markers::email ? widgets::localized("Email")
        : row.marker == markers::www                   ? widgets::localized("URL")
                                                       : QString();
    // E-mail and web addresses keep their whole text; numbers show theirs without the scheme.
    auto made = addFieldRow(label, row.value.toString(), number,
                            widgets::localized(row.marker == markers::sipCall ? "SIP address" : "Phone number"));
    if (row.marker == markers::sipCall)
        addMoveButtons(made.first, entry);
    // The row is captured by value because the next buildRows clears the list it came from. The
    // copy also shares ownership of the sub-account.
    connect(made.first, &QLineEdit::textEdited, this, [this, row](const QString& text) { edited(row, text); });
    if (made.second) {
        const SubaccountRef item = row.source;
        connect(made.second, &QPushButton::clicked, this, [this, item] { onDelPressed(item); });
    }
}

// SIP addresses keep the order the user gives them: each moves past its neighbour.
void EditContactViewController::addMoveButtons(QLineEdit* field, int entry)
{
    // The cast relies on addFieldRow giving each row a QHBoxLayout.
    auto* line = static_cast<QHBoxLayout*>(field->parentWidget()->layout());
    for (const auto& [glyph, name, step] : {std::tuple{"\u25b2", "Move up", -1}, {"\u25bc", "Move down", 1}}) {
        auto* move = new QPushButton(QString::fromUtf8(glyph), field->parentWidget());
        move->setFixedWidth(30);
        widgets::nameControl(move, widgets::localized(name));
        connect(move, &QPushButton::clicked, this, [this, entry, step = step] {
            // Steps over entries that are not SIP addresses until it meets one. At either end of
            // the SIP section none is found and the click does nothing.
            for (int to = entry + step; to >= 0 && to < rows.size(); to += step)
                if (rows[to].marker == markers::sipCall && rows[to].source) {
                    moveRow(entry, to);
                    return;
                }
        });
        // Inserting before the last item keeps the delete button at the end: field, up, down,
        // delete.
        line->insertWidget(line->count() - 1, move);
    }
}

// Row 0 is the company. A heading and a row out of range both give null.
QLineEdit* EditContactViewController::fieldForRow(int tableRow) const { return fields.value(tableRow); }

// Writes typed text into the row's sub-account, adding the scheme to numbers: "123" in a phone row
// becomes "gsm:123". The rows are not rebuilt here, so the field keeps its focus and cursor.
void EditContactViewController::edited(const CVCPair& row, const QString& text)
{
    if (!row.source)
        return;
    if (row.marker == markers::gsmCall)
        row.source->setCallItem(text.isEmpty() ? QString(QLatin1String("")) : QStringLiteral("gsm:") + text);
    else if (row.marker == markers::sipCall)
        row.source->setCallItem(text.isEmpty() ? QString(QLatin1String("")) : QStringLiteral("sip:") + text);
    else if (row.marker == markers::email)
        row.source->setEmail(text);
    else if (row.marker == markers::www)
        row.source->setWww(text);
}

void EditContactViewController::onAddPressed(int tag)
{
    ensureLoaded();
    const auto items = work->subAccounts();
    // A lone sub-account with no call item yet is reused instead of adding a second. On a new
    // contact the first press therefore only makes the blank one visible.
    if (!(items.size() == 1 && !items.first()->value(contacts::keys::callItem).isValid()))
        work->addSubaccount(std::make_shared<contacts::ContactV2Subaccount>());
    if (tag == 1)
        addGsmNumber = true;
    else
        addSipNumber = true;
    buildRows();
    showRows();
}

void EditContactViewController::onDelPressed(const SubaccountRef& item)
{
    // The last sub-account cannot be deleted, since the e-mail and web rows need one to write to.
    if (work->subAccounts().size() == 1 || !item)
        return;
    work->removeSubaccount(item);
    buildRows();
    showRows();
}

void EditContactViewController::moveRow(int from, int to)
{
    // Both ends must be SIP entries with a sub-account behind them; headings, phone numbers and
    // indexes out of range are refused.
    const auto movable = [this](int entry) {
        return entry >= 0 && entry < rows.size() && rows[entry].marker == markers::sipCall && rows[entry].source;
    };
    if (!movable(from) || !movable(to) || from == to)
        return;
    work->moveSubaccount(rows[from].source, rows[to].source);
    buildRows();
    showRows();
}

// Removes sub-accounts without a number that the user cannot see. Example: with gsm:1, pressing
// add for a phone and then for SIP creates two unset items, but the SIP row takes the first of
// them and the second gets no row. An empty row that is still on screen is kept.
void EditContactViewController::dropHiddenEmptyItems()
{
    QList<SubaccountRef> shown;
    for (const CVCPair& row : rows)
        if ((row.marker == markers::gsmCall || row.marker == markers::sipCall) && row.source)
            shown << row.source;
    // The size is read again for each item, so at least one sub-account remains even if all are
    // empty.
    for (const SubaccountRef& item : work->subAccounts())
        if (item->callItem().isEmpty() && !shown.contains(item) && work->subAccounts().size() > 1)
            work->removeSubaccount(item);
}

// Saves the working copy. Without a store, or when the contact is not accepted, it returns early
// and the screen stays open with the edits intact.
void EditContactViewController::onOkPressed()
{
    ensureLoaded();
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    if (!store) {
        LOGE("No contacts store to save the contact in");
        return;
    }
    dropHiddenEmptyItems();
    if (!contacts::ContactsCore::canBeAccepted(work)) {
        alertTitle = widgets::localized("Contact error");
        widgets::showOkAlert(alertTitle, widgets::localized("Please add at least one phone number or sip uri."));
        return;
    }
    // The SIP addresses that changed: the old ones stop being watched, the new ones start, once.
    QList<SubaccountRef> unwatch;
    QStringList watchItems;
    for (const SubaccountRef& item : work->subAccounts()) {
        if (!item->callItem().startsWith(QLatin1String("sip")))
            continue;
        // An added address has no original and counts as new. One whose text is unchanged is
        // skipped, so its subscription is left alone.
        const SubaccountRef old = origins.value(item.get());
        if (old && old->callItem() == item->callItem())
            continue;
        if (old && subscribed(*old))
            unwatch << old;
        watchItems << item->callItem();
    }
    // This has to come before the merge below, while the originals still carry their old
    // addresses.
    for (const SubaccountRef& old : unwatch)
        subscribe(*old, false);
    // Merging into the existing object, rather than replacing it, keeps other holders of this
    // contact on the same instance. A new contact has no such object, so the working copy itself
    // becomes the stored one.
    if (stored)
        stored->inject(*work);
    else
        stored = work;
    store->store(stored);
    // Subscribes on the stored contact's own sub-accounts, found by address, since after a merge
    // the working copy is not the object that was stored.
    for (const SubaccountRef& item : stored->subAccounts())
        if (watchItems.contains(item->callItem()))
            subscribe(*item, true);
    // The picture is rewritten only if a new one was picked, and only when an avatar manager is
    // registered.
    if (avatarChanged && core::Askable::keyRegistered(contacts::kAvatarMgrInstance)) {
        stored->cleanupAvatars();
        stored->setAvatar(avatar);
    }
    if (delegate)
        delegate->editingDone(this);
    leave();
}

void EditContactViewController::declineChanges() { leave(); }

// Pops the screen when it sits in a navigation stack; otherwise it was shown full screen and the
// presenter, if there is one, closes it.
void EditContactViewController::leave()
{
    if (ContactsNavigation::of(this))
        ContactsNavigation::pop(this);
    else if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

// Videos and null images are ignored, leaving the current picture. A picked one is shown at once
// but reaches the contact only in onOkPressed.
void EditContactViewController::imagePicked(const QImage& image, bool isVideo)
{
    if (isVideo || image.isNull())
        return;
    // A deep copy, so the kept picture does not depend on pixel memory owned by the caller.
    avatar = image.copy();
    avatarView->setPixmap(QPixmap::fromImage(avatar));
    avatarChanged = true;
}

void EditContactViewController::chooseFile()
{
    if (!widgets::ScreenRegistry::has(QStringLiteral("PickerController")))
        LOGW("No picture picker registered");
}

void EditContactViewController::takePicture() { chooseFile(); }

void EditContactViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Covers a screen shown without setContact, which then opens as a new contact.
    ensureLoaded();
    // The top bar is optional. Its two buttons run the same handlers as those on the screen, and
    // they are set again on each show.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar)) {
        bar->setMode(1);
        bar->setAuxLabelText(widgets::localized("Edit contact"));
        // The bar's buttons show what they do: a button without a picture is one no one sees.
        bar->setRightButtonAction(
            this, QStringLiteral("declineChanges"), [this] { declineChanges(); },
            widgets::ShellImages::named(QStringLiteral("decline_icon")));
        bar->setSecondRightButtonAction(
            this, QStringLiteral("onOkPressed"), [this] { onOkPressed(); },
            widgets::SettingsImages::named(QStringLiteral("accept_icon")));
    }
}

} // namespace contacts_ui

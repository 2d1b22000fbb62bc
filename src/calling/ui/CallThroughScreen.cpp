/*
 * Lets the user switch CallThrough on and choose, add or delete an access number, with one widget
 * class serving both the main page and the page of numbers behind it. A list of CallThroughItem
 * describes the rows, and reloadTable() turns the visible ones into cells whose signals lead back
 * to valueChanged(), didSelectRow() or deleteRow(). Those write to the settings or the stored
 * lists first and rebuild the table afterwards, so the rows follow what is stored. Cells remember
 * their row number, which holds only until the next rebuild, and handlers that rebuild the table
 * from within a cell are queued.
 */
#include "calling/ui/CallThroughScreen.h"

#include "calling/CallThroughCallMaker.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CellTable.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Value.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/SettingsWrapper.h"
#include "widgets/GUICustomizer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SettingsImages.h"
#include "widgets/TopBarControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace calling_ui {

namespace {

const QString kUseKey = QStringLiteral("useCallThrough");
const QString kTitleKey = QStringLiteral("AccessNumberCountryAndPin");

bool useCallThrough() { return settings::SettingsWrapper::valueForKey(kUseKey).toBool(); }

// Null when no top bar is registered or the registered object is of another type, so callers test
// the result.
widgets::TopBarControl* topBar()
{
    return dynamic_cast<widgets::TopBarControl*>(
        core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar)).get());
}

// A row that reacts to a press anywhere on it, as a table row does on selection.
class RowCell : public QWidget {
public:
    std::function<void()> onClick;

protected:
    // A left press on a child button, such as Delete, is taken by that button and does not arrive
    // here, so deleting a row does not also choose it.
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget::mousePressEvent(event);
        if (onClick)
            onClick();
    }
};

} // namespace

CallThroughItem CallThroughItem::initSwitch()
{
    CallThroughItem item;
    item.type = EditableValue;
    item.valueType = Bool;
    // The key name makes setValue() write the switch through to the settings; an item without one
    // changes only in memory.
    item.keyName = kUseKey;
    item.title = widgets::localized("Use CallThrough");
    item.value = useCallThrough();
    return item;
}

CallThroughItem CallThroughItem::initProxyToSubview()
{
    CallThroughItem item;
    item.type = ScreenProxy;
    item.title = widgets::localized("Access number");
    return item;
}

CallThroughItem CallThroughItem::initTextLabelWithText(const QString& text)
{
    CallThroughItem item;
    item.type = TextLabel;
    item.title = text;
    return item;
}

CallThroughItem CallThroughItem::initUpdateButton()
{
    CallThroughItem item;
    item.type = Button;
    // Here the key name is only a mark. It tells this button from the access numbers, which are
    // Buttons too but have no key name; didSelectRow(), checkedRows() and canEditRow() rely on
    // that.
    item.keyName = QStringLiteral("Update");
    item.title = widgets::localized("Update access numbers");
    return item;
}

// Makes a row from a stored entry. A server entry with country Germany and kind PIN is titled
// "Germany-PIN", while a user's entry is titled by its number. The value is the bare number in
// both cases; storedAccessNumber() adds the prefix.
CallThroughItem CallThroughItem::initWithAccessNumberDict(const QVariantMap& entry, bool server)
{
    CallThroughItem item;
    item.type = Button;
    item.server = server;
    const QString number = entry.value(QStringLiteral("Number")).toString();
    if (server) {
        item.authKind = entry.value(QStringLiteral("PIN")).toString();
        item.title = QStringLiteral("%1-%2").arg(entry.value(QStringLiteral("Country")).toString(), item.authKind);
    } else {
        item.title = number;
    }
    item.value = number;
    return item;
}

CallThroughItem CallThroughItem::initAddTextField()
{
    CallThroughItem item;
    item.type = EditableValue;
    item.valueType = PhoneNo;
    return item;
}

QString CallThroughItem::placeholder() const { return widgets::localized("Add Custom Number"); }

// The setting is read afresh each time, so a reload after the switch is stored is enough to make
// the other rows come or go.
bool CallThroughItem::isVisible() const { return valueType == Bool || useCallThrough(); }

void CallThroughItem::setValue(const QVariant& newValue)
{
    value = newValue;
    if (!keyName.isEmpty())
        settings::SettingsWrapper::setValue(newValue, keyName);
}

// Gives the text that is saved as the choice and compared in checkedRows(). A server number
// 493012345 of kind PIN becomes "1.493012345", and 33155501 of kind ANI becomes "0.33155501". A
// custom number stays as it was typed.
QString CallThroughItem::storedAccessNumber() const
{
    const QString number = value.toString();
    if (!server)
        return number;
    // The dialler reads the authorisation from the prefix: 1 sends the PIN, 0 the caller id.
    return (authKind.compare(QLatin1String("PIN"), Qt::CaseInsensitive) == 0 ? QStringLiteral("1.")
                                                                             : QStringLiteral("0."))
        + number;
}

CallThroughScreen::CallThroughScreen(bool isSubview, QWidget* parent)
    : QWidget(parent)
    , viewIsSubview(isSubview)
{
    setUpTable();
    if (viewIsSubview) {
        // Only the page of stored numbers gets an obtainer, which reports back to this widget; the
        // destructor therefore has to detach it.
        acObtainer = std::make_unique<calling::AccessNumberObtainer>(this);
        buildStandardItemsForSubview();
    } else {
        arrayOfItems = {CallThroughItem::initSwitch(), CallThroughItem::initProxyToSubview()};
    }
    reloadTable();
}

// Shows the given lists instead of the stored ones. No obtainer is made, so pressing the update
// row does nothing.
CallThroughScreen::CallThroughScreen(const QVariantList& server, const QVariantList& user, QWidget* parent)
    : QWidget(parent)
    , viewIsSubview(true)
{
    setUpTable();
    buildItems(server, user);
    reloadTable();
}

void CallThroughScreen::setUpTable()
{
    setObjectName(QStringLiteral("CallThroughScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute. The rule
    // names the object, so the colour does not spread to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#CallThroughScreen { background: rgb(24,28,44); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = makeCellTable(this);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(table);
}

CallThroughScreen::~CallThroughScreen()
{
    // A download that ends later still merges into the file but tells nobody.
    if (acObtainer)
        acObtainer->setDelegate(nullptr);
    // A page that got a parent is deleted by it. One without a parent has no other owner, and the
    // QPointer is null if the page is already gone.
    if (pushed && !pushed->parent())
        delete pushed.data();
}

void CallThroughScreen::registerAsSettingsClass()
{
    settings::SettingsClassRegistry::registerClass(QString::fromLatin1(className), [] {
        // The cast shares ownership with the pointer it came from, so the screen lives as long as
        // the caller keeps the returned object.
        return std::static_pointer_cast<QObject>(std::make_shared<CallThroughScreen>());
    });
}

void CallThroughScreen::buildStandardItemsForSubview()
{
    // A list that is not there counts as empty, so the headings, the update button and the add
    // field still appear.
    buildItems(calling::AccessNumberObtainer::getExistingAccessNumbersFromServer().value_or(QVariantList()),
               calling::AccessNumberObtainer::getExistingAccessNumbersFromUser().value_or(QVariantList()));
}

// The order here is the order on the page. With two server numbers and one custom number the rows
// are: 0 heading, 1 update button, 2 and 3 server numbers, 4 heading, 5 custom number, 6 add
// field.
void CallThroughScreen::buildItems(const QVariantList& server, const QVariantList& user)
{
    arrayOfItems.clear();
    arrayOfItems << CallThroughItem::initTextLabelWithText(widgets::localized("Access numbers from server"))
                 << CallThroughItem::initUpdateButton();
    for (const QVariant& entry : server)
        arrayOfItems << CallThroughItem::initWithAccessNumberDict(entry.toMap(), true);
    arrayOfItems << CallThroughItem::initTextLabelWithText(widgets::localized("Custom access numbers"));
    for (const QVariant& entry : user)
        arrayOfItems << CallThroughItem::initWithAccessNumberDict(entry.toMap(), false);
    arrayOfItems << CallThroughItem::initAddTextField();
    customCount = user.size();
}

// The count doubles as a range: reloadTable() shows the first that many items, so visible items
// must come before hidden ones. With the setting off, the main page has one row, the switch, and
// the page of numbers has none.
int CallThroughScreen::visibleRows() const
{
    return int(std::count_if(arrayOfItems.begin(), arrayOfItems.end(),
                             [](const CallThroughItem& item) { return item.isVisible(); }));
}

// Nothing is checked while no number is chosen. The result is a list because entries with the same
// stored form are all checked.
QList<int> CallThroughScreen::checkedRows() const
{
    const QString chosen
        = settings::SettingsWrapper::valueForKey(calling::CallThroughCallMaker::accessNumberKey).toString();
    QList<int> rows;
    for (int i = 0; i < arrayOfItems.size(); ++i) {
        const CallThroughItem& item = arrayOfItems[i];
        if (item.type == CallThroughItem::Button && item.keyName.isEmpty() && !chosen.isEmpty()
            && item.storedAccessNumber() == chosen)
            rows << i;
    }
    return rows;
}

// Builds every cell anew, so the check marks, the Delete buttons and the row numbers held by the
// cells match the current items.
void CallThroughScreen::reloadTable()
{
    table->clearContents();
    const int rows = visibleRows();
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        table->setCellWidget(row, 0, cellFor(row));
        const int type = arrayOfItems[row].type;
        table->setRowHeight(row,
                            type == CallThroughItem::TextLabel         ? 40
                                : type == CallThroughItem::ScreenProxy ? 85
                                                                       : 60);
    }
}

QWidget* CallThroughScreen::cellFor(int row)
{
    const CallThroughItem& item = arrayOfItems[row];
    auto* cell = new RowCell();
    cell->setObjectName(QStringLiteral("settingsCell"));
    cell->setAttribute(Qt::WA_StyledBackground);
    const bool band = item.type != CallThroughItem::TextLabel;
    cell->setStyleSheet(band ? QStringLiteral("#settingsCell { background: rgb(50,60,90); border-radius: 6px; }")
                             : QStringLiteral("#settingsCell { background: transparent; }"));
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(12, 4, 8, 4);
    // Server rows are titled by the operator's list (its country names): shown as written.
    auto* label = widgets::plainLabel(item.title, cell);
    label->setStyleSheet(band ? QStringLiteral("color: white; background: transparent;")
                              : QStringLiteral("color: rgb(50,60,90); font-weight: bold; background: transparent;"));
    if (item.valueType == CallThroughItem::Bool) {
        auto* toggle = new QCheckBox(cell);
        toggle->setObjectName(QStringLiteral("switch"));
        // Set before the signal is connected. Otherwise building a switch that is on would report
        // a change, which reloads the table and builds the switch again.
        toggle->setChecked(item.value.toBool());
        // A screen reader says what the switch turns on: the row's title beside it.
        widgets::nameControl(toggle, item.title);
        // Queued because valueChanged() rebuilds the table, and the switch that is still sending
        // the signal goes with its row.
        connect(
            toggle, &QCheckBox::toggled, this, [this](bool on) { valueChanged(on, kUseKey, true); },
            Qt::QueuedConnection);
        line->addWidget(label, 1);
        line->addWidget(toggle);
        return cell;
    }
    if (item.valueType == CallThroughItem::PhoneNo) {
        auto* field = new QLineEdit(cell);
        field->setObjectName(QStringLiteral("addField"));
        field->setPlaceholderText(item.placeholder());
        widgets::nameControl(field, item.title.isEmpty() ? item.placeholder() : item.title);
        field->setStyleSheet(QStringLiteral("background: white; color: black; border-radius: 4px; padding: 3px;"));
        // editingFinished comes on Return and also when the field loses focus, so leaving an empty
        // field arrives here too; valueChanged() ignores it. Queued because adding a number
        // rebuilds the rows.
        connect(
            field, &QLineEdit::editingFinished, this, [this, field] { valueChanged(field->text(), QString(), false); },
            Qt::QueuedConnection);
        line->addWidget(field, 1);
        return cell;
    }
    line->addWidget(label, 1);
    if (item.type == CallThroughItem::ScreenProxy) {
        auto* open = new QPushButton(cell);
        open->setObjectName(QStringLiteral("proxyButton"));
        open->setFlat(true);
        open->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("right_icon_white"))));
        widgets::nameControl(open, item.title);
        connect(open, &QPushButton::clicked, this, [this] { didSelectScreenProxy(); });
        line->addWidget(open);
    } else if (item.type == CallThroughItem::Button) {
        auto* check = new QLabel(cell);
        check->setObjectName(QStringLiteral("checkMark"));
        check->setPixmap(QPixmap::fromImage(widgets::SettingsImages::named(QStringLiteral("accept_icon")))
                             .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The update button gets a mark as well, but checkedRows() leaves out items with a key
        // name, so it stays hidden there.
        check->setVisible(checkedRows().contains(row));
        if (editing && canEditRow(row)) {
            auto* remove = new QPushButton(widgets::localized("Delete"), cell);
            remove->setObjectName(QStringLiteral("deleteButton"));
            // Queued because a deletion rebuilds the table, this button included.
            connect(
                remove, &QPushButton::clicked, this, [this, row] { deleteRow(row); }, Qt::QueuedConnection);
            line->addWidget(remove);
        }
        line->addWidget(check);
        // Queued: the choice rebuilds the rows, this one with them.
        cell->onClick = [this, row] {
            QMetaObject::invokeMethod(
                this, [this, row] { didSelectRow(row); }, Qt::QueuedConnection);
        };
    }
    return cell;
}

// Handles a press on a Button row. The update row only starts a download, whose result comes back
// through obtainedAccessNumbers(); a number row becomes the chosen one.
void CallThroughScreen::didSelectRow(int row)
{
    if (row < 0 || row >= arrayOfItems.size() || arrayOfItems[row].type != CallThroughItem::Button)
        return;
    const CallThroughItem& item = arrayOfItems[row];
    if (item.keyName == QLatin1String("Update")) {
        if (acObtainer)
            acObtainer->updateAccessNumbersFromServer();
        return;
    }
    // The number and its title are saved as a pair and must change together. The German row of the
    // pictures would store "1.493012345" and "Germany-PIN".
    settings::SettingsWrapper::setValue(item.storedAccessNumber(), calling::CallThroughCallMaker::accessNumberKey);
    settings::SettingsWrapper::setValue(item.title, kTitleKey);
    reloadTable();
}

// True only for the user's own numbers: server rows, headings, the update button and the add field
// are refused, as is a row outside the list.
bool CallThroughScreen::canEditRow(int row) const
{
    if (!viewIsSubview || row < 0 || row >= arrayOfItems.size())
        return false;
    const CallThroughItem& item = arrayOfItems[row];
    return item.type == CallThroughItem::Button && !item.server && item.keyName.isEmpty();
}

void CallThroughScreen::deleteRow(int row)
{
    if (!canEditRow(row))
        return;
    // The whole map has to equal a stored one. A stored entry with further keys beside Number does
    // not match, so it is logged and kept.
    const QVariantMap entry{{QStringLiteral("Number"), arrayOfItems[row].value}};
    const auto stored = calling::AccessNumberObtainer::getExistingAccessNumbersFromUser();
    if (!stored || !stored->contains(QVariant(entry))) {
        LOGW("No stored user access number %@ to delete", arrayOfItems[row].value.toString());
        return;
    }
    calling::AccessNumberObtainer::deleteUserAccesNumber(entry);
    customTableReload();
}

// Serves two senders, told apart by the flag: true is the switch of the main page, false the add
// field.
void CallThroughScreen::valueChanged(const QVariant& value, const QString&, bool tableNeedReload)
{
    if (tableNeedReload) {
        // The switch is the first item of the main page, the only page that has one. Its
        // setValue() stores the setting before the reload, which then shows or hides the access
        // number row.
        if (!arrayOfItems.isEmpty())
            arrayOfItems.first().setValue(value);
        reloadTable();
        return;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return;
    calling::AccessNumberObtainer::addUserAccessNumber({{QStringLiteral("Number"), text}});
    customTableReload();
}

// On the page of numbers the items are read again from the stored lists, so an added or deleted
// entry shows; the main page keeps its items and only redraws them.
void CallThroughScreen::customTableReload()
{
    if (viewIsSubview)
        buildStandardItemsForSubview();
    reloadTable();
}

void CallThroughScreen::obtainedAccessNumbers(bool changed)
{
    // Without a change the rows stay as they are, which also keeps text being typed in the add
    // field.
    if (changed)
        customTableReload();
}

// Switches the editing state on or off. The top bar button is set again with the same action and
// the other icon: the tick while editing, the pen otherwise. The reload then adds or removes the
// Delete buttons in cellFor().
void CallThroughScreen::editCustom()
{
    editing = !editing;
    if (widgets::TopBarControl* bar = topBar())
        bar->setRightButtonAction(
            this, QStringLiteral("editCustom"), [this] { editCustom(); },
            CallImages::named(editing ? QStringLiteral("accept_icon") : QStringLiteral("pen_icon_white")));
    reloadTable();
}

void CallThroughScreen::didSelectScreenProxy()
{
    auto* page = new CallThroughScreen(true);
    // Remembered so that the destructor can delete the page if it never got a parent, as happens
    // when no presenter is registered.
    pushed = page;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->presentView(page, -1);
    else
        LOGW("No navigation shell: the access numbers are not shown");
}

// The top bar is shared between screens, so title and button are set on each showing and not once
// in the constructor.
void CallThroughScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeAppBackground(this);
    if (widgets::TopBarControl* bar = topBar()) {
        bar->setMode(1);
        if (viewIsSubview) {
            bar->setAuxLabelText(widgets::localized("Access numbers"));
            bar->setRightButtonAction(
                this, QStringLiteral("editCustom"), [this] { editCustom(); },
                CallImages::named(QStringLiteral("pen_icon_white")));
        } else {
            bar->setAuxLabelText(widgets::localized("CallThrough"));
            // Clears the right button, so that the pen of the numbers page does not stay behind on
            // the main page.
            bar->setRightButtonAction(nullptr, QString(), {}, {});
        }
    }
}

} // namespace calling_ui

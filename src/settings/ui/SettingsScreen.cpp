/*
 * Builds a settings table from a screen descriptor and carries edits back into it. setup fetches
 * the descriptor by name and reloadTable turns its visible items into cells; rows_ holds those
 * items in table order, and the row callbacks look them up by number. A sub-screen knows its
 * opener, which remembers the item being chosen for, so a picked value is written through the
 * parent. Appearing sets the shared top bar and rebuilds the rows. Disappearing commits pending
 * text, reloads the parent and, for a few named screens, asks the engine to reload if the settings
 * fingerprint has changed.
 */
#include "settings/ui/SettingsScreen.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "settings/Keys.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/SettingsReloadable.h"
#include "settings/SettingsScreenInfo.h"
#include "settings/SettingsScreenItemInfo.h"
#include "settings/SettingsWrapper.h"
#include "settings/ui/SettingsCell.h"
#include "settings/ui/SettingsNavigation.h"
#include "settings/ui/SettingsTopBar.h"
#include "settings/ui/TapRecognizer.h"
#include "widgets/GUICustomizer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PopupWrappingV2ViewViewController.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/StringTable.h"
#include "widgets/WrappedAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

using settings::SettingsScreenItemInfo;
using settings::SettingsWrapper;

namespace settings_ui {

const QString SettingsScreen::EngineReloadNotification = QStringLiteral("settings.screen.engineReloadAsked");

namespace {
// Compared with the descriptor's name exactly, case included.
const QStringList kReloadingScreens{QStringLiteral("media_settings"), QStringLiteral("preferences"),
                                    QStringLiteral("useMultitasking")};

bool tablet() { return widgets::Environment::isTablet(); }
int pick(int phone, int pad) { return tablet() ? pad : phone; }

// One opener is shared by all screens; while it is empty, openLink hands links to the system.
std::function<void(const QUrl&, SettingsScreen*)>& inAppOpener()
{
    static std::function<void(const QUrl&, SettingsScreen*)> opener;
    return opener;
}

// The registry may answer with a plain QObject pointer or with a value that wraps an object
// reference. Either way the caller gets a raw pointer and holds no share in the object.
QObject* registryObject(const QString& key)
{
    const QVariant value = core::Askable::askForObject(key);
    if (value.typeId() == QMetaType::QObjectStar)
        return value.value<QObject*>();
    return core::objectOf(value).get();
}

// An operation named by the settings file: one argument (the screen) or none.
QMetaMethod methodNamed(const QObject* target, const QByteArray& name)
{
    const QMetaObject* meta = target->metaObject();
    QMetaMethod noArgument;
    // A one-argument match returns at once while a no-argument one is only remembered, so of
    // go(QWidget*) and go() the first wins wherever it is declared. Inherited methods have the
    // lower indexes, so among no-argument matches the one from the most derived class is kept.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name || method.access() == QMetaMethod::Private)
            continue;
        if (method.parameterCount() == 1) {
            // The type is compared as text, as the declaration spells it, so a SettingsScreen
            // parameter needs its namespace written out. runButton branches on the same three
            // strings.
            const QByteArray type = method.parameterTypeName(0);
            if (type == "QObject*" || type == "QWidget*" || type == "settings_ui::SettingsScreen*")
                return method;
        } else if (method.parameterCount() == 0) {
            noArgument = method;
        }
    }
    return noArgument;
}

// Assistive technology reads a settings screen's rows by their own controls (a field under its
// row's title, a row's buttons): the list of items an item view offers would give only the
// items' texts, without the widgets drawn over them.
class RowsAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    // The rows shown: a reload's former cells wait hidden for their deletion.
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shownChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    // childCount, child and indexOfChild all go through this one filter, so their indexes agree.
    // isHidden reads the widget's own flag, so the rows still count while the whole screen is off
    // view.
    QList<QWidget*> shownChildren() const
    {
        QList<QWidget*> children;
        for (QObject* object : widget()->children())
            if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow() && !child->isHidden())
                children << child;
        return children;
    }
};

// The screen's table, or its viewport, that no interface of ours reads yet.
bool isRowsPart(const QWidget* widget)
{
    // Recognises a widget by its place in the tree: an item view directly under a SettingsScreen,
    // or the viewport of such a view. The viewport matters because the cells set with
    // setItemWidget are its children.
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QAbstractItemView*>(widget))
        return qobject_cast<const SettingsScreen*>(parent);
    const auto* view = qobject_cast<const QAbstractItemView*>(parent);
    return view && view->viewport() == widget && qobject_cast<const SettingsScreen*>(view->parentWidget());
}

// Null tells the caller that this factory has nothing for the object. The table is announced as a
// list and its viewport as a pane.
QAccessibleInterface* rowsAsWidgets(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !isRowsPart(widget))
        return nullptr;
    return new RowsAccessible(widget, qobject_cast<QAbstractItemView*>(widget) ? QAccessible::List : QAccessible::Pane);
}

// An interface made while the table was still being built is the plain list's: it goes, and the
// next asker gets ours.
void readRowsAsWidgets(QAbstractItemView* table)
{
    for (QWidget* part : {static_cast<QWidget*>(table), table->viewport()}) {
        // queryAccessibleInterface creates an interface if there is none yet, so the cast is what
        // tells ours from a plain one. Only the cached interface is deleted; the widget is
        // untouched.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(part);
        if (made && !dynamic_cast<RowsAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// The page that hosts a screen controller made by name; the controller is owned by the factory's
// reference, so it leaves the page before the page's children are deleted.
class HostedScreen : public QWidget {
public:
    explicit HostedScreen(core::ObjectRef controller)
        : controller_(std::move(controller))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes this page the controller's Qt parent, which the destructor has to undo.
        layout->addWidget(qobject_cast<QWidget*>(controller_.get()));
        // Esc leaves it for the screen that opened it, as on every settings screen.
        widgets::closeOnEscape(this, [this] { SettingsNavigation::pop(this); });
        setFocusPolicy(Qt::StrongFocus);
    }
    ~HostedScreen() override
    {
        // The destructor body runs before controller_ is released and before QWidget deletes its
        // children, so the widget is detached while both are still whole.
        if (auto* widget = qobject_cast<QWidget*>(controller_.get()))
            widget->setParent(nullptr);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Opened over another screen, it takes the keys (Esc, Tab) at once.
        QWidget* focused = QApplication::focusWidget();
        // Focus that is already inside the page, such as on a field of the controller, stays where
        // it is.
        if (!focused || (focused != this && !isAncestorOf(focused)))
            setFocus(Qt::OtherFocusReason);
    }

private:
    core::ObjectRef controller_;
};
} // namespace

SettingsScreen::SettingsScreen(QWidget* parent)
    : QWidget(parent)
{
    setup(QStringLiteral("settings"), false);
}

SettingsScreen::SettingsScreen(SettingsScreen* parentScreen, const QString& screenName, bool showTitle, QWidget* parent)
    : QWidget(parent)
    , parentScreen_(parentScreen)
{
    setup(screenName, showTitle);
}

SettingsScreen::~SettingsScreen()
{
    // The cells call back their delegate (this screen) as they go: they must go while it is
    // still whole, not with the QWidget children.
    delete tableView_;
    tableView_ = nullptr;
    // Another screen may have registered itself with the same source since, so the delegate is
    // cleared only while it still names this screen.
    if (screenInfo_ && screenInfo_->source() && screenInfo_->source()->delegate() == this)
        screenInfo_->source()->setDelegate(nullptr);
}

void SettingsScreen::setup(const QString& screenName, bool showTitle)
{
    // The descriptors' titles are text keys.
    widgets::StringTable::install();
    // A hidden widget gets its resizeEvent only once it is shown, and by then emptyState_, which
    // resizeEvent uses, exists.
    resize(320, 480);
    try {
        screenInfo_ = SettingsWrapper::screenForName(screenName);
    } catch (const core::ProgrammingError& error) {
        LOGE("Settings screen %@ cannot be described: %@", screenName, error.message());
        // Construction goes on without a descriptor: the flag makes reloadTable raise, and its
        // handler shows the empty state in place of rows.
        unbuildable_ = true;
    }
    LOGI("\n SCREEN INFO:\n %@", screenInfo_ ? screenInfo_->description() : QStringLiteral("(none)"));
    // Taken before the user can edit anything; viewWillDisappear compares against it.
    if (watchesEngineReload())
        settingsHash_ = takeFingerprint();
    showTitle_ = showTitle;
    if (showTitle)
        SettingsTopBar::setMode(1);
    // Esc is the Back of every screen that was opened over another; the screen itself holds the
    // focus when it shows, so Esc works before a field is touched.
    setFocusPolicy(Qt::StrongFocus);
    widgets::closeOnEscape(this, [this] { leave(); });

    // A function-local static is initialised once per process, so later screens do not install the
    // factory again. This has to precede readRowsAsWidgets, whose query would otherwise produce
    // the plain interface again.
    static const bool rowsReadable = [] {
        widgets::WrappedAccessible::installFactory(rowsAsWidgets);
        return true;
    }();
    (void)rowsReadable;
    tableView_ = new QListWidget(this);
    tableView_->setObjectName(QStringLiteral("SettingsScreen"));
    readRowsAsWidgets(tableView_);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    connect(tableView_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                // The model reports the destination as the row in front of which the item lands,
                // counted before the move. Dragging row 1 to just below row 3 reports 4, so it
                // ends at 3; dragging row 3 up to row 1 reports 1, which is used as it is.
                const int to = row > start ? row - 1 : row;
                // onRowsMoved rebuilds the whole table, which must not happen inside the model's
                // own move signal, so it waits for the next turn of the event loop.
                QTimer::singleShot(0, this, [this, start, to] { onRowsMoved(start, to); });
            });
    // The label stays out of the layout and lies over the table's area, so resizeEvent and
    // reloadTable have to place it by hand.
    emptyState_ = new QLabel(SettingsWrapper::localized(QStringLiteral("No account selected")), this);
    emptyState_->setAlignment(Qt::AlignCenter);
    emptyState_->setWordWrap(true);
    emptyState_->hide();
    tapRecognizer_ = new TapRecognizer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    reloadTable();
}

void SettingsScreen::setScreenInfo(std::shared_ptr<settings::SettingsScreenInfo> info)
{
    screenInfo_ = std::move(info);
    // The baseline starts afresh with the new descriptor, so leaving the screen compares against
    // this one's state and not the former's.
    if (watchesEngineReload())
        settingsHash_ = takeFingerprint();
    reloadTable();
}

bool SettingsScreen::watchesEngineReload() const
{
    return screenInfo_ && kReloadingScreens.contains(screenInfo_->name());
}

int SettingsScreen::takeFingerprint() const
{
    if (!screenInfo_)
        return 0;
    // Stays an invalid value for a root screen, or when the parent has no chosen item.
    QVariant parentChoice;
    try {
        if (parentScreen_)
            if (const auto chosen = parentScreen_->choosen())
                parentChoice = chosen->value();
        return SettingsWrapper::dataHashFor(*screenInfo_, parentChoice);
    } catch (const core::ProgrammingError& error) {
        LOGE("Settings screen %@ cannot take its fingerprint: %@", screenInfo_->name(), error.message());
        // A failure gives the same 0 as a missing descriptor, so a screen that fails both on
        // opening and on leaving compares equal and causes no engine reload.
        return 0;
    }
}

void SettingsScreen::setInAppUrlOpener(std::function<void(const QUrl&, SettingsScreen*)> opener)
{
    inAppOpener() = std::move(opener);
}

// Null for a row outside the table and for an entry without a cell, so callers test the result.
SettingsCell* SettingsScreen::cellAt(int row) const
{
    if (row < 0 || row >= tableView_->count())
        return nullptr;
    return qobject_cast<SettingsCell*>(tableView_->itemWidget(tableView_->item(row)));
}

int SettingsScreen::rowHeight(int row) const
{
    return row >= 0 && row < tableView_->count() ? tableView_->item(row)->sizeHint().height() : 0;
}

// Reads the label's own flag, so the answer also holds while the screen itself is not on view.
bool SettingsScreen::showsEmptyState() const { return !emptyState_->isHidden(); }

void SettingsScreen::refresh()
{
    reloadTable();
    update();
}

QList<std::shared_ptr<SettingsScreenItemInfo>> SettingsScreen::visibleRows() const
{
    QList<std::shared_ptr<SettingsScreenItemInfo>> rows;
    if (!screenInfo_)
        return rows;
    const auto items = screenInfo_->items();
    if (!screenInfo_->isOrdered()) {
        for (const auto& item : items)
            if (item->isVisible())
                rows << item;
        return rows;
    }
    // The order list decides both sequence and membership: with items a, b, c and the order c, a
    // the rows are c, a, and b is left out. A key in the order that has no item is passed over.
    for (const QString& key : screenInfo_->order())
        for (const auto& item : items)
            if (item->keyName() == key && item->isVisible())
                rows << item;
    return rows;
}

QString SettingsScreen::cellIdentifierFor(const SettingsScreenItemInfo& item) const
{
    switch (item.type()) {
    case settings::ssiitEditableValue:
    case settings::ssiitNoneditableValue:
        return item.valueType() == settings::vviCountry ? QStringLiteral("CountrySettingsCell")
                                                        : QStringLiteral("RightSettingsCell");
    case settings::ssiitScreenProxy:
    case settings::ssiitChoose: return QStringLiteral("LeftSettingsCell");
    case settings::ssiitButton:
        // A button titled ">More" gets the left cell, one titled "More" the right cell.
        return item.title().startsWith(QLatin1Char('>')) ? QStringLiteral("LeftSettingsCell")
                                                         : QStringLiteral("RightSettingsCell");
    default: return QStringLiteral("RightSettingsCell");
    }
}

int SettingsScreen::heightFor(const SettingsScreenItemInfo& item) const
{
    switch (item.type()) {
    case settings::ssiitEditableValue: return item.valueType() == settings::vviCountry ? pick(60, 90) : pick(52, 86);
    case settings::ssiitNoneditableValue: return pick(60, 90);
    case settings::ssiitTextLabel:
        // A label whose title is empty or a single space gets height 0. It still counts as a row,
        // so row numbers and rows_ stay in step.
        return item.isVisible() && item.title() != QLatin1String(" ") && !item.title().isEmpty() ? pick(30, 35) : 0;
    case settings::ssiitScreenProxy: return pick(67, 105);
    case settings::ssiitChoose: return pick(75, 130);
    default: return pick(60, 90);
    }
}

void SettingsScreen::reloadTable()
{
    // Cells being dropped or set up may call back into the screen, and valueChanged can ask for a
    // reload. A nested call is ignored, because it would clear the list that the outer call is
    // still filling.
    if (reloading_)
        return;
    reloading_ = true;
    tableView_->clear();
    rows_.clear();
    // Before the first layout the viewport may be narrower than any real screen, so 320 is the
    // floor: a viewport of 100 gives 320, one of 500 gives 500.
    const int width = std::max(tableView_->viewport()->width(), 320);
    try {
        if (unbuildable_)
            core::ProgrammingError::raise(QStringLiteral("the screen has no descriptor"));
        const auto rows = visibleRows();
        const auto customizer = widgets::GUICustomizer::fromRegistry();
        for (int row = 0; row < rows.size(); ++row) {
            const auto& item = rows[row];
            const QString identifier = cellIdentifierFor(*item);
            const int height = heightFor(*item);
            auto* cell = new SettingsCell(identifier);
            cell->resize(width, height);
            cell->setItemInfo(item, this);
            // This comes after setItemInfo because the parts carry the item type the cell took
            // from its item, and before the title is read for the accessible name, so that a title
            // changed here is the one read out.
            if (customizer) {
                widgets::SettingsCellParts parts;
                parts.itemType = cell->itemType();
                parts.reuseIdentifier = identifier;
                parts.cell = cell;
                parts.roundedView = cell->roundedView();
                parts.placeholderLabel = cell->imitationPlaceholder();
                parts.titleLabel = cell->titleLabel();
                parts.valueTextField = cell->valueTextField();
                parts.chosenValueLabel = cell->choosenValueLabel();
                parts.chosenValueTextField = cell->choosenValueTextField();
                customizer->customizeSettingsCell(parts);
            }
            // The tag must equal the item's index in rows_, since didSelectRow and its siblings
            // look the item up by that number.
            cell->setTag(row);
            cell->setProxyDelegate(this);
            const bool reordering = screenInfo_->isOrdered() && editingOrder_;
            cell->setShowsReorderControl(reordering);
            // While rows are being reordered the mouse passes through the cell to the list
            // beneath, so a press starts a drag instead of reaching the cell's field or button.
            cell->setAttribute(Qt::WA_TransparentForMouseEvents, reordering);
            auto* entry = new QListWidgetItem(tableView_);
            entry->setSizeHint(QSize(width, height));
            // Assistive technology reads the row, not the cell drawn over it.
            entry->setData(Qt::AccessibleTextRole, cell->titleLabel()->text());
            cell->setAccessibleName(cell->titleLabel()->text());
            if (reordering)
                entry->setFlags(entry->flags() | Qt::ItemIsDragEnabled);
            tableView_->setItemWidget(entry, cell);
        }
        // Filled only after every cell is built. Until then rows_ is empty, and a row callback
        // arriving during the build fails its range check and returns.
        rows_ = rows;
        emptyState_->hide();
        tableView_->show();
    } catch (const core::ProgrammingError& error) {
        LOGE("Settings screen %@ has nothing to show: %@", screenInfo_ ? screenInfo_->name() : QString(),
             error.message());
        // An error halfway through drops the rows already built, so the screen shows either its
        // complete table or the empty state.
        tableView_->clear();
        rows_.clear();
        tableView_->hide();
        emptyState_->setGeometry(rect().adjusted(20, 0, -20, 0));
        emptyState_->show();
        emptyState_->raise();
    }
    reloading_ = false;
}

void SettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and do not count as appearing.
    if (!event->spontaneous())
        viewWillAppear();
}

void SettingsScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the screen's own hiding is a leave: a window or host going away hides it too.
    if (!event->spontaneous() && appeared_ && isHidden())
        viewWillDisappear();
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emptyState_->setGeometry(rect().adjusted(20, 0, -20, 0));
}

void SettingsScreen::setUpTopBar()
{
    if (!screenInfo_)
        return;
    // A mode of -1 leaves the bar's mode as it stands. Modes 1 and 3 take the title here; with -1
    // only a screen opened with showTitle sets it.
    const int mode = screenInfo_->topBarMode();
    if (mode != -1) {
        SettingsTopBar::setMode(mode);
        if (mode == 1 || mode == 3)
            SettingsTopBar::setTitle(screenInfo_->title());
    } else if (showTitle_) {
        // The bar still shows the title of the screen that was there before.
        SettingsTopBar::setTitle(screenInfo_->title());
    }
    if (screenInfo_->name() == QLatin1String("account")) {
        SettingsTopBar::setRightButton(
            this, QStringLiteral("declineChanges"), [this] { declineChanges(); },
            widgets::SettingsImages::named(QStringLiteral("decline_icon_white")));
        SettingsTopBar::setSecondRightButton(
            this, QStringLiteral("acceptChanges"), [this] { acceptChanges(); },
            widgets::SettingsImages::named(QStringLiteral("accept_icon")));
        // The two buttons show only an image: they are read by what they do.
        widgets::nameControl(SettingsTopBar::rightButton(), SettingsWrapper::localized(QStringLiteral("Decline")));
        widgets::nameControl(SettingsTopBar::secondRightButton(), SettingsWrapper::localized(QStringLiteral("Accept")));
    } else if (screenInfo_->isOrdered()) {
        SettingsTopBar::setRightButton(
            this, QStringLiteral("changeOrder"), [this] { changeOrder(); },
            widgets::SettingsImages::named(QStringLiteral("details_icon")));
        // An ordered screen needs one button only, so the second is set without owner, action or
        // image.
        SettingsTopBar::setSecondRightButton(nullptr, {}, {}, {});
    } else {
        SettingsTopBar::hideRightButtons();
    }
    // Comes last on purpose: it replaces whatever right button was set above, so a screen with a
    // source offers the refresh there even if it is ordered. Becoming the delegate is what brings
    // onRefreshStarted and onRefreshFinished to this screen.
    if (const auto source = screenInfo_->source()) {
        SettingsTopBar::setRightButton(
            this, QStringLiteral("refreshSource"), [this] { refreshSource(); },
            widgets::SettingsImages::named(QStringLiteral("refresh_icon_grey")));
        source->setDelegate(this);
    }
}

void SettingsScreen::viewWillAppear()
{
    appeared_ = true;
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeTable(tableView_);
        customizer->customizeAppBackground(this);
    }
    setUpTopBar();
    // Values and row visibility may have changed while another screen covered this one, so the
    // rows are built again on every appearance.
    reloadTable();
    // A screen opened over another takes the keys (Esc, Tab) at once.
    QWidget* focused = QApplication::focusWidget();
    // showTitle_ is false for the root screen, which leaves the focus where it is.
    if (showTitle_ && (!focused || (focused != this && !isAncestorOf(focused))))
        setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::viewWillDisappear()
{
    appeared_ = false;
    // Has to come first: pending text must be in the items before the parent rebuilds its rows,
    // before the save state is handed up (a commit may turn Unchanged into Changed) and before the
    // fingerprint is taken.
    commitEdits();
    if (parentScreen_) {
        parentScreen_->reloadTable();
        parentScreen_->setAccountSaveState(accountSaveState_);
    }
    // Start and end states are compared, not the edits themselves, so a switch flipped and flipped
    // back causes no reload.
    if (watchesEngineReload() && takeFingerprint() != settingsHash_) {
        const QString name = screenInfo_->name();
        LOGI("Settings screen %@ changed, the SIP engine reloads", name);
        for (const QString& key :
             {QStringLiteral("alwaysOn.notifications.mgr.instance"), QStringLiteral("sipManager.instance")}) {
            // A registered object that lacks the reload interface is logged, while a key with
            // nothing registered is passed over silently.
            if (const auto target = core::Askable::askFor<settings::SettingsReloadable>(key))
                target->reloadSettings();
            else if (registryObject(key))
                LOGW("%@ does not take changed settings", key);
        }
        core::NotificationCenter::defaultCenter().postNotificationName(EngineReloadNotification, {},
                                                                       {{QStringLiteral("screen"), name}});
        // A screen shown again counts changes from what the engine now has.
        settingsHash_ = takeFingerprint();
    }
    // The buttons go before the parent sets its own; the other way round this call would hide the
    // parent's.
    SettingsTopBar::hideRightButtons();
    // A parent left on view under this screen (no page stack hid it) takes the bar back.
    if (parentScreen_ && parentScreen_->isVisible())
        parentScreen_->setUpTopBar();
}

void SettingsScreen::leave() { SettingsNavigation::pop(this); }

void SettingsScreen::pushScreen(QWidget* screen)
{
    // The attribute leaves the page's deletion to whoever takes it off; the fallback stack tests
    // it before deleting.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    SettingsNavigation::push(screen, this);
}

void SettingsScreen::valueChanged(const QVariant& value, const QString& key, bool tableNeedReload)
{
    if (!screenInfo_)
        return;
    for (const auto& item : screenInfo_->items()) {
        if (item->keyName() != key)
            continue;
        try {
            item->setValue(value);
        } catch (const core::ProgrammingError& error) {
            // A refused value is only logged. The save state is still updated below, and a
            // requested reload then shows what the item really holds.
            LOGE("Setting %@ cannot be written: %@", key, error.message());
        }
        break;
    }
    // Accepted and Declined are kept: both are set before leave(), and hiding the screen commits
    // the fields once more, which can come through here and must not turn the decision back into
    // Changed.
    if (accountSaveState_ == Unchanged)
        accountSaveState_ = Changed;
    if (tableNeedReload)
        reloadTable();
}

void SettingsScreen::didSelectScreenProxy(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const auto item = rows_[row];
    // An item with a parent names a controller class to be created and hosted; one without opens
    // another settings screen described under the item's own key.
    if (!item->parent().isEmpty()) {
        const core::ObjectRef controller = settings::SettingsClassRegistry::create(item->parent());
        if (!qobject_cast<QWidget*>(controller.get())) {
            LOGW("Class %@ is not a screen, nothing opened", item->parent());
            return;
        }
        // The page holds its own reference, so the controller lives on after the local one goes
        // out of scope.
        auto* page = new HostedScreen(controller);
        SettingsNavigation::push(page, this);
        // A HostedScreen does not set the bar when it appears, as a SettingsScreen does, so the
        // opener sets the title and mode for it.
        SettingsTopBar::setTitle(item->title());
        SettingsTopBar::setMode(1);
        return;
    }
    pushScreen(new SettingsScreen(this, item->keyName(), true));
}

void SettingsScreen::didSelectChoose(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // Set before the sub-screen is constructed, because its setup may take a fingerprint that
    // reads the parent's chosen item. It is also the item that valueChangedForChoosenItem writes
    // to later.
    choosen_ = rows_[row];
    pushScreen(new SettingsScreen(this, rows_[row]->keyName(), true));
}

void SettingsScreen::didSelectEdit(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const auto item = rows_[row];
    // The picker answers later through countryCodeControllerDismissed, which writes to this item.
    // For other value types the item is remembered and no popup opens.
    choosen_ = item;
    if (item->valueType() != settings::vviCountry)
        return;
    QWidget* picker = CountryPicker::create(QStringLiteral("$CN$ [$CC$]"), this);
    if (!picker) {
        LOGW("No country picker in this build, %@ not edited", item->keyName());
        return;
    }
    widgets::ControlGuides guides;
    guides.offsetX = 15;
    guides.offsetY = 15;
    guides.align = 48;
    SettingsNavigation::presentPopup(
        widgets::PopupWrappingV2ViewViewController::popupWithViewController(picker, this, guides), this);
}

void SettingsScreen::countryCodeControllerDismissed(const QString& callingCode, const QString& isoCode, const QString&)
{
    const QVariant value = core::Transform::transform(
        QVariantMap{{QStringLiteral("co"), isoCode.toUpper()}, {QStringLiteral("cc"), callingCode}},
        settings::kCommonCntryTr);
    if (const auto item = choosen())
        item->setValue(value);
    // The item was written directly and not through valueChanged, so the row shows the new country
    // only after this reload.
    reloadTable();
    SettingsNavigation::dismissPopup();
}

void SettingsScreen::onPopupWrappingViewCloseButton(QWidget*) { SettingsNavigation::dismissPopup(); }

void SettingsScreen::didSelectRow(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // The copied shared pointer keeps the item alive while its action runs, since a button's
    // method may reload the table and replace rows_.
    const auto item = rows_[row];
    switch (item->type()) {
    case settings::ssiitButton: runButton(*item); break;
    case settings::ssiitLink: openLink(*item); break;
    case settings::ssiitChooseItem: didSelectChooseItem(row); break;
    default: break;
    }
}

void SettingsScreen::runButton(const SettingsScreenItemInfo& item)
{
    const QString parent = item.parent();
    QString selector = item.selector();
    // Selectors in the descriptors may end in colons, which Qt method names never do: "apply:" is
    // looked up as "apply".
    while (selector.endsWith(QLatin1Char(':')))
        selector.chop(1);
    // The first character says how to find the target: "+Name" and "-Name" create an object of
    // class Name, "?name" asks the registry for name. An empty parent gives a null character and
    // ends in the warning.
    const QChar kind = parent.isEmpty() ? QChar() : parent[0];
    const QString name = parent.mid(1);
    // Declared outside the branches so that a created object stays referenced until its method has
    // returned.
    core::ObjectRef made;
    QObject* target = nullptr;
    if (kind == QLatin1Char('+') || kind == QLatin1Char('-')) {
        made = settings::SettingsClassRegistry::create(name);
        target = made.get();
    } else if (kind == QLatin1Char('?')) {
        target = registryObject(name);
    } else {
        LOGW("Wrong parent: %@", parent);
        return;
    }
    const QMetaMethod method = target ? methodNamed(target, selector.toLatin1()) : QMetaMethod();
    if (!method.isValid()) {
        LOGW("Unsuccesful sending selector: %@ to class %@", item.selector(), parent);
        return;
    }
    // invoke checks the type name given by Q_ARG against the declared parameter, so each accepted
    // spelling needs its own branch. The direct connection runs the method before `made` is
    // released.
    if (method.parameterCount() == 1) {
        const QByteArray type = method.parameterTypeName(0);
        if (type == "QObject*")
            method.invoke(target, Qt::DirectConnection, Q_ARG(QObject*, this));
        else if (type == "QWidget*")
            method.invoke(target, Qt::DirectConnection, Q_ARG(QWidget*, this));
        else
            method.invoke(target, Qt::DirectConnection, Q_ARG(settings_ui::SettingsScreen*, this));
    } else {
        method.invoke(target, Qt::DirectConnection);
    }
}

void SettingsScreen::openLink(const SettingsScreenItemInfo& item)
{
    const QString text = item.value().toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // Lower-casing lets "HTTPS" pass. Text without a scheme, other schemes and an address with no
    // host are all refused below.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        LOGW("Link %@ is not an http or https address, not opened", text);
        return;
    }
    // A parent of "1" sends the link to the system even when an in-app opener is set.
    if (item.parent() == QLatin1String("1") || !inAppOpener()) {
        if (!widgets::Environment::openUrl(url))
            LOGW("Link %@ could not be opened", text);
        return;
    }
    inAppOpener()(url, this);
}

void SettingsScreen::didSelectChooseItem(int row)
{
    accountSaveState_ = Changed;
    const auto item = rows_[row];
    if (!item->isEnabled())
        return;
    // The action button serves as the mark of the chosen row, so showing it on this row alone
    // moves the mark without rebuilding the table.
    for (int i = 0; i < tableView_->count(); ++i)
        if (SettingsCell* cell = cellAt(i))
            cell->actionButton()->setVisible(i == row);
    // The value belongs to the parent's item that opened this chooser and is written there at
    // once; the parent's row shows it when this screen disappears and reloads the parent.
    if (parentScreen_)
        parentScreen_->valueChangedForChoosenItem(item->value());
}

void SettingsScreen::valueChangedForChoosenItem(const QVariant& value)
{
    if (const auto item = choosen())
        item->setValue(value);
}

void SettingsScreen::onRefreshStarted(settings::SettingsChooseSource*)
{
    QAbstractButton* button = SettingsTopBar::rightButton();
    if (!button)
        return;
    // Disabled until onRefreshFinished, so a second tap cannot start another refresh meanwhile.
    button->setEnabled(false);
    const QImage image = widgets::SettingsImages::named(QStringLiteral("refresh_icon_grey"));
    // As a child of the button the animation can be found there by name in onRefreshFinished, and
    // it goes if the button is deleted.
    auto* spin = new QVariantAnimation(button);
    spin->setObjectName(QStringLiteral("rotationAnimation"));
    spin->setStartValue(0.0);
    spin->setEndValue(-360.0);
    spin->setDuration(1000);
    spin->setLoopCount(2);
    // Each step turns the captured original by the full angle instead of turning the last icon
    // further, so rounding and blur do not build up. The button as context ends the connection
    // with it.
    connect(spin, &QVariantAnimation::valueChanged, button, [button, image](const QVariant& angle) {
        button->setIcon(QIcon(QPixmap::fromImage(image.transformed(QTransform().rotate(angle.toDouble())))));
    });
    spin->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsScreen::onRefreshFinished(settings::SettingsChooseSource*, const QString& error)
{
    if (!error.isEmpty())
        LOGW("Choices of %@ not refreshed: %@", screenInfo_ ? screenInfo_->name() : QString(), error);
    if (QAbstractButton* button = SettingsTopBar::rightButton()) {
        // Two loops of 1000 ms end by themselves after two seconds and delete the animation, so a
        // slower refresh finds none here. Stopping it early deletes it too.
        if (auto* spin = button->findChild<QVariantAnimation*>(QStringLiteral("rotationAnimation")))
            spin->stop();
        button->setEnabled(true);
    }
    // The descriptor and the rows are renewed after a failed refresh as well as after a successful
    // one.
    if (screenInfo_)
        screenInfo_->refresh();
    reloadTable();
}

void SettingsScreen::moveRow(int from, int to)
{
    // An ordered screen's rows are the only ones that can move; a row dropped where it was, or an
    // index outside rows_, changes nothing.
    if (!screenInfo_ || !screenInfo_->isOrdered() || from < 0 || to < 0 || from >= rows_.size() || to >= rows_.size()
        || from == to)
        return;
    auto rows = rows_;
    const auto moved = rows[from];
    rows.move(from, to);
    // The order also holds keys of hidden items, so a row number is no position in it; the
    // neighbour's key is looked up instead. With order a, x, b, c and x hidden, moving a from row
    // 0 to row 1 gives rows b, a, c. Without a the order is x, b, c, where c stands at 2, so the
    // result is x, b, a, c.
    QStringList order = screenInfo_->order();
    order.removeOne(moved->keyName());
    // The end of the list serves when no neighbour's key can be found.
    int at = int(order.size());
    if (to + 1 < rows.size()) {
        const int next = int(order.indexOf(rows[to + 1]->keyName()));
        if (next >= 0)
            at = next;
    } else if (to > 0) {
        // In the last row there is no next neighbour, so the key goes right behind the row above
        // and ahead of hidden keys that follow. With order a, b, x and x hidden, moving a down
        // gives b, a, x.
        const int previous = int(order.lastIndexOf(rows[to - 1]->keyName()));
        if (previous >= 0)
            at = previous + 1;
    }
    order.insert(at, moved->keyName());
    screenInfo_->setOrder(order);
    // The rebuild also gives each cell the tag of its new row.
    reloadTable();
}

void SettingsScreen::onRowsMoved(int from, int to) { moveRow(from, to); }

void SettingsScreen::changeOrder()
{
    editingOrder_ = !editingOrder_;
    const bool moving = editingOrder_ && screenInfo_ && screenInfo_->isOrdered();
    tableView_->setDragDropMode(moving ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    // The list drags its selected items, so selection must be on while rows can move. Otherwise it
    // is off and taps are left to the cells.
    tableView_->setSelectionMode(moving ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    // Cells get their reorder handle and entries their drag flag only while being built, so
    // switching the mode needs a rebuild.
    reloadTable();
}

void SettingsScreen::refreshSource()
{
    // This only starts the refresh; the outcome arrives through the delegate callbacks.
    if (screenInfo_ && screenInfo_->source())
        screenInfo_->source()->refresh();
}

void SettingsScreen::commitEdits()
{
    // The count and the cell are asked for anew at each step, because a committed value may reload
    // the table and change its rows.
    for (int row = 0; row < tableView_->count(); ++row)
        if (SettingsCell* cell = cellAt(row))
            cell->commitEditing();
}

void SettingsScreen::acceptChanges()
{
    // A field still being edited holds text the account must get before its creator reads it.
    commitEdits();
    accountSaveState_ = Accepted;
    leave();
}

void SettingsScreen::declineChanges()
{
    // Set before leave(), since hiding the screen is what hands the state to the parent.
    accountSaveState_ = Declined;
    leave();
}

} // namespace settings_ui

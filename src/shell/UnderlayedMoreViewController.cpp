/*
 * Builds the menu once in the constructor, then moves the window's other sub-views aside and back
 * around it. The window and the top bar have to be set before popupView(), which records where
 * each view rests, slides them out and then hides what left the window. hideView() undoes this
 * from the same records and ends in finishSlide(), which disposes of the menu. A chosen row goes
 * through selectRow() to setTopBarPage(), which binds the page to the bar, and then closes the
 * menu through the bar. The running animation is kept in slide_, so a later step can stop it.
 */
#include "shell/UnderlayedMoreViewController.h"

#include "accounts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Format.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/PresenceTypeReader.h"
#include "core/ScreenAnalytics.h"
#include "platform/UserDefaults.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "shell/NavigationController.h"
#include "shell/ShellSettings.h"
#include "shell/SwipeRecognizer.h"
#include "shell/UnderlayedMoreCell.h"
#include "widgets/BadgeView.h"
#include "widgets/GUICustomizer.h"
#include "widgets/GradientView.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/SipStatusLabel.h"
#include "widgets/UnderLineWithEnds.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewTags.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace shell {

namespace {

const int HeaderHeight = 110;
const int TableHeaderHeight = 20;

// A list whose clear header space is a viewport margin, so rows keep their entry positions.
class MenuTable : public QListWidget {
public:
    using QListWidget::QListWidget;
    using QListWidget::setViewportMargins;
    using QListWidget::viewportMargins;
};

// The closing menu, finished at once when the next one opens.
QPointer<UnderlayedMoreViewController>& closingMenu()
{
    // The guarded pointer turns null when the menu is deleted, so a closing that has already ended
    // leaves nothing to finish.
    static QPointer<UnderlayedMoreViewController> menu;
    return menu;
}

} // namespace

UnderlayedMoreViewController::UnderlayedMoreViewController(AppViewsDescriptor* descriptor, QWidget* parent)
    : QWidget(parent)
    , appViewDescr_(descriptor)
{
    setObjectName(QStringLiteral("UnderlayedMoreViewController"));
    loadView();
}

// If the menu is destroyed while open, hideView() has not run, and the controls hidden outside the
// window are shown again here.
UnderlayedMoreViewController::~UnderlayedMoreViewController() { widgets::showAgain(offWindow_); }

namespace {
// One view's part of the menu's slide; without animations the view jumps to its end.
void addSlide(QParallelAnimationGroup* group, bool animated, QWidget* view, QPoint end)
{
    if (!animated) {
        view->move(end);
        return;
    }
    // No start value is set, so the view starts from wherever it stands when the group starts.
    // That lets a slide take over from one that was stopped half way.
    auto* animation = new QPropertyAnimation(view, "pos", group);
    animation->setDuration(UnderlayedMoreViewController::SlideMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(end);
}
} // namespace

void UnderlayedMoreViewController::loadView()
{
    const bool tablet = widgets::Environment::isTablet();
    moveDist_ = tablet ? 700 : 275;
    const QRect frame = widgets::Environment::keyWindowBounds();
    const int width = int(moveDist_);
    const int height = frame.height();
    setGeometry(frame.x(), frame.y(), width, height);
    widgets::setBackground(this, QColor(38, 40, 46));

    headerBkg_ = new widgets::ImageView(this);
    headerBkg_->setGeometry(0, 0, width, HeaderHeight);
    sipLabel_ = new widgets::SipStatusLabel(this);
    sipLabel_->setGeometry(10, HeaderHeight + 2, width - 20, 28);
    const int headerBottom = sipLabel_->y() + sipLabel_->height();

    auto* table = new MenuTable(this);
    mainTableView_ = table;
    mainTableView_->setObjectName(QStringLiteral("mainTableView"));
    mainTableView_->setFrameShape(QFrame::NoFrame);
    mainTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mainTableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mainTableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    mainTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    mainTableView_->setFocusPolicy(Qt::StrongFocus);
    mainTableView_->setAccessibleName(widgets::localized("More"));
    mainTableView_->installEventFilter(this);
    mainTableView_->viewport()->setAutoFillBackground(false);
    mainTableView_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                                 "QListWidget:focus { border: 1px solid rgb(0, 105, 255); }"));
    // The header (110), the gap (2) and the status label (28) end at 140. In a window 568 high the
    // list therefore starts at 148 and is 376 high, which leaves the last 44 pixels for the
    // profile bar.
    mainTableView_->setGeometry(0, headerBottom + 8, width, height - headerBottom - 8 - 44);
    defaultTableFrame_ = mainTableView_->geometry();
    connect(mainTableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectRow(mainTableView_->row(item)); });
    fillRows();

    if (tablet)
        underline_ = new widgets::UnderLineWithEnds(
            QRect(10, HeaderHeight - 30, headerBkg_->x() + int(4.0 / 5 * width) - 30, 5), headerBkg_);
    else
        underline_ = new widgets::UnderLineWithEnds(QRect(10, HeaderHeight - 52, 200, 5), headerBkg_);

    // getProfileCell() calls layoutParts(), which reads the status label, so the label has to
    // exist by now. The gradient does not exist yet, which is why layoutParts() checks for it.
    profileButton_ = getProfileCell();
    gradientView_ = new widgets::GradientView(this);
    gradientView_->setGradientDirection(1);
    gradientView_->setSwapColors(true);
    // Starts just outside the menu's left edge; the opening slide carries it over to the right
    // edge, next to the pages.
    gradientView_->setGeometry(-10, 0, 10, height);
    gradientView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    const auto presence = core::Askable::askFor(core::kPresenceMgr);
    bool header = false;
    // The header needs an account and a non-zero presence type. A missing presence manager,
    // account or type leaves it hidden.
    if (presence && !core::isEmptyValue(account))
        header = presence->presenceTypeForAccount(account).value_or(0) != 0;
    // Runs after the label, list and profile button are built, because it places the list relative
    // to them.
    setHeaderVisible(header);
    new SwipeRecognizer(this, SwipeRecognizer::Left, [this] { leftSwipe(); });
}

// Builds each row from the descriptor's parallel lists, so all of them need an entry for every
// index below numberOfRows(). A null descriptor counts as zero rows and leaves the list empty.
void UnderlayedMoreViewController::fillRows()
{
    mainTableView_->clear();
    const auto badges = core::Askable::askFor(core::kBadgesManagerInstance);
    for (int row = 0; row < numberOfRows(); ++row) {
        auto* cell = new UnderlayedMoreCell;
        widgets::UnderlayedStripe* stripe = cell->stripe();
        stripe->setRightText(appViewDescr_->cellTitleStrings.at(row));
        stripe->setLeftImage(widgets::ShellImages::named(appViewDescr_->cellImageNames.at(row)));
        stripe->setLeftBackgroundImage(widgets::ShellImages::named(appViewDescr_->leftBackgroundImageNames.at(row)));
        stripe->setRightBackgroundImage(widgets::ShellImages::named(appViewDescr_->rightBackgroundImageNames.at(row)));
        stripe->setSeamImage(widgets::ShellImages::named(appViewDescr_->seamImageNames.at(row)));
        const QString key = appViewDescr_->badgesBindings.at(row);
        const qint64 value = badges && !key.isEmpty() ? badges->badgeValueForKey(key) : 0;
        // Zero and the manager's missing value both mean no badge, as do an absent manager and an
        // empty key, which give zero above.
        const bool badged = value != 0 && value != core::BadgesManager::missingValue;
        if (badged) {
            auto* badge = new widgets::BadgeView(QString::number(value));
            const QSize wanted = badge->wantedSize();
            // The badge is enlarged by 1.45 with fractions cut off: 24 pixels become 34, and a 12
            // pixel font becomes 17. This comes before setAccessoryView(), which positions the
            // badge by its size.
            badge->resize(int(wanted.width() * 1.45), int(wanted.height() * 1.45));
            QFont larger = badge->font();
            larger.setPixelSize(int(larger.pixelSize() * 1.45));
            badge->setFont(larger);
            cell->setAccessoryView(badge);
        }
        auto* item = new QListWidgetItem(mainTableView_);
        item->setSizeHint(QSize(mainTableView_->width(), rowHeight()));
        // Assistive technology reads the row, not the stripe drawn over it.
        item->setData(Qt::AccessibleTextRole, appViewDescr_->cellTitleStrings.at(row));
        // and says the row's badge count with it.
        if (badged)
            item->setData(Qt::AccessibleDescriptionRole, QString::number(value));
        cell->setAccessibleName(appViewDescr_->cellTitleStrings.at(row));
        // The list takes ownership of the cell, so clearing the list also disposes of the cell and
        // its badge.
        mainTableView_->setItemWidget(item, cell);
    }
}

int UnderlayedMoreViewController::numberOfRows() const { return appViewDescr_ ? appViewDescr_->count() : 0; }

int UnderlayedMoreViewController::rowHeight() const { return widgets::Environment::isTablet() ? 92 : 60; }

UnderlayedMoreCell* UnderlayedMoreViewController::cellAt(int row) const
{
    // A row out of range has no item, and the result is null.
    QListWidgetItem* item = mainTableView_->item(row);
    return item ? qobject_cast<UnderlayedMoreCell*>(mainTableView_->itemWidget(item)) : nullptr;
}

int UnderlayedMoreViewController::tableHeaderHeight() const
{
    // The cast holds because loadView() creates the list as a MenuTable. The result is 20 while
    // the header is hidden and 0 while it shows.
    return static_cast<MenuTable*>(mainTableView_)->viewportMargins().top();
}

void UnderlayedMoreViewController::setHeaderVisible(bool visible)
{
    headerVisible_ = visible;
    headerBkg_->setVisible(visible);
    // The own presence header, from the presence screens when this build has them.
    if (visible && !profileHeader_) {
        // The registry may return null, in which case the header background stays without content
        // and the next call with a visible header asks again.
        profileHeader_ = widgets::ScreenRegistry::make(QStringLiteral("SquareProfileHeaderView"));
        if (profileHeader_) {
            profileHeader_->setParent(headerBkg_);
            profileHeader_->setGeometry(0, 10, headerBkg_->width(), HeaderHeight - 30);
            profileHeader_->show();
        }
    }
    auto* table = static_cast<MenuTable*>(mainTableView_);
    if (visible) {
        table->setViewportMargins(0, 0, 0, 0);
        table->setGeometry(defaultTableFrame_);
        return;
    }
    // Without the header the list moves up to touch the status label, and a 20 pixel margin stands
    // in for the gap. In a menu 568 high on a phone it runs from 140 for 384 pixels and ends at
    // 524, where the profile bar begins.
    table->setViewportMargins(0, TableHeaderHeight, 0, 0);
    const int top = sipLabel_->y() + sipLabel_->height();
    // The last row stays above the profile bar.
    table->setGeometry(0, top, table->width(), height() - top - bottomBarHeight());
    if (profileButton_)
        profileButton_->raise();
}

int UnderlayedMoreViewController::bottomBarHeight() const
{
    return profileButton_ && !widgets::Environment::isTablet() ? profileButton_->height() : 0;
}

// Recomputes what depends on the menu's height: the profile button, the default list frame and the
// gradient. The list itself is not moved here; setHeaderVisible() applies the frame.
void UnderlayedMoreViewController::layoutParts()
{
    const int width = int(moveDist_);
    if (profileButton_) {
        if (widgets::Environment::isTablet())
            profileButton_->setGeometry(0, 0, width, 180);
        else
            profileButton_->setGeometry(0, height() - 44, width, 44);
        // The cell is a plain child without a layout, so it has to be fitted to the button by
        // hand.
        profileCell_->setGeometry(profileButton_->rect());
    }
    const int headerBottom = sipLabel_->y() + sipLabel_->height();
    defaultTableFrame_ = QRect(0, headerBottom + 8, width, height() - headerBottom - 8 - 44);
    if (gradientView_)
        gradientView_->resize(gradientView_->width(), height());
}

void UnderlayedMoreViewController::followWindow()
{
    if (!window_)
        return;
    if (slide_)
        static_cast<QAbstractAnimation*>(slide_.data())->stop();
    resize(width(), window_->height());
    // layoutParts() goes first because setHeaderVisible() then places the list from the new
    // default frame and profile bar height.
    layoutParts();
    setHeaderVisible(headerVisible_);
    if (!open_)
        return;
    const int distance = int(moveDist_);
    // The shell lays its views out again at the window's edge; put them back beside the menu.
    for (const QPointer<QWidget>& view : std::as_const(moved_)) {
        // A view at or beyond the menu's width counts as still aside; moving it again would add
        // the distance twice.
        if (!view || view->x() >= distance)
            continue;
        // The position from the new layout becomes the resting place, so closing returns the view
        // there and not to where it stood before the resize. A page laid out at (0, 44) moves to
        // (275, 44) on a phone.
        restingPlaces_.insert(view, view->pos());
        view->move(view->pos() + QPoint(distance, 0));
    }
    gradientView_->move(distance - gradientView_->width(), 0);
}

bool UnderlayedMoreViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape closes the menu only while it is open. The filter sits on the window, so it sees the
    // key when the focused widget inside leaves it unhandled.
    if (watched == window_ && key == Qt::Key_Escape && open_) {
        closeThroughTopBar();
        return true;
    }
    if (watched == mainTableView_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // With no current row this passes -1, which selectRow() ignores. The key is consumed
        // either way, so the list does not handle it too.
        selectRow(mainTableView_->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QPushButton* UnderlayedMoreViewController::getProfileCell()
{
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: rgb(30, 32, 38); }"
                                         "QPushButton:focus { border: 1px solid rgb(0, 105, 255); }"));
    widgets::makeKeyboardReachable(button);
    profileCell_ = new UnderlayedMoreCell(button);
    // The cell covers the whole button, so it has to let the mouse through for the button to be
    // pressed.
    profileCell_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (numberOfRows() > 0) {
        widgets::nameControl(button, appViewDescr_->cellTitleStrings.first());
        profileCell_->stripe()->setRightText(core::format("  %@", appViewDescr_->cellTitleStrings.first()));
        profileCell_->stripe()->setLeftImage(widgets::ShellImages::named(appViewDescr_->cellImageNames.first()));
    }
    // Set after profileCell_, because layoutParts() uses the cell whenever the button is set.
    profileButton_ = button;
    layoutParts();
    connect(button, &QPushButton::pressed, this, &UnderlayedMoreViewController::profileButtonTouchedDown);
    connect(button, &QPushButton::released, this, &UnderlayedMoreViewController::profilebuttonTouchedDownExit);
    connect(button, &QPushButton::clicked, this, &UnderlayedMoreViewController::profileButtonPressed);
    return button;
}

void UnderlayedMoreViewController::profileButtonTouchedDown() { profileButtonTouchedDownEnter(); }

void UnderlayedMoreViewController::profileButtonTouchedDownEnter()
{
    widgets::setBackground(profileCell_, QColor::fromRgbF(0, 105 / 255.0f, 1, 0.7f));
}

void UnderlayedMoreViewController::profilebuttonTouchedDownExit()
{
    profileCell_->setAutoFillBackground(false);
    widgets::setBackground(profileCell_, QColor(Qt::transparent));
}

void UnderlayedMoreViewController::profileButtonPressed()
{
    // The profile button stands for entry 0 and, unlike selectRow(), records it as the user's
    // choice without looking at the top bar lock.
    appViewDescr_->setUserSelectedViewIndex(0);
    setTopBarPage(0);
    if (CustomToolBarViewController* bar = topBar())
        bar->selectPage(1, true);
    closeThroughTopBar();
}

CustomToolBarViewController* UnderlayedMoreViewController::topBar() const { return topBar_.data(); }

void UnderlayedMoreViewController::selectRow(int row)
{
    // Rejects the -1 of an empty selection as well as rows past the end.
    if (row < 0 || row >= numberOfRows())
        return;
    CustomToolBarViewController* bar = topBar();
    if (!bar) {
        LOGE("No top bar to show the menu entry %d", row);
        return;
    }
    if (!ShellSettings::userDefaultBool(QStringLiteral("topBar.topBarLock"))) {
        // Unlocked, the chosen entry becomes the page bound to button 1 and is recorded as the
        // user's selection. The binding comes before selectPage(), so the button opens the new
        // page.
        appViewDescr_->setUserSelectedViewIndex(row);
        setTopBarPage(row);
        bar->selectPage(1, true);
    } else {
        // Locked, the entry is bound just long enough to be shown. Button 1 then goes back to the
        // descriptor's demanded first item, its highlight is cleared, and the recorded selection
        // stays as it was.
        setTopBarPage(row);
        bar->selectPage(1, true);
        setTopBarPage(appViewDescr_->demandedFirstItem());
        bar->dehighlightAllButtons();
    }
    closeThroughTopBar();
}

void UnderlayedMoreViewController::closeThroughTopBar()
{
    CustomToolBarViewController* bar = topBar();
    // The bar closes the menu only while it still names this one as its own. With no bar, or a bar
    // that holds another menu, an open menu closes itself.
    if (bar && bar->underlayedMore() == this)
        bar->onLeftButtonPressed();
    else if (open_)
        hideView();
}

void UnderlayedMoreViewController::leftSwipe() { closeThroughTopBar(); }

void UnderlayedMoreViewController::setTopBarPage(int position)
{
    if (position < 0 || position >= numberOfRows()) {
        LOGE("The menu has no entry %d", position);
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    // Entry 3 copies more_page_url_3 to more_page_url. If the entry has no address of its own the
    // shared key is removed, so the page does not pick up the one left by the previous entry. This
    // happens even when there is no bar to bind.
    const QVariant url = defaults.object(core::format("more_page_url_%d", position));
    if (url.isValid())
        defaults.setObject(QStringLiteral("more_page_url"), url);
    else
        defaults.removeObject(QStringLiteral("more_page_url"));
    CustomToolBarViewController* bar = topBar();
    if (!bar)
        return;
    bar->setRightButtonTarget(nullptr, QString(), QString(), QString());
    const auto shell = core::Askable::askFor(shell::kDorvoViewsInstance);
    bar->setViewBuilder(appViewDescr_->topBarSelectors.at(position), shell.get(), 1,
                        appViewDescr_->topBarNormalImageNames.at(position),
                        appViewDescr_->topBarSelectedImageNames.at(position));
}

void UnderlayedMoreViewController::setTopBarPageByKey(const QString& key)
{
    // Looks the page up by key in the loaded items instead of by row, and leaves more_page_url
    // unchanged.
    const QHash<QString, AppViewsDescriptorItem> items = appViewDescr_->loadItems();
    const auto found = items.constFind(key);
    if (found == items.constEnd()) {
        // The key comes from the settings file: a wrong one leaves the page as it is.
        LOGE("Unknown page key:%@", key);
        return;
    }
    CustomToolBarViewController* bar = topBar();
    if (!bar)
        return;
    bar->setRightButtonTarget(nullptr, QString(), QString(), QString());
    const auto shell = core::Askable::askFor(shell::kDorvoViewsInstance);
    bar->setViewBuilder(found->topBarSelector, shell.get(), 1, found->topBarNormalImageName,
                        found->topBarSelectedImageName);
}

void UnderlayedMoreViewController::setNavigationInteractive(bool interactive)
{
    // While the menu is open the pages beside it ignore the mouse, so a click on their visible
    // strip does not operate them.
    if (CustomToolBarViewController* bar = topBar(); bar && bar->navCtrl())
        bar->navCtrl()->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

// Ends the closing slide, either when it has run its course or early, when another menu opens.
// Stopping an animation before its end does not emit finished, so the early call does not come
// back here.
void UnderlayedMoreViewController::finishSlide()
{
    if (slide_)
        static_cast<QAbstractAnimation*>(slide_.data())->stop();
    // An open menu stays; hideView() clears open_ before it gets here.
    if (open_)
        return;
    hide();
    setParent(nullptr);
    // Deletion waits for the event loop, because the close may have started in a handler of one of
    // the menu's own widgets, such as a row click.
    deleteLater();
}

void UnderlayedMoreViewController::popupView()
{
    if (!window_) {
        LOGE("The more menu has no window to open in");
        return;
    }
    // A menu still sliding shut leaves the pages part of the way back: they slide on from there,
    // but where they rest is where they stood before that menu opened.
    QHash<QWidget*, QPoint> closingRests;
    // Example on a phone: a page that rests at x 0 has slid back to 100 when the next menu opens.
    // It is recorded with rest 0, not 100, and slides on from 100 to 275.
    if (QPointer<UnderlayedMoreViewController> closing = closingMenu(); closing && closing != this) {
        closingRests = closing->restingPlaces_;
        closing->finishSlide();
    }
    open_ = true;
    moved_.clear();
    restingPlaces_.clear();
    // Other menus are left out, since they lie under the pages and do not slide with them.
    for (QWidget* view : widgets::directSubviews(window_))
        if (view != this && !qobject_cast<UnderlayedMoreViewController*>(view)) {
            moved_ << view;
            restingPlaces_.insert(view, closingRests.value(view, view->pos()));
        }
    // Setting a parent hides a widget, so show() has to follow. lower() then puts the menu beneath
    // the pages, which uncover it as they move.
    setParent(window_);
    move(0, 0);
    show();
    lower();
    gradientView_->move(-gradientView_->width(), 0);

    const int distance = int(moveDist_);
    const bool animated = widgets::Environment::animationDuration() > 0;
    auto* group = new QParallelAnimationGroup(this);
    const auto slide = [&](QWidget* view, QPoint end) { addSlide(group, animated, view, end); };
    // The end is counted from the resting place, not from the current position, so a page caught
    // part of the way still travels to the full distance.
    for (const QPointer<QWidget>& view : std::as_const(moved_))
        slide(view, restingPlaces_.value(view) + QPoint(distance, 0));
    slide(gradientView_, gradientView_->pos() + QPoint(distance, 0));
    setNavigationInteractive(false);
    window_->installEventFilter(this);
    if (mainTableView_->count() > 0) {
        mainTableView_->setCurrentRow(0);
        mainTableView_->setFocus(Qt::PopupFocusReason);
    }
    // What slid out of the window is out of reach until the menu closes: no Tab lands there and
    // no screen reader reports it as showing.
    const auto hideSlidOut = [this] {
        if (!open_ || !window_)
            return;
        // The list holds guarded pointers, so a view deleted during the slide is skipped.
        for (const QPointer<QWidget>& view : std::as_const(moved_))
            if (view)
                offWindow_ << widgets::hideOffWindow(view, window_);
    };
    // Without animations addSlide() has already moved everything, so the unused group is dropped
    // and the last step runs at once.
    if (!animated) {
        group->deleteLater();
        hideSlidOut();
        return;
    }
    // finished comes only when the slide reaches its end. A menu closed half way through opening
    // therefore hides no controls.
    connect(group, &QAbstractAnimation::finished, this, hideSlidOut);
    slide_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void UnderlayedMoreViewController::hideView()
{
    if (!open_)
        return;
    // Cleared first: it turns a second call into a no-op and lets finishSlide() remove the menu.
    open_ = false;
    closingMenu() = this;
    if (slide_)
        static_cast<QAbstractAnimation*>(slide_.data())->stop();
    // The controls come back before the slide, so the pages return with them in place.
    widgets::showAgain(offWindow_);
    offWindow_.clear();
    lower();
    const int distance = int(moveDist_);
    const bool animated = widgets::Environment::animationDuration() > 0;
    auto* group = new QParallelAnimationGroup(this);
    const auto slide = [&](QWidget* view, QPoint end) { addSlide(group, animated, view, end); };
    if (window_) {
        // Goes through the window's present sub-views and not moved_, so that views added while
        // the menu was open slide back as well.
        for (QWidget* view : widgets::directSubviews(window_)) {
            if (view == this || qobject_cast<UnderlayedMoreViewController*>(view))
                continue;
            const auto rest = restingPlaces_.constFind(view);
            // A view without a recorded rest is taken to have been placed beside the menu and
            // moves left by the full distance, on a phone from x 275 to 0.
            slide(view, rest != restingPlaces_.constEnd() ? *rest : view->pos() - QPoint(distance, 0));
        }
    }
    slide(gradientView_, gradientView_->pos() - QPoint(distance, 0));
    setNavigationInteractive(true);
    if (window_)
        window_->removeEventFilter(this);
    // Focus goes back to the button that opens the menu.
    if (CustomToolBarViewController* bar = topBar(); bar && (hasFocus() || isAncestorOf(QApplication::focusWidget())))
        bar->leftButton()->setFocus(Qt::PopupFocusReason);
    if (!animated) {
        group->deleteLater();
        // Comes after the focus check above, because finishSlide() hides the menu and a hidden
        // widget cannot keep the focus.
        finishSlide();
        return;
    }
    connect(group, &QAbstractAnimation::finished, this, &UnderlayedMoreViewController::finishSlide);
    slide_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void UnderlayedMoreViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
    // The registration banner is scheduled once per menu, while the work in viewWillAppear() is
    // repeated on every show. The zero timer delays the banner until control is back in the event
    // loop, after popupView() has finished.
    if (!appeared_) {
        appeared_ = true;
        QTimer::singleShot(0, this, &UnderlayedMoreViewController::presentDescription);
    }
}

void UnderlayedMoreViewController::viewWillAppear()
{
    if (const auto analytics = core::Askable::askFor(core::kAnalyticsMgr))
        analytics->onScreenEnter(this);
    // Without a customizer the background set in loadView() stays.
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeTable(mainTableView_);
        customizer->customizeAppBackground(this);
        customizer->customizeProfileHeaderBackground(headerBkg_);
    }
}

void UnderlayedMoreViewController::presentDescription()
{
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    if (core::isEmptyValue(account) || bannerShown_)
        return;
    const int width = int(moveDist_);
    if (!customDescriptionView_) {
        // Owned by the menu from the start: an account that is fine may never show it.
        customDescriptionView_
            = new widgets::ImageView(widgets::ShellImages::named(QStringLiteral("status_bar")), this);
        customDescriptionView_->hide();
        customDescriptionView_->resize(width, 40);
        widgets::setBackground(customDescriptionView_, QColor(Qt::black));
        customDescriptionView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The server's own words for the registration's failure, shown as written.
        desctription_ = widgets::plainLabel({}, customDescriptionView_);
        desctription_->setGeometry(15, 0, width - 15, 40);
        QFont small = desctription_->font();
        small.setPixelSize(12);
        desctription_->setFont(small);
        desctription_->setWordWrap(true);
        widgets::setTextColor(desctription_, QBrush(Qt::white));
    }
    const QVariant code = core::accountValue(account, QStringLiteral("account_sip_status_code"));
    // Before the first registration answer there is no code, and nothing to report.
    if (!code.isValid() || code.isNull() || code.toInt() == 200)
        return;
    QString text = core::accountValue(account, QStringLiteral("account_sip_status_description")).toString();
    // Only the first line is kept: "Forbidden" followed by a line break and more text shows as
    // "Forbidden".
    text = text.section(QLatin1Char('\n'), 0, 0);
    desctription_->setText(text);
    // The label wraps, so its height follows from its width, 260 pixels on a phone, and is never
    // below 16.
    const int labelHeight = qMax(16, desctription_->heightForWidth(width - 15));
    desctription_->setGeometry(15, 0, width - 15, labelHeight);
    customDescriptionView_->setGeometry(0, 20, width, labelHeight);
    auto* opacity = new QGraphicsOpacityEffect(customDescriptionView_);
    opacity->setOpacity(1);
    customDescriptionView_->setGraphicsEffect(opacity);
    customDescriptionView_->show();
    customDescriptionView_->raise();
    // Stays set until the fade is over. Until then further calls return early, so none of them
    // replaces the opacity effect that the callbacks below still hold as a plain pointer.
    bannerShown_ = true;

    QPointer<widgets::ImageView> banner = customDescriptionView_;
    // The flip about the top edge: the visible height follows the cosine of the angle.
    auto* flip = new QVariantAnimation(this);
    flip->setDuration(BannerFlipMilliseconds);
    flip->setStartValue(M_PI / 2);
    flip->setEndValue(0.0);
    connect(flip, &QVariantAnimation::valueChanged, this, [banner, width, labelHeight](const QVariant& angle) {
        // A banner 32 high starts at the minimum of 1, is 23 high at 45 degrees and reaches 32 at
        // angle 0. The label keeps its full height and is clipped by the banner.
        if (banner)
            banner->resize(width, qMax(1, int(std::lround(labelHeight * std::cos(angle.toDouble())))));
    });
    connect(flip, &QVariantAnimation::finished, this, [this, banner, opacity] {
        // The banner unfolds for 1 second, stays for 4 and fades for 2. The timer is tied to the
        // menu, so it does not fire once the menu is gone.
        QTimer::singleShot(BannerDelayMilliseconds, this, [this, banner, opacity] {
            if (!banner)
                return;
            auto* fade = new QPropertyAnimation(opacity, "opacity", this);
            fade->setDuration(BannerFadeMilliseconds);
            fade->setEndValue(0.0);
            connect(fade, &QPropertyAnimation::finished, this, [this, banner] {
                if (!banner)
                    return;
                banner->hide();
                // Removing the effect also deletes it, so this has to wait until the fade that
                // animates it has finished. Clearing the flag afterwards allows a new banner.
                banner->setGraphicsEffect(nullptr);
                bannerShown_ = false;
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        });
    });
    flip->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace shell

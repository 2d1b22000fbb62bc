/*
 * Runs the shell's top bar: in mode 0 a menu button and four page buttons with badges, in the
 * other modes a title with a Back button, which mode 3 hides. What a button does lies in
 * invocations_: slots 0 to 3 for the pages, 4 and 5 for the two right buttons. setViewBuilder
 * fills a page slot, and onButtonPressed runs its builder, wraps the screen in a
 * NavigationController and gives it to the delegate. Button numbers run from 1 to 4, while
 * currentPage_ counts from 0 and is -1 when no page is selected. Badge counts arrive through the
 * listener set by listenToBadges.
 */
#include "shell/CustomToolBarViewController.h"

#include "core/Askable.h"
#include "core/BadgeInfoProvider.h"
#include "core/BadgesManager.h"
#include "core/Format.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/ScreenAnalytics.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/AppearanceOverrides.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "shell/NavigationController.h"
#include "shell/ShellSettings.h"
#include "shell/SwipeRecognizer.h"
#include "shell/UnderlayedMoreViewController.h"
#include "widgets/BadgeView.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellImages.h"
#include "widgets/SwingDelegate.h"
#include "widgets/ViewPresenter.h"
#include "widgets/ViewTags.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <optional>

namespace shell {

namespace {

const QString MessagesKey = QStringLiteral("bk_sipMsg");
const QString GroupMessagesKey = QStringLiteral("bk.groupMsg");
// setRightButtonTarget treats this action apart: a smaller square button with a background picture
// instead of an icon.
const QString RefreshSelector = QStringLiteral("refreshSource:");
const QMargins ImageInsets(17, 8, 17, 8);

// Drawn at the screen's pixel ratio, so the icons stay sharp on a high-density screen.
QIcon twoStateIcon(const QString& normal, const QString& pressed)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(widgets::ShellImages::named(normal, ratio)), QIcon::Normal, QIcon::Off);
    const QPixmap highlighted = QPixmap::fromImage(widgets::ShellImages::named(pressed, ratio));
    // QIcon::On is the checked state, so the second image is what a selected page button shows.
    icon.addPixmap(highlighted, QIcon::Normal, QIcon::On);
    icon.addPixmap(highlighted, QIcon::Active, QIcon::On);
    return icon;
}

// The words a page button stands for: it shows only an icon.
QString pageTitle(const QString& selector)
{
    static const QHash<QString, const char*> titles{
        {QStringLiteral("requestDialpadViewCtrl"), "Dialpad"},
        {QStringLiteral("requestRecentCallViewCtrl"), "Recent"},
        {QStringLiteral("requestSMSConversationViewCtrl"), "Messages"},
        {QStringLiteral("requestContactsViewCtrl"), "Contacts"},
        {QStringLiteral("requestProfileViewCtrl"), "Account"},
        {QStringLiteral("requestVoiceMailViewCtrl"), "Voicemail"},
        {QStringLiteral("requestSettingsViewCtrl"), "Settings"},
        {QStringLiteral("requestHelpViewCtrl"), "Help"},
        {QStringLiteral("requestCreditsViewCtrl"), "Top up"},
        {QStringLiteral("requestCallbackViewCtrl"), "Callback"},
        {QStringLiteral("requestTellAFriendViewCtrl"), "Tell Friends"},
        {QStringLiteral("requestURLViewCtrl"), "Web page"},
    };
    // An unknown selector yields a null pointer, and the button is then named "Page".
    const char* title = titles.value(selector);
    return widgets::localized(title ? title : "Page");
}

// An action's name as words: "addContact:" reads "Add contact".
QString actionTitle(const QString& selector)
{
    QString words;
    for (const QChar c : selector) {
        if (c == QLatin1Char(':'))
            break;
        // Each capital after the first letter starts a new word, so an abbreviation falls apart:
        // "editURL" reads "Edit u r l".
        if (c.isUpper() && !words.isEmpty())
            words += QLatin1Char(' ');
        words += words.isEmpty() ? c.toUpper() : c.toLower();
    }
    return widgets::localized(words.toUtf8().constData());
}

QPushButton* flatButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    widgets::makeKeyboardReachable(button);
    button->setIconSize(QSize(30, 30));
    button->setBackgroundRole(QPalette::Window);
    return button;
}

void setImageBackground(QPushButton* button, const QString& name)
{
    // The picture is stretched to 64 by 90 without keeping its proportions, and the brush repeats
    // it over a larger button.
    widgets::setBackground(button, QBrush(widgets::ShellImages::named(name).scaled(64, 90)));
}

// className() includes the namespace, hence the comparison of the ending. onLeftButtonPressed asks
// this to decide whether the bar may return to mode 0.
bool isLogInScreen(const QWidget* controller)
{
    if (!controller)
        return false;
    const QString className = QString::fromLatin1(controller->metaObject()->className());
    return className.endsWith(QLatin1String("LogInViewController"))
        || controller->objectName() == QLatin1String("LogInViewController");
}

} // namespace

class CustomToolBarViewController::BadgeListener : public core::BadgesManagerListener {
public:
    explicit BadgeListener(CustomToolBarViewController* bar)
        : bar(bar)
    {
    }
    void badgeUpdated(const QString& key, qint64 newValue, core::BadgesManager* manager) override
    {
        // The update changes widgets, which Qt allows on the GUI thread only.
        core::assertGuiThread("CustomToolBarViewController::badgeUpdated");
        if (bar)
            bar->badgeUpdated(key, newValue, manager);
    }
    void badgeGroupUpdated(const QString&, qint64, core::BadgesManager*) override {}
    // Clears itself when the bar is destroyed, so an update that still reaches the listener does
    // nothing.
    QPointer<CustomToolBarViewController> bar;
};

CustomToolBarViewController::CustomToolBarViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomToolBarViewController"));
    // A tint chosen in the colour editor colours the bars made after it.
    if (const std::optional<QColor> tint = AppearanceOverrides::barTint())
        widgets::setBackground(this, QBrush(*tint));
    else
        widgets::setBackground(this,
                               QBrush(widgets::ShellImages::named(QStringLiteral("top_bar_purple")).scaled(64, 90)));
    // A page whose subsystem registers its screen later gets its button back.
    widgets::ScreenRegistry::onRegistered(this, [this] {
        // isHidden() is true for a button that was itself hidden, not for one inside a hidden
        // container, so the test also holds while the bar is in another mode. Buttons without a
        // target were never given a builder and are left alone.
        for (int index = 0; index < int(std::size(buttons_)); ++index)
            if (buttons_[index] && buttons_[index]->isHidden() && invocations_[index].target)
                attachPageScreen(index);
    });
    buttonsContainer_ = new QWidget(this);
    for (int i = 0; i < 4; ++i) {
        QPushButton* page = flatButton(buttonsContainer_);
        page->setCheckable(true);
        // The selected page is lit, not sunken; lit no more than its white icon and title stay
        // readable on (4.5:1 on the built-in bar's colour, where 36 gave 4.38:1).
        page->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                           "QPushButton:checked { background: rgba(255, 255, 255, 24); }"));
        // onButtonPressed reads this number back to find the page, so it must stay 1 to 4 in the
        // order of buttons_.
        page->setProperty("tag", i + 1);
        widgets::setTag(page, i + 1);
        connect(page, &QPushButton::clicked, this, [this, page] { onButtonPressed(page); });
        widgets::clickOnAccessibleToggle(page);
        buttons_[i] = page;
        badges_[i] = new widgets::BadgeView(QStringLiteral("+"), buttonsContainer_);
        badges_[i]->hide();
    }
    leftButton_ = flatButton(this);
    connect(leftButton_, &QPushButton::clicked, this, &CustomToolBarViewController::onLeftButtonPressed);
    rightButton_ = flatButton(this);
    connect(rightButton_, &QPushButton::clicked, this, &CustomToolBarViewController::onRightButtonPressed);
    secondRightButton_ = flatButton(this);
    connect(secondRightButton_, &QPushButton::clicked, this, &CustomToolBarViewController::onSecondRightButtonPressed);
    auxContainer_ = new QWidget(this);
    // The title of a screen is often a name from outside (a contact, a caller): shown as written,
    // and a long one ends in an ellipsis between the bar's buttons.
    auxLabel_ = new widgets::ElidedLabel(auxContainer_);
    QFont title = auxLabel_->font();
    title.setPixelSize(17);
    title.setBold(true);
    auxLabel_->setFont(title);
    auxLabel_->setAlignment(Qt::AlignCenter);
    widgets::setTextColor(auxLabel_, QBrush(Qt::white));
    auxStateImageView_ = new widgets::ImageView(auxContainer_);
    auxStateImageView_->resize(14, 14);
    auxStatusTextLabel_ = widgets::plainLabel({}, auxContainer_);
    QFont status = auxStatusTextLabel_->font();
    status.setPixelSize(11);
    auxStatusTextLabel_->setFont(status);
    auxStatusTextLabel_->setAlignment(Qt::AlignCenter);
    widgets::setTextColor(auxStatusTextLabel_, QBrush(Qt::white));
    // Tab follows reading order: the menu button, the pages, then the actions on the right.
    setTabOrder(leftButton_, buttons_[0]);
    for (int i = 0; i + 1 < 4; ++i)
        setTabOrder(buttons_[i], buttons_[i + 1]);
    setTabOrder(buttons_[3], secondRightButton_);
    setTabOrder(secondRightButton_, rightButton_);
    resize(320, DorvoViews::topBarThickness());
    // A resize of a widget not yet shown delivers its resize event only later, so the parts are
    // placed directly here.
    layoutBar();
    setMode(0);
}

CustomToolBarViewController::~CustomToolBarViewController()
{
    // The manager is not kept alive by the bar and may be gone by now.
    if (const auto manager = badgesManager_.lock())
        manager->removeListener(badgeListener_);
}

// This getter and those below take button numbers from 1 to 4 and answer anything else with null,
// an empty string or false, whereas setViewBuilder and selectPage raise an error.
QPushButton* CustomToolBarViewController::button(int number) const
{
    return number >= 1 && number <= 4 ? buttons_[number - 1] : nullptr;
}

widgets::BadgeView* CustomToolBarViewController::badge(int number) const
{
    return number >= 1 && number <= 4 ? badges_[number - 1] : nullptr;
}

QString CustomToolBarViewController::badgeKey(int number) const
{
    return number >= 1 && number <= 4 ? badgeKeys_[number - 1] : QString();
}

bool CustomToolBarViewController::badgeShown(int number) const
{
    // Asks isHidden() rather than isVisible(), so the answer does not change while another mode
    // hides the buttons' container.
    return number >= 1 && number <= 4 && badgeAttached_[number - 1] && !badges_[number - 1]->isHidden();
}

QString CustomToolBarViewController::builderOf(int number) const
{
    return number >= 1 && number <= 4 ? invocations_[number - 1].selector : QString();
}

void CustomToolBarViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

void CustomToolBarViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeCustomToolBar(this);
    // The cast gives null without a delegate or with one of another class, and the step is then
    // left out.
    if (auto* shell = dynamic_cast<DorvoViews*>(delegate_); shell && shell->currentPageView())
        shell->fixPosAndSizes(nullptr);
}

// Works along the longer side, so one set of numbers serves a horizontal and a vertical bar. With
// a length of 320 the unit is 64: the menu button takes 0 to 63, the pages 64 each after it, the
// second right button starts at 200 and the right one at 260.
void CustomToolBarViewController::layoutBar()
{
    const bool vertical = height() > width();
    const int length = vertical ? height() : width();
    const int thickness = vertical ? width() : height();
    const int unit = length / 5;
    const auto place = [vertical, thickness](QWidget* view, int along, int size) {
        view->setGeometry(vertical ? QRect(0, along, thickness, size) : QRect(along, 0, size, thickness));
    };
    place(leftButton_, 0, unit);
    place(buttonsContainer_, unit, length - unit);
    for (int i = 0; i < 4; ++i) {
        // Positions count from the container's own start, which is why the first page is at 0 and
        // not at one unit.
        place(buttons_[i], i * unit, unit);
        const QPoint origin = buttons_[i]->pos() + QPoint(2, 2);
        badges_[i]->move(origin);
    }
    if (rightButtonBaseFrame_.isNull())
        place(rightButton_, length - 60, 60);
    place(secondRightButton_, length - 120, 60);
    // The title area reaches under the second right button, which is why the right buttons are
    // raised whenever they are shown.
    place(auxContainer_, unit, length - 2 * unit);
    // Back to the full height first; layoutAuxArea then centres the title or shortens it to make
    // room for the status line.
    auxLabel_->setGeometry(0, 0, auxContainer_->width(), auxContainer_->height());
    auxStatusTextLabel_->setGeometry(0, 0, auxContainer_->width(), 14);
    layoutAuxArea();
}

void CustomToolBarViewController::setMode(int mode)
{
    mode_ = mode;
    // A mode change drops the receiver of swipes, so a screen has to set its own after calling
    // setMode.
    swingDelegate_ = nullptr;
    leftButton_->setStyleSheet(QString());
    const bool main = mode == 0;
    buttonsContainer_->setVisible(main);
    auxContainer_->setVisible(!main);
    auxStateImageView_->setVisible(mode == 2);
    auxStatusTextLabel_->setVisible(mode == 2);
    leftButton_->setVisible(mode != 3);
    widgets::nameControl(leftButton_, widgets::localized(main ? "More" : "Back"));
    if (main) {
        leftButton_->setIcon(twoStateIcon(QStringLiteral("more_small"), QStringLiteral("more_active_small")));
        setImageBackground(leftButton_, QStringLiteral("top_bar_purple"));
        // Right-hand actions do not survive a return to mode 0; a change between the other modes
        // leaves them as they are.
        rightButton_->hide();
        secondRightButton_->hide();
    } else {
        leftButton_->setIcon(twoStateIcon(QStringLiteral("left_icon_white"), QStringLiteral("left_icon_white")));
        setImageBackground(leftButton_, QStringLiteral("top_bar_pink"));
        // The status text of the previous screen is cleared, so a new one has to be set after the
        // mode. The title is then centred again.
        auxStatusTextLabel_->setText(QString());
        layoutAuxArea();
    }
}

void CustomToolBarViewController::setAuxLabelText(const QString& text)
{
    auxLabel_->setFullText(text);
    // The label cuts a long text short, so the drawn width is never more than the label's. The
    // picture goes 5 pixels left of the centred text: in a label 192 wide at 0, a text of 100
    // starts at 46 and a picture 14 wide lands at 27.
    const int textWidth = qMin(auxLabel_->width(), QFontMetrics(auxLabel_->font()).horizontalAdvance(text));
    auxStateImageView_->move(auxLabel_->x() + (auxLabel_->width() - textWidth) / 2 - 5 - auxStateImageView_->width(),
                             auxStateImageView_->y());
}

void CustomToolBarViewController::setAuxStatusLabelText(const QString& text)
{
    auxStatusTextLabel_->setText(text);
    layoutAuxArea();
}

void CustomToolBarViewController::layoutAuxArea()
{
    const int areaHeight = auxContainer_->height();
    // Without a status text, title and picture are centred in the height of the area, whatever
    // height the title label was left with.
    if (auxStatusTextLabel_->text().isEmpty()) {
        auxLabel_->move(auxLabel_->x(), (areaHeight - auxLabel_->height()) / 2);
        auxStateImageView_->move(auxStateImageView_->x(), (areaHeight - auxStateImageView_->height()) / 2);
        return;
    }
    const int titleHeight = QFontMetrics(auxLabel_->font()).height();
    auxLabel_->setGeometry(auxLabel_->x(), 2, auxLabel_->width(), titleHeight);
    // Centres the picture on the title's line: a title 21 high puts a picture 14 high at 5, and
    // the status line below then starts at 19.
    const int imageY = (titleHeight - auxStateImageView_->height()) / 2 + 2;
    auxStateImageView_->move(auxStateImageView_->x(), imageY);
    auxStatusTextLabel_->move(auxStatusTextLabel_->x(), auxStateImageView_->height() + imageY);
}

QStringList CustomToolBarViewController::defaultItems() const
{
    const QStringList keys
        = ShellSettings::userDefault(QStringLiteral("topBar.items")).toString().split(QLatin1Char(','));
    // Exactly four keys are accepted. A missing setting splits into one empty string and so falls
    // back to the built-in four.
    if (keys.size() == 4)
        return keys;
    return {QStringLiteral("dialpad"), QStringLiteral("recent"), QStringLiteral("messages"),
            QStringLiteral("contacts")};
}

void CustomToolBarViewController::dehighlightAllButtons()
{
    // Deferred to the next turn of the event loop, as in highlightLater. Until then currentPage_
    // still names the old page, and selecting that page merely lights it again.
    QTimer::singleShot(0, this, [this] {
        for (QPushButton* page : buttons_)
            page->setChecked(false);
        // With no current page, the next press on any button builds its screen instead of counting
        // as a repeated press.
        currentPage_ = -1;
    });
}

void CustomToolBarViewController::setViewBuilder(const QString& selector, QObject* target, int buttonNr,
                                                 const QString& imageNormal, const QString& imagePressed)
{
    if (buttonNr < 1 || buttonNr > 4)
        core::ProgrammingError::raise("Illegal button index, must be in range 1-4, but is passed:%d", buttonNr);
    const int index = buttonNr - 1;
    // The empty third part clears an action left in the slot, so the slot works by selector alone.
    invocations_[index] = {target, selector, {}};
    QPushButton* page = buttons_[index];
    page->setIcon(twoStateIcon(imageNormal, imagePressed));

    widgets::nameControl(page, pageTitle(selector));

    // Runs the builder at once to learn whether the page has a screen and a badge, so the target
    // must be able to build by now.
    attachPageScreen(index);
}

bool CustomToolBarViewController::setPageItem(int buttonNr, const QString& itemName)
{
    // On failure the button keeps the page it had.
    if (!appViewsDescriptor_ || !appViewsDescriptor_->topBarItems().contains(itemName)) {
        LOGE("No top-bar page %@ for button %d", itemName, buttonNr);
        return false;
    }
    const TopBarItem item = appViewsDescriptor_->topBarItems().value(itemName);
    setPageBuilder(buttonNr, item.selector, item.normalImage, item.selectedImage);
    return true;
}

// The delegate becomes the target, so it has to be set before this call; a delegate that is no
// QObject leaves the target null.
void CustomToolBarViewController::setPageBuilder(int buttonNr, const QString& selector, const QString& imageNormal,
                                                 const QString& imagePressed)
{
    // Builders are the shell's own.
    setViewBuilder(selector, dynamic_cast<QObject*>(delegate_), buttonNr, imageNormal, imagePressed);
}

void CustomToolBarViewController::attachPageScreen(int index)
{
    QPushButton* page = buttons_[index];
    QWidget* screen = DorvoViews::runBuilder(invocations_[index].target, invocations_[index].selector);
    // A button that would do nothing is not offered.
    page->setVisible(screen != nullptr);
    // The cast of a missing screen is null too, so a page without a screen takes the branch that
    // clears its badge.
    auto* provider = dynamic_cast<core::BadgeInfoProvider*>(screen);
    if (provider && !provider->badgeKey().isEmpty()) {
        // Set before setBadgeValue, which hides the badge of a button not marked as attached.
        badgeAttached_[index] = true;
        badgeKeys_[index] = provider->badgeKey();
        const auto manager = badgesManager_.lock();
        // Shows the count already known, without waiting for the next change. If the manager is
        // gone the value is missing and the badge stays hidden.
        setBadgeValue(index, shownBadgeValue(badgeKeys_[index], manager.get()));
    } else {
        badgeAttached_[index] = false;
        badgeKeys_[index].clear();
        badges_[index]->hide();
        page->setAccessibleDescription(QString());
    }
    // Only the cache keeps a screen; one built just to read its badge key goes again.
    if (screen && !NavigationController::isCachedScreen(screen) && !screen->parent())
        screen->deleteLater();
}

void CustomToolBarViewController::setBadgeValue(int index, qint64 value)
{
    widgets::BadgeView* view = badges_[index];
    // Neither a zero count nor a missing one is shown, and the spoken description goes together
    // with the badge.
    if (!badgeAttached_[index] || value == 0 || value == core::BadgesManager::missingValue) {
        view->hide();
        buttons_[index]->setAccessibleDescription(QString());
        return;
    }
    view->setBadgeText(QString::number(value));
    // A screen reader says the count with the page button, which the badge only overlays.
    buttons_[index]->setAccessibleDescription(QString::number(value));
    // Sized after the text is set, since the wanted size depends on it, and raised because the
    // badge and its page button are siblings in the same container.
    view->resize(view->wantedSize());
    view->show();
    view->raise();
}

void CustomToolBarViewController::selectPage(int page) { selectPage(page, false); }

void CustomToolBarViewController::selectPage(int page, bool forceReload)
{
    if (page < 1 || page > 4)
        core::ProgrammingError::raise("illegal page number");
    // Forgetting the current page gets past the early return in onButtonPressed, which would
    // otherwise just light the button again. The reloaded page is then presented with direction 0.
    if (forceReload && currentPage_ == page - 1)
        currentPage_ = -1;
    onButtonPressed(buttons_[page - 1]);
}

void CustomToolBarViewController::onButtonPressed(QAbstractButton* sender)
{
    // A missing sender or a button without the property gives 0 and is ignored.
    const int number = sender ? sender->property("tag").toInt() : 0;
    if (number < 1 || number > 4)
        return;
    // The click on a checkable button has already switched it off, so the current page has to be
    // lit again.
    if (currentPage_ >= 0 && number == currentPage_ + 1) {
        highlightLater(number);
        return;
    }
    QWidget* screen = DorvoViews::runBuilder(invocations_[number - 1].target, invocations_[number - 1].selector);
    if (!screen) {
        // A page without a screen (messaging off, a builder not built yet) is skipped.
        LOGW("Page %d has no screen (%@); it stays unselected", number, invocations_[number - 1].selector);
        // Undoes the check made by the click. currentPage_ stays as it was, and that is how
        // selectPageByName and the swipes notice that the page was not opened.
        sender->setChecked(false);
        if (currentPage_ >= 0)
            highlightLater(currentPage_ + 1);
        return;
    }
    // A page that got its screen since (messaging turned on) is offered again.
    sender->show();
    // Worked out before currentPage_ changes: old number minus new, so going from page 1 to page 3
    // gives -2 and coming back 2. 0 means there was no page before.
    const int direction = currentPage_ < 0 ? 0 : (currentPage_ + 1) - number;
    currentPage_ = number - 1;
    LOGV("currentPage = %d", currentPage_);
    // Takes off the previous page's actions before presentView, so those a screen sets while it is
    // being presented stay.
    setRightButtonTarget(nullptr, QString(), QString(), QString());
    setSecondRightButtonTarget(nullptr, QString(), QString(), QString());

    NavigationController* navigation = navigationFor(screen);
    // From here on Back and popScreen act on the new page's stack, already while it is being
    // presented.
    navCtrl_ = navigation;
    navigation->setNavigationBarHidden(true);
    if (delegate_)
        delegate_->presentView(navigation, direction);
    new SwipeRecognizer(navigation, SwipeRecognizer::Left, [this] { leftSwipe(); });
    new SwipeRecognizer(navigation, SwipeRecognizer::Right, [this] { rightSwipe(); });
    for (QPushButton* page : buttons_)
        page->setChecked(false);
    // The buttons are all switched off above and the chosen one is lit on the next turn of the
    // event loop.
    highlightLater(number);
}

void CustomToolBarViewController::highlightLater(int number)
{
    QPointer<QPushButton> page = buttons_[number - 1];
    QTimer::singleShot(0, this, [this, page] {
        if (!page)
            return;
        // Sets all four at once, which keeps a single page lit. When several calls are waiting,
        // the one that runs last decides.
        for (QPushButton* other : buttons_)
            other->setChecked(other == page);
    });
}

NavigationController* CustomToolBarViewController::navigationFor(QWidget* screen)
{
    auto* navigation = new NavigationController(screen);
    // The delegate hears of the screens shown after this point.
    navigation->setDelegate(this);
    // The page's first screen was shown before the page had its delegate.
    didShowViewController(navigation, screen, false);
    return navigation;
}

bool CustomToolBarViewController::selectPageByName(const QString& key)
{
    const QStringList keys = defaultItems();
    const int position = int(keys.indexOf(key));
    // Position 0 is left out on purpose of the test: the first page and pages not on the bar are
    // both opened through button 1 below. With the built-in keys "messages" is at 2 and opens
    // button 3, while "dialpad" is at 0 and goes on.
    if (position >= 1 && position <= 3) {
        selectPage(position + 1, true);
        // A page without a screen leaves currentPage_ at another value, which makes this false.
        return currentPage_ == position;
    }
    if (!appViewsDescriptor_ || !appViewsDescriptor_->topBarItems().contains(key)) {
        LOGE("Unknown page name %@", key);
        return false;
    }
    const TopBarItem item = appViewsDescriptor_->topBarItems().value(key);
    // Before "::" C++ looks up only namespaces, types and templates, so shell:: still means the
    // namespace although the variable has the same name.
    const auto shell = core::Askable::require(shell::kDorvoViewsInstance);
    if (!shell) {
        LOGE("No navigation shell to show the page %@", key);
        return false;
    }
    // Button 1 is the changeable one: it takes over the icon, name and builder of the page asked
    // for and keeps them afterwards.
    setViewBuilder(item.selector, shell.get(), 1, item.normalImage, item.selectedImage);
    selectPage(1, true);
    return currentPage_ == 0;
}

void CustomToolBarViewController::setRightButtonTarget(QObject* target, const QString& selector,
                                                       const QString& imageNormal, const QString& imagePressed)
{
    // Remembers the full-size frame once. The refresh action is excluded because it shrinks the
    // button; a call that merely clears the button counts, so a page change records the frame as
    // well.
    if (rightButtonBaseFrame_.isNull() && selector != RefreshSelector)
        rightButtonBaseFrame_ = rightButton_->geometry();
    // Restored before each use, or the refresh size would shrink with every call: a button of 60
    // by 40 gives a side of 30, and from that one the next would be 22.
    if (!rightButtonBaseFrame_.isNull())
        rightButton_->setGeometry(rightButtonBaseFrame_);
    if (!target || selector.isEmpty()) {
        rightButton_->hide();
        return;
    }
    rightButton_->show();
    rightButton_->raise();
    widgets::nameControl(rightButton_,
                         selector == RefreshSelector ? widgets::localized("Refresh") : actionTitle(selector));
    // Replaces the whole slot, including an action from setRightButtonAction, which run() would
    // otherwise prefer to the selector.
    invocations_[4] = {target, selector, {}};
    if (selector == RefreshSelector) {
        // The refresh picture is drawn as the background, so an icon from an earlier action has to
        // go. The other branch does the reverse and switches the background off.
        rightButton_->setIcon(QIcon());
        const QRect old = rightButton_->geometry();
        const int side = int(0.75 * qMin(old.width(), old.height()));
        rightButton_->setGeometry(QRect(old.center().x() - side / 2, old.center().y() - side / 2, side, side));
        setImageBackground(rightButton_, imageNormal);
    } else {
        rightButton_->setAutoFillBackground(false);
        rightButton_->setIcon(twoStateIcon(imageNormal, imagePressed));
    }
}

void CustomToolBarViewController::setSecondRightButtonTarget(QObject* target, const QString& selector,
                                                             const QString& imageNormal, const QString& imagePressed)
{
    // Clearing the button hides it; the slot itself keeps its last content until the next action
    // is set.
    if (!target || selector.isEmpty()) {
        secondRightButton_->hide();
        return;
    }
    secondRightButton_->setIcon(twoStateIcon(imageNormal, imagePressed));
    widgets::nameControl(secondRightButton_, actionTitle(selector));
    secondRightButton_->show();
    secondRightButton_->raise();
    invocations_[5] = {target, selector, {}};
}

QAbstractButton* CustomToolBarViewController::rightActionButton() const { return rightButton_; }

QAbstractButton* CustomToolBarViewController::secondRightActionButton() const { return secondRightButton_; }

void CustomToolBarViewController::setRightButtonAction(QObject* context, const QString& name,
                                                       std::function<void()> action, const QImage& image)
{
    if (rightButtonBaseFrame_.isNull())
        rightButtonBaseFrame_ = rightButton_->geometry();
    // Undoes the smaller size a refresh action may have left.
    rightButton_->setGeometry(rightButtonBaseFrame_);
    showAction(rightButton_, invocations_[4], context, name, std::move(action), image);
}

void CustomToolBarViewController::setSecondRightButtonAction(QObject* context, const QString& name,
                                                             std::function<void()> action, const QImage& image)
{
    showAction(secondRightButton_, invocations_[5], context, name, std::move(action), image);
}

void CustomToolBarViewController::showAction(QPushButton* button, Invocation& call, QObject* context,
                                             const QString& name, std::function<void()> action, const QImage& image)
{
    // A callable without a context is refused, since run() needs the context to tell whether the
    // action may still be called.
    if (!context || !action) {
        button->hide();
        call = {};
        return;
    }
    button->setAutoFillBackground(false);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setProperty("selectorName", name);
    widgets::nameControl(button, actionTitle(name));
    button->show();
    button->raise();
    // The context takes the place of the target and the name that of the selector, so both kinds
    // of action share one slot.
    call = {context, name, std::move(action)};
}

bool CustomToolBarViewController::run(const Invocation& call, QObject* sender)
{
    // A stored callable goes first and runs only while its context is there; otherwise the
    // selector is looked up as a method of the target.
    if (call.action) {
        if (!call.target)
            return false;
        call.action();
        return true;
    }
    if (!call.target || call.selector.isEmpty())
        return false;
    QString name = call.selector;
    // "refreshSource:" becomes "refreshSource", which is then sought as refreshSource(QObject*)
    // and after that as refreshSource().
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    const QByteArray method = name.toUtf8();
    // The lookup knows signals, slots and Q_INVOKABLE methods; a plain member function is not
    // found and ends in the error below.
    const QMetaObject* meta = call.target->metaObject();
    if (meta->indexOfMethod(QByteArray(method + "(QObject*)").constData()) >= 0)
        return QMetaObject::invokeMethod(call.target, method.constData(), Q_ARG(QObject*, sender));
    if (meta->indexOfMethod(QByteArray(method + "()").constData()) >= 0)
        return QMetaObject::invokeMethod(call.target, method.constData());
    LOGE("%@ has no action %@", QString::fromLatin1(meta->className()), call.selector);
    return false;
}

void CustomToolBarViewController::onRightButtonPressed() { run(invocations_[4], rightButton_); }

void CustomToolBarViewController::onSecondRightButtonPressed() { run(invocations_[5], secondRightButton_); }

void CustomToolBarViewController::onLeftButtonPressed()
{
    // In mode 0 the button is a switch: the first press opens the menu, the next one hides and
    // forgets it, and a later press makes a new menu.
    if (mode_ == 0) {
        if (!underlayedMore_ && !appViewsDescriptor_) {
            LOGE("The more menu has no entries to show");
        } else if (!underlayedMore_) {
            auto* menu = new UnderlayedMoreViewController(appViewsDescriptor_);
            underlayedMore_ = menu;
            menu->setTopBar(this);
            menu->setWindow(window_);
            menu->popupView();
        } else {
            underlayedMore_->hideView();
            underlayedMore_ = nullptr;
        }
        return;
    }
    // The right action belongs to the screen being left.
    rightButton_->hide();
    if (!navCtrl_)
        return;
    // A page that stacks its own screens over its first (the contacts page) takes the Back
    // itself while it has one to take off.
    if (navCtrl_->viewControllers().size() == 1) {
        bool popped = false;
        QWidget* root = navCtrl_->viewControllers().first();
        // Looked up first, because invokeMethod warns about a method that does not exist. If the
        // page took off a screen of its own, the stack and the mode stay as they are.
        if (root && root->metaObject()->indexOfMethod("popPushedScreen()") >= 0
            && QMetaObject::invokeMethod(root, "popPushedScreen", Q_RETURN_ARG(bool, popped)) && popped)
            return;
    }
    navCtrl_->popViewControllerAnimated(true);
    const QList<QWidget*> left = navCtrl_->viewControllers();
    // Back on the page's first screen the bar returns to its page buttons, except over the log-in
    // screen, where it keeps its present mode.
    if (left.size() == 1 && !isLogInScreen(left.first()))
        setMode(0);
}

// Goes the same way as a press on Back, so the right button and the mode follow. A screen that is
// not on top gets false and nothing moves.
bool CustomToolBarViewController::popScreen(QWidget* screen)
{
    // Mode 3 has no Back; a page's first screen is never taken off.
    if (mode_ == 0 || mode_ == 3 || !navCtrl_ || !screen || navCtrl_->topViewController() != screen
        || navCtrl_->viewControllers().size() < 2)
        return false;
    onLeftButtonPressed();
    return true;
}

void CustomToolBarViewController::leftSwipe()
{
    if (mode_ == 3)
        return;
    if (mode_ != 0) {
        // Outside mode 0 a swipe belongs to the screen shown, if it has set a receiver.
        if (swingDelegate_)
            swingDelegate_->onSwingLeft();
        return;
    }
    // Pages without a screen are passed over.
    for (int page = currentPage_ + 2; page <= 4 && currentPage_ <= 2; ++page) {
        // The search starts one button to the right: with currentPage_ 0 it tries page 2, and if
        // that has no screen currentPage_ stays 0 and page 3 is next. From the last page the loop
        // does not start.
        selectPage(page);
        if (currentPage_ == page - 1)
            break;
    }
}

void CustomToolBarViewController::rightSwipe()
{
    if (mode_ == 3)
        return;
    if (mode_ != 0) {
        if (swingDelegate_)
            swingDelegate_->onSwingRight();
        return;
    }
    if (currentPage_ > 0) {
        for (int page = currentPage_; page >= 1; --page) {
            // currentPage_ counts from 0, so as a button number it already names the left
            // neighbour: on the third button it is 2, and page 2 is tried first.
            selectPage(page);
            if (currentPage_ == page - 1)
                break;
        }
    } else if (!underlayedMore_) {
        // On the first page, or with none selected, the swipe opens the menu. The check above
        // keeps it from closing one that is open.
        onLeftButtonPressed();
    }
}

qint64 CustomToolBarViewController::shownBadgeValue(const QString& key, core::BadgesManager* manager)
{
    if (!manager)
        return core::BadgesManager::missingValue;
    if (key != GroupMessagesKey && key != MessagesKey)
        return manager->badgeValueForKey(key);
    // Recomputed from both counters at every change, so no change is counted twice.
    const auto counted = [manager](const QString& k) {
        // A missing count is kept apart from the sum, where its marker value would distort the
        // result.
        const qint64 v = manager->badgeValueForKey(k);
        return v == core::BadgesManager::missingValue ? std::optional<qint64>() : std::optional<qint64>(v);
    };
    const auto group = counted(GroupMessagesKey);
    const auto single = counted(MessagesKey);
    // A group count of 3 with no single count gives 3; with both missing the result is missing
    // too, and the badge stays hidden.
    return group || single ? group.value_or(0) + single.value_or(0) : core::BadgesManager::missingValue;
}

void CustomToolBarViewController::badgeUpdated(const QString& key, qint64 newValue, core::BadgesManager* manager)
{
    QString shownKey = key;
    qint64 value = newValue;
    if (key == GroupMessagesKey || key == MessagesKey) {
        // A change of either message counter shows the sum of both on the page that carries
        // "bk_sipMsg"; the single new value is not used.
        value = shownBadgeValue(key, manager);
        shownKey = MessagesKey;
    }
    for (int i = 0; i < 4; ++i) {
        if (badgeKeys_[i] == shownKey) {
            setBadgeValue(i, value);
            // The first page with the key takes the value.
            return;
        }
    }
}

void CustomToolBarViewController::listenToBadges(const std::shared_ptr<core::BadgesManager>& manager)
{
    // Leaves the previous manager first, so that counts do not come from two of them.
    if (const auto old = badgesManager_.lock())
        old->removeListener(badgeListener_);
    badgesManager_ = manager;
    // One listener serves for the life of the bar and moves from manager to manager. A null
    // manager just ends the listening.
    if (!badgeListener_)
        badgeListener_ = std::make_shared<BadgeListener>(this);
    if (manager)
        manager->addListener(badgeListener_, true);
}

void CustomToolBarViewController::didShowViewController(NavigationController*, QWidget* shown, bool)
{
    // Without a registered analytics manager nothing is reported. navigationFor also calls this
    // directly for a page's first screen.
    if (const auto analytics = core::Askable::askFor(core::kAnalyticsMgr))
        analytics->onScreenEnter(shown);
}

} // namespace shell

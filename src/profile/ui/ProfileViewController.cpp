/*
 * Shows and edits one account at a time: a selected uid shared by the whole process decides which,
 * and updateView() redraws the rows and the header from it. News arrives through Listeners and the
 * account state events. Editing runs on a second screen: the account and a snapshot are prepared,
 * openSettingsScreen() pushes it, the event filter notices its return, and viewDidAppear() reads
 * its accountSaveState to save, ask or revert. Two of the services are joined in viewWillAppear()
 * and left in viewWillDisappear(). The page expects the GUI thread throughout.
 */
#include "profile/ui/ProfileViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/Keys.h"
#include "contacts/Keys.h"
#include "core/AccountServices.h"
#include "core/AccountStateEvents.h"
#include "core/Askable.h"
#include "core/Boundary.h"
#include "core/Format.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/PresenceTypeReader.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "presence/ui/PresenceImages.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "profile/ui/Keys.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/PageNavigation.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewExtensions.h"
#include "widgets/ViewTags.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace profile_ui {

namespace {

constexpr int kRowHeight = 44;
constexpr int kHeaderHeight = 100;
const QString kManagerKey = QStringLiteral("accounts.mgr.instance");

// One selection for the process, -1 for none. It lives outside the page because the sources
// registered in the constructor read it without a page at hand.
int& selectedUid()
{
    static int uid = -1;
    return uid;
}

QVariant userDefault(const char* key) { return core::Utils::objectFromUserDefaultsForPath(QLatin1String(key)); }

// Text on the screen's plain (linen) rows and on its tagged (slate) ones: each stands out from
// its row at 4.5:1 or more.
const QColor kOnPlain(33, 37, 41);
const QColor kOnSlate(Qt::white);
// A grey icon would not stand out from the slate rows: they are drawn light there.
const QColor kIconOnSlate(205, 208, 214);

// SourceIn keeps the picture's transparency and replaces its colour: a half transparent grey pixel
// becomes a half transparent one in the given colour.
QImage tinted(const QImage& picture, const QColor& colour)
{
    QImage tint = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&tint);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tint.rect(), colour);
    return tint;
}

// The name decides: "accept_icon_grey" is redrawn in the light colour, while "right_icon_white"
// and "info_tag" come back as they are.
QImage image(const QString& name)
{
    const QImage picture = presence_ui::PresenceImages::named(name);
    return name.endsWith(QLatin1String("_grey")) ? tinted(picture, kIconOnSlate) : picture;
}

// A child widget has no opacity of its own, so a graphics effect supplies it. An opacity effect
// already there is reused; one of another kind is replaced. The property keeps the value readable
// on the widget.
void setAlpha(QWidget* view, double alpha)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
    view->setProperty("alpha", alpha);
}

QToolButton* iconButton(QWidget* parent, const QString& imageName, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(QPixmap::fromImage(image(imageName))));
    button->setIconSize(QSize(30, 30));
    button->setAccessibleName(name);
    return button;
}

// The default colour suits the tagged rows; labels on plain rows must pass kOnPlain.
QLabel* label(QWidget* parent, const QString& text, const QColor& colour = kOnSlate)
{
    auto* l = widgets::plainLabel(text, parent);
    widgets::setTextColor(l, colour);
    return l;
}

// A duration of zero means animations are off; callers then set the end state directly.
bool animated() { return widgets::Environment::animationDuration() > 0; }

} // namespace

// What the accounts manager, the event hub and the always-online manager tell the screen. Every
// call arrives on the GUI thread: the manager and the always-online manager work there, and the
// hub posts to the screen's thread.
struct ProfileViewController::Listeners : accounts::MembersManagerDelegateProtocol,
                                          sip::InfoCenterProtocol,
                                          connectivity::AlwaysOnUpdateStateDelegate {
    // A service may still hold this object when the page is gone; the pointer is null by then and
    // the calls do nothing.
    QPointer<ProfileViewController> screen;
    // Kept only to answer defaultAccount(); the page itself asks the accounts manager for the
    // default. Being weak, it does not prolong the account's life.
    std::weak_ptr<accounts::Member> defaultMember;

    void addAccount(const std::shared_ptr<accounts::Member>& account) override
    {
        core::assertGuiThread("ProfileViewController::addAccount");
        if (screen)
            screen->accountAdded(account);
    }
    void removeAccountWithUID(int uid) override
    {
        core::assertGuiThread("ProfileViewController::removeAccountWithUID");
        if (screen)
            screen->accountRemoved(uid);
    }
    // The uid is not looked at: a reload of any account redraws the page, since the default and
    // enabled marks may have changed too.
    void accountReloadedWithUID(int) override
    {
        core::assertGuiThread("ProfileViewController::accountReloadedWithUID");
        if (screen)
            screen->updateView();
    }
    std::shared_ptr<accounts::Member> defaultAccount() const override { return defaultMember.lock(); }
    void setDefaultAccount(const std::shared_ptr<accounts::Member>& account) override { defaultMember = account; }
    void updateState(const QString&, const QString& category, const QVariantMap& userData) override
    {
        core::assertGuiThread("ProfileViewController::updateState");
        if (screen)
            screen->accountStateChanged(category, userData);
    }
    void stateUpdateForAccount(const std::shared_ptr<accounts::Member>& account) override
    {
        core::assertGuiThread("ProfileViewController::stateUpdateForAccount");
        if (screen)
            screen->alwaysOnStateChanged(account);
    }
};

ProfileViewController::ProfileViewController(QWidget* parent)
    : QWidget(parent)
    , listeners_(std::make_shared<Listeners>())
{
    listeners_->screen = this;
    // A new page drops the selection an earlier one left, so viewWillAppear() starts from the
    // default account.
    selectedUid() = -1;
    // The sources are registered once per process. They call static methods and capture no page,
    // so they keep working when this one is deleted.
    if (!core::Askable::keyRegistered(core::kProfileSelectedAccount)) {
        // The sources outlive every screen: nothing unregisters them.
        static QObject* const anchor = new QObject();
        core::Askable::registerAsDirectSource(
            anchor, QStringLiteral("selectedAccount"), [] { return core::ref(selectedAccount()); },
            core::kProfileSelectedAccount);
        core::Askable::registerAsDirectSource(
            anchor, QStringLiteral("accountUid"), [] { return QVariant(qlonglong(accountUid())); },
            profile_ui::kProfileSelectedAccountUid);
    }
    followAccountStates();
    resize(widgets::Environment::keyWindowBounds().size());
    viewDidLoad();
}

ProfileViewController::~ProfileViewController()
{
    // A page can be deleted while still shown, so the listeners are taken back here as well.
    viewWillDisappear();
    if (ss_) {
        // The filter goes first: deleting a visible screen can send a hide event, which must not
        // reach a page that is being destroyed.
        ss_->removeEventFilter(this);
        delete ss_.data();
    }
}

std::shared_ptr<accounts::MembersManager> ProfileViewController::manager()
{
    return core::Askable::askFor(accounts::kAccountsMgrInstance);
}

// The uid is looked up on each call, so the page holds no account between calls. The result is
// null without a manager or a selection, and callers must test it.
std::shared_ptr<accounts::Member> ProfileViewController::selectedAccount()
{
    const auto members = manager();
    return members && selectedUid() >= 0 ? members->accountByUID(selectedUid()) : nullptr;
}

qint64 ProfileViewController::accountUid() { return selectedUid(); }

// One of the two names is enough, but password and server are both required: an authname, a
// password and a server pass with an empty username. A null account is a programming error and not
// an invalid one.
bool ProfileViewController::validateNewAccount(const accounts::Member* account)
{
    if (!account)
        core::ProgrammingError::raise(QStringLiteral("Internal error"));
    const auto filled
        = [account](const char* key) { return !account->valueForKey(QLatin1String(key)).toString().isEmpty(); };
    return (filled("username") || filled("authname")) && filled("password") && filled("server");
}

// Cases 1 and 3 count as registered, and the code of the second registration then picks the
// picture: case 1 with 200 gives available.png, case 1 with 408 or -1 gives pushstate.png. Case 0
// gives offline.png whatever the code.
ProfileViewController::AlwaysOnRow ProfileViewController::alwaysOnRow(int alwaysOnCase, int secondRegistrationStatus)
{
    if (alwaysOnCase == 1 || alwaysOnCase == 3)
        return {widgets::localized("AlwaysOn registered"),
                secondRegistrationStatus >= 200 && secondRegistrationStatus <= 299 ? QStringLiteral("available.png")
                                                                                   : QStringLiteral("pushstate.png")};
    return {widgets::localized("AlwaysOn unregistered"), QStringLiteral("offline.png")};
}

void ProfileViewController::viewDidLoad()
{
    // A page without a width yet is laid out as if it were 320 wide.
    const int width = this->width() > 0 ? this->width() : 320;
    headerView_ = new widgets::ImageView(this);
    headerView_->setGeometry(0, 0, width, kHeaderHeight);
    sphv_ = new presence_ui::SquareProfileHeaderView(QRect(0, 10, width, kHeaderHeight - 20), this);
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scrollView_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget();
    content_->setAutoFillBackground(false);
    buildRows();
    scrollView_->setWidget(content_);
    // The screen's background shows through the rows' gaps.
    scrollView_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    // Turned off a second time because QScrollArea::setWidget() switches the widget's background
    // filling on.
    content_->setAutoFillBackground(false);
    scrollView_->setGeometry(0, kHeaderHeight, width, height() - kHeaderHeight);
    layoutRows();
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeSettingsHeader(accountHeader_);
        for (QLabel* title :
             {usernameLabelTitle_, setupLabelTitle_, defaultLabel_, alwaysOnStatus_, regLabel_, activeLabel_})
            customizer->customizeSettingsTitleLabel(title);
        customizer->customizeSettingsValueLabel(usernameLabel_);
        // The operator's fonts stay; its colours are made for one background, and the rows
        // have two: each text takes the one that reads on its own row.
        for (QLabel* onSlate : {defaultLabel_, alwaysOnStatus_, regLabel_, activeLabel_})
            widgets::setTextColor(onSlate, kOnSlate);
        // The address lies on a plain row, so it gets the dark colour; this must follow the
        // customizer calls, whose colours it replaces.
        widgets::setTextColor(usernameLabel_, kOnPlain);
    }
    // Set once while the page is built, whereas the accounts manager and the event hub are joined
    // anew on each appearance.
    if (const auto alwaysOn = core::Askable::askFor(connectivity::kAlwaysOnNotificationsMgrInstance))
        alwaysOn->setDelegate(listeners_);
    loaded_ = true;
}

// Creates each row and its signals once, whatever the settings say; layoutRows() later decides
// which rows are shown and where.
void ProfileViewController::buildRows()
{
    // Rows are made for at most 320: a page 360 wide still gets rows of 300, one 300 wide gets
    // rows of 280.
    const int width = qMin(this->width() > 0 ? this->width() : 320, 320);
    const auto row = [this, width](bool infoTag) {
        auto* view = new QWidget(content_);
        view->resize(width - 20, kRowHeight);
        if (infoTag) {
            view->setAutoFillBackground(true);
            widgets::setBackground(view, QBrush(image(QStringLiteral("info_tag"))));
        }
        return view;
    };
    accountHeader_ = new widgets::UnderlayedStripe(QRect(0, 0, width - 20, kRowHeight), content_);
    accountHeader_->setLeftImage(image(QStringLiteral("settings_icon")));
    accountHeader_->setRightText(widgets::localized("Account"));

    usernameView_ = row(false);
    usernameLabelTitle_ = label(usernameView_, widgets::localized("Address"), kOnPlain);
    usernameLabelTitle_->setGeometry(10, 0, 90, kRowHeight);
    usernameLabel_ = label(usernameView_, QString(), kOnPlain);
    usernameLabel_->setGeometry(100, 0, width - 130, kRowHeight);
    usernameLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    editView_ = row(false);
    setupLabelTitle_ = label(editView_, widgets::localized("Set up account"), kOnPlain);
    setupLabelTitle_->setGeometry(10, 0, width - 80, kRowHeight);
    auto* setup = new QToolButton(editView_);
    setup->setAutoRaise(true);
    setup->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The invisible button covers the whole row, so a tap anywhere on it opens the settings.
    setup->setGeometry(editView_->rect());
    setup->setAccessibleName(widgets::localized("Set up account"));
    connect(setup, &QToolButton::clicked, this, &ProfileViewController::setupRoundedViewTapped);
    auto* chevron = new widgets::ImageView(tinted(image(QStringLiteral("right_icon_white")), kOnPlain), editView_);
    // The chevron lies above the button and would swallow taps on its own area if it took mouse
    // events.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setGeometry(editView_->width() - 37, 7, 30, 30);

    multiAccountView_ = row(true);
    previousAccount_
        = iconButton(multiAccountView_, QStringLiteral("right_icon_white"), widgets::localized("Previous"));
    previousAccount_->setIcon(
        QIcon(QPixmap::fromImage(image(QStringLiteral("right_icon_white")).transformed(QTransform().rotate(180)))));
    nextAccount_ = iconButton(multiAccountView_, QStringLiteral("right_icon_white"), widgets::localized("Next"));
    addAcount_ = iconButton(multiAccountView_, QStringLiteral("accept_icon_grey"), widgets::localized("Add"));
    removeAccount_ = iconButton(multiAccountView_, QStringLiteral("decline_icon_grey"), widgets::localized("Delete"));
    // Each button is centred in a quarter of the row: with a width of 300 the step is 75 and the
    // margin 17, so they start at 17, 92, 167 and 242.
    const int step = multiAccountView_->width() / 4;
    int x = 0;
    for (QAbstractButton* button : {previousAccount_, nextAccount_, addAcount_, removeAccount_}) {
        button->setGeometry(x + (step - 40) / 2, 2, 40, 40);
        x += step;
    }
    connect(previousAccount_, &QAbstractButton::clicked, this, &ProfileViewController::choosePreviousAccount);
    connect(nextAccount_, &QAbstractButton::clicked, this, &ProfileViewController::chooseNextAccount);
    connect(addAcount_, &QAbstractButton::clicked, this, &ProfileViewController::addNewAccount);
    connect(removeAccount_, &QAbstractButton::clicked, this, &ProfileViewController::removeThisAccount);

    // Takes the addresses of the members because they are still null and are filled in here. The
    // decline icon is only a start value: updateView() sets it for the default and enabled rows.
    const auto toggleRow = [&](QWidget** view, QLabel** title, QAbstractButton** button, const char* text) {
        *view = row(true);
        *title = label(*view, widgets::localized(text));
        (*title)->setGeometry(10, 0, (*view)->width() - 60, kRowHeight);
        *button = iconButton(*view, QStringLiteral("decline_icon_grey"), widgets::localized(text));
        (*button)->setGeometry((*view)->width() - 42, 2, 40, 40);
    };
    toggleRow(&defaultView_, &defaultLabel_, &defaultButton_, "default");
    toggleRow(&activeView_, &activeLabel_, &activeButton_, "enabled");
    toggleRow(&regView_, &regLabel_, &refreshButton_, "not registered");
    refreshButton_->setIcon(QIcon(QPixmap::fromImage(image(QStringLiteral("refresh_icon_grey")))));
    // This button only carries the state picture that updateAOStatus() sets.
    toggleRow(&aoStatusView_, &alwaysOnStatus_, &alwaysOnStatusButton_, "AlwaysOn unregistered");
    connect(defaultButton_, &QAbstractButton::clicked, this,
            [this] { guarded("Making the account the default", &ProfileViewController::setToDefault); });
    connect(activeButton_, &QAbstractButton::clicked, this,
            [this] { guarded("Switching the account on or off", &ProfileViewController::setActive); });
    connect(refreshButton_, &QAbstractButton::clicked, this,
            [this] { guarded("Reloading the account", &ProfileViewController::reloadAccount); });
    // The tag marks the rows that give way to the error strip; layoutRows() and showErrorStrip()
    // find them by it. A new row below these needs the tag as well, or the others would slide over
    // it.
    for (QWidget* moving : {activeView_, regView_, aoStatusView_})
        widgets::setTag(moving, ErrorStripRowTag);

    errorCodeView_ = new QWidget(content_);
    errorCodeView_->setAutoFillBackground(true);
    widgets::setBackground(errorCodeView_, QBrush(QColor(220, 0, 55)));
    errorLabel_ = label(errorCodeView_, QString());
    errorLabel_->setAlignment(Qt::AlignCenter);
}

// Stacks the visible rows from the top and puts the error strip back to its closed place. Both
// depend on stored settings that can change between appearances, so this runs again each time the
// page appears.
void ProfileViewController::layoutRows()
{
    const bool multi = userDefault("useMultiAccounts").toInt() != 0;
    // The always-online row exists only for the value 4 of this setting.
    const bool alwaysOn = userDefault("useMultitasking").toInt() == 4;
    multiAccountView_->setVisible(multi);
    defaultView_->setVisible(multi);
    activeView_->setVisible(multi);
    aoStatusView_->setVisible(alwaysOn);
    QList<QWidget*> order{accountHeader_, usernameView_, editView_};
    if (multi)
        order << multiAccountView_ << aoStatusView_ << defaultView_ << activeView_ << regView_;
    else
        order << aoStatusView_ << regView_;
    // With both settings off, four rows of 44 start at 10, 54, 98 and 142; total becomes 186 and
    // the content 240 high. The 54 added at the end is what the moving rows need when the strip
    // opens: one row height and a gap of 10.
    int y = 10;
    int total = 10;
    QWidget* firstMoving = nullptr;
    for (QWidget* view : order) {
        // isHidden() looks at the row's own flag. isVisible() would be false for each row while
        // the page is not on screen yet, and nothing would be placed.
        if (view->isHidden())
            continue;
        view->move(10, y);
        y += view->height();
        total += view->height();
        if (!firstMoving && widgets::tagOf(view) == ErrorStripRowTag)
            firstMoving = view;
    }
    const QWidget* anchor = firstMoving ? firstMoving : regView_;
    // The strip waits at x 320, just past the content's right edge, level with the first row that
    // moves. It is 50 narrower than a row, so 250 for a row of 300.
    errorCodeView_->setGeometry(content_->width() > 0 ? 320 : 320, anchor->y(), anchor->width() - 50, anchor->height());
    errorLabel_->setGeometry(errorCodeView_->rect());
    // The moving rows are back in their closed places, so the flag has to agree; otherwise the
    // next request to open the strip would be ignored.
    errorStripShown_ = false;
    content_->resize(320, total + kRowHeight + 10);
}

void ProfileViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window sends a show event too. hideEvent() leaves the flag alone for
    // such hides, so the page does not join its services a second time.
    if (visible_)
        return;
    visible_ = true;
    viewWillAppear();
    // Put off to the next turn of the event loop, when the show event has been dealt with.
    QTimer::singleShot(0, this, &ProfileViewController::viewDidAppear);
}

void ProfileViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimising; the page stays
    // subscribed through it.
    if (event->spontaneous())
        return;
    viewWillDisappear();
}

void ProfileViewController::viewWillAppear()
{
    visible_ = true;
    const auto members = manager();
    if (!members) {
        LOGE("The profile screen needs the accounts manager (%@)", kManagerKey);
    } else {
        members->addDelegate(listeners_);
        // The default account is taken only when nothing is selected, so the user's choice
        // survives leaving the page and coming back.
        if (selectedUid() < 0)
            if (const auto def = members->defaultAccount())
                selectedUid() = def->uid();
    }
    checkSipStatus();
    sphv_->setAccount(selectedAccount());
    sphv_->setTapEnabled(true);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeAppBackground(this);
        customizer->customizeProfileHeaderBackground(headerView_);
    }
    layoutRows();
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar))
        bar->setMode(0);
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance)) {
        // The page is passed as the context that decides on which thread the hub delivers. Each
        // category is subscribed separately, and accountStateChanged() accepts just these two.
        engine->infoCenter().addDelegate(listeners_, sip::kInfoCenterCategoryAccountStates, this);
        engine->infoCenter().addDelegate(listeners_, sip::kInfoCenterCategoryDefaultAccountStates, this);
    }
}

// Runs on hiding and again from the destructor, so each step has to bear being repeated.
void ProfileViewController::viewWillDisappear()
{
    visible_ = false;
    // A page that has gone away no longer waits for the manager's load; viewDidAppear() asks again
    // at the next appearance.
    QObject::disconnect(managerLoad_);
    managerLoad_ = {};
    if (const auto members = manager())
        members->removeDelegate(listeners_);
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance))
        engine->infoCenter().removeDelegate(listeners_.get());
}

// Tells when the account screen has come back to this page. The flag "profileShown" is set on show
// and cleared on the hide that counts, so a hide without a show before it is ignored and each
// return is reported once.
bool ProfileViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ss_ && event->type() == QEvent::Show)
        ss_->setProperty("profileShown", true);
    // Hidden under a screen of its own (a choice list), the account screen has not come back yet.
    const widgets::ScreenStack* stack = watched == ss_ ? widgets::ScreenStack::of(ss_) : nullptr;
    const bool covered = stack && stack->holdsScreen(ss_);
    if (watched == ss_ && event->type() == QEvent::Hide && ss_->property("profileShown").toBool() && !covered) {
        ss_->setProperty("profileShown", false);
        // Left to the next turn because viewDidAppear() may drop the very screen that is still
        // handling its hide event.
        QTimer::singleShot(0, this, &ProfileViewController::viewDidAppear);
    }
    return QWidget::eventFilter(watched, event);
}

// Redraws the page from the selected account; the methods that change the selection or an account
// end here. It renews the status text but leaves the error strip alone, which only
// checkSipStatus() opens and closes.
void ProfileViewController::updateView()
{
    core::assertGuiThread("ProfileViewController::updateView");
    const auto account = selectedAccount();
    const auto members = manager();
    if (!account) {
        usernameLabel_->setText(widgets::localized("<not defined>"));
        setHeaderVisible(false);
    } else {
        const auto presence = core::Askable::askFor(core::kPresenceMgr);
        // The header needs both a presence service and an account whose presence type is not 0; an
        // account without a type counts as 0.
        setHeaderVisible(presence && presence->presenceTypeForAccount(core::ref(account)).value_or(0) != 0);
        const bool shortForm = userDefault("useShortURLOnScreens").toBool();
        const QString server = account->valueForKey(QStringLiteral("server")).toString();
        const QString user = account->valueForKey(QStringLiteral("username")).toString();
        const QString auth = account->valueForKey(QStringLiteral("authname")).toString();
        // The username comes first here and the authname only fills in. The name "100" on the
        // server "pbx" reads "100@pbx", or just "100" in the short form.
        const QString name = !user.isEmpty() ? user : auth;
        if (name.isEmpty())
            usernameLabel_->setText(widgets::localized("<No username>"));
        else
            usernameLabel_->setText(shortForm ? name : core::format("%@@%@", name, server));
        const bool enabled = members && members->isAccountEnabled(account->uid());
        activeImage_ = enabled ? QStringLiteral("accept_icon_grey") : QStringLiteral("decline_icon_grey");
        activeButton_->setIcon(QIcon(QPixmap::fromImage(image(activeImage_))));
        // Compared by uid, so it does not matter whether both sides hold the same object.
        const auto def = core::Askable::askFor(accounts::kAccountsAccountsDef);
        defaultImage_ = def && def->uid() == account->uid() ? QStringLiteral("accept_icon_grey")
                                                            : QStringLiteral("decline_icon_grey");
        defaultButton_->setIcon(QIcon(QPixmap::fromImage(image(defaultImage_))));
        const QString status = account->valueForKey(QStringLiteral("account_sip_status")).toString();
        regLabel_->setText(status.isEmpty() ? widgets::localized("not registered") : status);
    }
    updateAOStatus();
    // Paging and deleting need at least two accounts, so the delete button is disabled for the
    // last one.
    const bool paging = members && members->accountsCount() > 1;
    for (QAbstractButton* button : {removeAccount_, nextAccount_, previousAccount_}) {
        button->setEnabled(paging);
        setAlpha(button, paging ? 1.0 : 0.5);
    }
    // The account goes in before the refresh, which reads the presence of the account the header
    // holds.
    sphv_->setAccount(account);
    sphv_->refreshView();
}

// Besides hiding the header this gives its place to the rows: the scroll area starts at 100 with
// the header and at 0 without it. An unchanged state returns early.
void ProfileViewController::setHeaderVisible(bool visible)
{
    if (visible == headerVisible_)
        return;
    headerVisible_ = visible;
    headerView_->setVisible(visible);
    sphv_->setVisible(visible);
    const int top = visible ? headerView_->geometry().bottom() + 1 : 0;
    scrollView_->setGeometry(0, top, width(), height() - top);
}

void ProfileViewController::updateAOStatus()
{
    const auto alwaysOn = core::Askable::askFor(connectivity::kAlwaysOnNotificationsMgrInstance);
    const auto account = selectedAccount();
    // Without the service or an account the row keeps what it showed last.
    if (!alwaysOn || !account)
        return;
    // These start values stand for no registration: passed on unchanged they give the unregistered
    // row.
    int aoCase = 0;
    int subStatus = -1;
    alwaysOn->describe(*account, &aoCase, &subStatus);
    const AlwaysOnRow row = alwaysOnRow(aoCase, subStatus);
    alwaysOnStatus_->setText(row.text);
    alwaysOnImage_ = row.image;
    alwaysOnStatusButton_->setIcon(QIcon(QPixmap::fromImage(image(row.image))));
}

void ProfileViewController::followAccountStates()
{
    // A screen made before the accounts manager is registered follows it once it is announced.
    core::followAccountStates(this, [this](const core::AccountStateEvent& event) {
        core::assertGuiThread("ProfileViewController::accountStateEvent");
        // Events for other accounts, or while the page is hidden, are dropped. Nothing is lost by
        // that, as viewWillAppear() checks the status itself.
        if (visible_ && event.uid == selectedUid())
            checkSipStatus();
    });
    followingStates_ = true;
}

// Brings the status text and the error strip in line with the last SIP answer stored in the
// selected account.
void ProfileViewController::checkSipStatus()
{
    const auto account = selectedAccount();
    if (!account) {
        regLabel_->setText(widgets::localized("not registered"));
        return;
    }
    const QString status = account->valueForKey(QStringLiteral("account_sip_status")).toString();
    regLabel_->setText(status.isEmpty() ? widgets::localized("not registered") : status);
    // Only a missing code or exactly 200 closes the strip; 401 opens it with "Error: 401".
    const QVariant code = account->valueForKey(QStringLiteral("account_sip_status_code"));
    // No answer yet is no error.
    if (!code.isValid() || code.toInt() == 200) {
        showErrorStrip(false);
        return;
    }
    // Written before the strip is asked to open: when 401 turns into 408 the strip is already open
    // and does not move, but its text still changes.
    errorLabel_->setText(core::format("Error: %d", code.toInt()));
    showErrorStrip(true);
}

// Opens or closes the red strip between the rows. The moves are relative to where the rows are
// now, so a repeated request for the same state must return early or the rows would shift again.
void ProfileViewController::showErrorStrip(bool show)
{
    if (show == errorStripShown_ || (show && !selectedAccount()))
        return;
    errorStripShown_ = show;
    QList<QWidget*> moving;
    for (QObject* child : content_->children())
        if (auto* view = qobject_cast<QWidget*>(child); view && widgets::tagOf(view) == ErrorStripRowTag)
            moving << view;
    const QRect rest(320, errorCodeView_->y(), errorCodeView_->width(), errorCodeView_->height());
    // A strip 250 wide slides from 320 to 70, so its right edge meets the content's.
    const QRect shown = rest.translated(-rest.width(), 0);
    const auto rowsTo = [&](int direction) {
        auto* group = new QParallelAnimationGroup;
        for (QWidget* view : moving) {
            // A row of 44 moves by 54, down on opening and up on closing, which undoes the first
            // move.
            const QRect to = view->geometry().translated(0, direction * (view->height() + 10));
            // Without animations the rows jump at once and the group stays empty, so the caller
            // can treat both cases alike.
            if (animated()) {
                auto* animation = new QPropertyAnimation(view, "geometry");
                animation->setDuration(1300);
                animation->setEndValue(to);
                group->addAnimation(animation);
            } else {
                view->setGeometry(to);
            }
        }
        return group;
    };
    const auto strip = [&](const QRect& to) {
        auto* animation = new QPropertyAnimation(errorCodeView_, "geometry");
        animation->setDuration(800);
        animation->setEndValue(to);
        if (!animated())
            errorCodeView_->setGeometry(to);
        return animation;
    };
    // The sequence takes over the animations added to it, so deleting it frees them too, whether
    // it ran or not.
    auto* sequence = new QSequentialAnimationGroup(this);
    // Opening makes room first and then slides the strip in; closing goes the other way round, so
    // the strip does not cross the rows.
    if (show) {
        sequence->addAnimation(rowsTo(1));
        sequence->addAnimation(strip(shown));
        errorCodeView_->raise();
    } else {
        sequence->addAnimation(strip(rest));
        sequence->addAnimation(rowsTo(-1));
    }
    if (animated())
        sequence->start(QAbstractAnimation::DeleteWhenStopped);
    else
        delete sequence;
}

// Only records the choice. Callers still have to call updateView(), and pointSettingsAt() where
// the settings screens should follow.
void ProfileViewController::select(const std::shared_ptr<accounts::Member>& account)
{
    selectedUid() = account ? account->uid() : -1;
}

// Tells the bridge behind the settings screens which account they work on. It has to happen before
// such a screen opens; a null account is passed on as no selection.
void ProfileViewController::pointSettingsAt(const std::shared_ptr<accounts::Member>& account)
{
    if (const auto source = core::Askable::askFor<core::AccountSelection>(accounts::kAccountsBridgeSettings))
        source->selectAccount(core::ref(account));
}

// Refreshes the page once the accounts are loaded, or arranges to be called again when they are.
void ProfileViewController::updateAfterManagerReady()
{
    const auto members = manager();
    if (!members)
        return;
    if (!members->afterInit()) {
        // The manager tells when its load finishes, on its thread; heard on this one. Asked again
        // once connected, as the load may have finished meanwhile.
        if (!managerLoad_)
            managerLoad_ = connect(members.get(), &accounts::MembersManager::accountsLoaded, this, [this] {
                // Disconnected and cleared before the repeated call, which connects again only
                // when no connection is noted.
                QObject::disconnect(managerLoad_);
                managerLoad_ = {};
                updateAfterManagerReady();
            });
        // If the load ended between the first test and the connection, the method goes on and
        // drops the connection below, so the page is not refreshed twice.
        if (!members->afterInit())
            return;
    }
    QObject::disconnect(managerLoad_);
    managerLoad_ = {};
    // A default account that was not known when the page appeared is picked up here; an existing
    // selection is left as it is.
    if (selectedUid() < 0)
        if (const auto def = members->defaultAccount()) {
            layoutRows();
            pointSettingsAt(def);
            select(def);
        }
    updateView();
}

void ProfileViewController::chooseNextAccount() { chooseAccountAfter(1); }

void ProfileViewController::choosePreviousAccount() { chooseAccountAfter(-1); }

void ProfileViewController::chooseAccountAfter(int step)
{
    const auto members = manager();
    if (!members || !members->afterInit())
        return;
    const auto all = members->allAccounts();
    if (all.isEmpty())
        return;
    // Paging wraps; with no account selected, forward starts at the first and back at the last.
    qsizetype at = step > 0 ? -1 : 0;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i]->uid() == selectedUid())
            at = i;
    // Adding the size keeps the sum from going negative. With three accounts, forward from 2 gives
    // 6 % 3 = 0 and back from 0 gives 2; with none selected, forward gives 3 % 3 = 0 and back
    // gives 2.
    const auto chosen = all.at((at + step + all.size()) % all.size());
    select(chosen);
    pointSettingsAt(chosen);
    updateView();
}

void ProfileViewController::addNewAccount()
{
    const auto members = manager();
    if (!members || !members->afterInit())
        return;
    // The new account waits here, outside the manager's list, until afterDidAppearFlow() has found
    // it valid and adds it.
    accountToAdd_ = members->requestEmptyAccount();
    pointSettingsAt(accountToAdd_);
    accountSnapshot_.clear();
    // A new account has no earlier state to return to; without a snapshot
    // revertChangesIfPossible() does nothing.
    hasSnapshot_ = false;
    openSettingsScreen();
}

void ProfileViewController::setupRoundedViewTapped()
{
    const auto members = manager();
    if (!members || !members->afterInit())
        return;
    const auto account = selectedAccount();
    // With nothing to edit, or a new account still waiting to be added, the tap starts a new
    // account instead.
    if (!account || accountToAdd_) {
        addNewAccount();
        return;
    }
    pointSettingsAt(account);
    // Taken before the screen opens, so it holds the record without any edit. afterDidAppearFlow()
    // compares against it and revertChangesIfPossible() puts it back.
    accountSnapshot_ = account->dictionary();
    hasSnapshot_ = true;
    openSettingsScreen();
}

// Makes a new screen for the account that pointSettingsAt() chose last. The alerts come back here
// for "Fix", and then the same account and snapshot go on being edited.
void ProfileViewController::openSettingsScreen()
{
    dropSettingsScreen();
    const bool ex = core::Askable::askForBool(contacts::kAppIsTolvEx, false);
    const QString name = ex ? QStringLiteral("SettingsScreen.accountEx") : QStringLiteral("SettingsScreen.account");
    QWidget* screen = widgets::ScreenRegistry::make(name);
    if (!screen) {
        LOGE("No settings screen %@ to edit the account", name);
        return;
    }
    ss_ = screen;
    // Installed before the push, so the filter sees the first show event that its later check
    // relies on.
    screen->installEventFilter(this);
    // On this page's stack the top bar stays above the account screen with its Back, Accept and
    // Decline.
    widgets::PageNavigation::push(screen, this);
}

// The filter is removed first, so the screen's going away is not taken for a finished edit. ss_ is
// null from here on, which tells viewDidAppear() that no edit is open.
void ProfileViewController::dropSettingsScreen()
{
    if (!ss_)
        return;
    ss_->removeEventFilter(this);
    ss_->deleteLater();
    ss_ = nullptr;
}

// Reached both when the page appears and when the account screen comes back. Without an account
// screen it only refreshes.
void ProfileViewController::viewDidAppear()
{
    if (!ss_) {
        updateAfterManagerReady();
        return;
    }
    // State 2 takes the changes over, 3 gives them up and 1 leaves the decision to the user;
    // squareAlertView() sets 2 or 3 from the answer. Any other value only refreshes.
    switch (ss_->property("accountSaveState").toInt()) {
    case 2: afterDidAppearFlow(); break;
    case 1:
        showAlert(UnsavedTag, widgets::localized("Account error"), QStringLiteral("You have unsaved changes!"),
                  widgets::localized("Drop"), {widgets::localized("Save")});
        // Returns without dropping the screen, which stays until the alert is answered.
        return;
    case 3: revertChangesIfPossible(); break;
    default: updateAfterManagerReady(); break;
    }
    dropSettingsScreen();
}

// Takes over what the account screen left behind: a new account is checked and added, an edited
// one is checked against its snapshot and reloaded if it differs.
void ProfileViewController::afterDidAppearFlow()
{
    const auto members = manager();
    if (!members)
        return;
    if (accountToAdd_) {
        if (!validateNewAccount(accountToAdd_.get())) {
            showAlert(NewInvalidTag, widgets::localized("Account error"),
                      QStringLiteral("New account must have at least username/authusername, password, domain."),
                      widgets::localized("Drop"), {widgets::localized("Fix")});
            // accountToAdd_ is kept, so "Fix" reopens the same account and "Drop" can discard it.
            return;
        }
        const auto added = accountToAdd_;
        // Cleared before the manager is called, so a refresh during the call, or a failure, does
        // not lead to the account being added a second time.
        accountToAdd_.reset();
        // Selected before it is added, so the manager's report finds the selection already made.
        select(added);
        try {
            members->addEnabledAccount(added);
        } catch (const std::exception& error) {
            LOGE("The new account %d could not be added: %s", added->uid(), error.what());
            showAccountError(QStringLiteral("The account could not be added: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    updateAfterManagerReady();
    // A new account ends here; the rest concerns edits of an existing one.
    if (!hasSnapshot_)
        return;
    const auto account = selectedAccount();
    if (!account) {
        hasSnapshot_ = false;
        accountSnapshot_.clear();
        return;
    }
    if (!validateNewAccount(account.get())) {
        showAlert(EditedInvalidTag, widgets::localized("Account error"),
                  QStringLiteral("Account must have at least username/authusername, password, domain."),
                  widgets::localized("Drop"), {widgets::localized("Fix")});
        // The snapshot is kept on this path, since "Drop" needs it to restore the account.
        return;
    }
    // An unchanged record causes no reload. A changed one is reloaded and also switched on, even
    // if it was off before.
    if (account->dictionary() != accountSnapshot_) {
        members->reloadedAccountWithUID(account->uid());
        members->accountEnabledChanged(account->uid(), true);
    }
    hasSnapshot_ = false;
    accountSnapshot_.clear();
    updateView();
}

void ProfileViewController::revertChangesIfPossible()
{
    if (!hasSnapshot_)
        return;
    if (const auto account = selectedAccount()) {
        // The whole record as it was, keys removed while editing included.
        account->dictionary() = accountSnapshot_;
        // Written out as well, so the stored account matches the restored one in memory.
        if (const auto members = manager())
            members->serializeAccountWithAllSerializers(account->uid());
    }
    hasSnapshot_ = false;
    accountSnapshot_.clear();
    updateAfterManagerReady();
}

// The first button reports index 0 and the others count from 1, so "Drop" and "Yes" are 0, "Save",
// "Fix" and "Cancel" are 1. The tag tells squareAlertView() which question was answered.
void ProfileViewController::showAlert(int tag, const QString& title, const QString& message, const QString& button,
                                      const QStringList& others)
{
    auto* alert = new widgets::SquareAlertView();
    alert->setTag(tag);
    alert->setAlertTitle(title);
    alert->setMessage(message);
    alert->setButtonTitle(button);
    alert->setOtherButtonTitles(others);
    alert->setIsVertical(false);
    alert->setDelegate(this);
    lastAlert_ = alert;
    alert->show();
}

void ProfileViewController::showAccountError(const QString& message)
{
    widgets::showOkAlert(widgets::localized("Account error"), message);
}

// Runs a button's work and turns an exception into an alert, because exceptions must not travel
// through Qt's event loop.
void ProfileViewController::guarded(const char* where, void (ProfileViewController::*work)())
{
    core::atBoundary(
        where, [&] { (this->*work)(); },
        [this](const QString& what) {
            showAccountError(QStringLiteral("The account could not be changed: %1").arg(what));
        });
}

void ProfileViewController::squareAlertView(widgets::SquareAlertView* alert, qint64 index)
{
    switch (alert->tag()) {
    case EditedInvalidTag:
        // Dropping an edit gives the account back as it was; only the delete alert removes one.
        if (index == 0)
            revertChangesIfPossible();
        else
            openSettingsScreen();
        break;
    case NewInvalidTag:
        if (index == 0) {
            // The manager never got this account, so letting go of it is enough.
            accountToAdd_.reset();
            updateView();
        } else {
            openSettingsScreen();
        }
        break;
    case UnsavedTag:
        // Here index 1 is "Save" and goes on as if the screen had saved; index 0 discards a new
        // account or restores an edited one. The screen is dropped either way.
        if (index == 1) {
            if (ss_)
                ss_->setProperty("accountSaveState", 2);
            afterDidAppearFlow();
        } else {
            if (ss_)
                ss_->setProperty("accountSaveState", 3);
            if (accountToAdd_)
                accountToAdd_.reset();
            else
                revertChangesIfPossible();
        }
        dropSettingsScreen();
        break;
    case DeleteTag:
        // "Yes" is the first button in this alert, so 0 deletes and "Cancel" changes nothing.
        if (index == 0)
            guarded("Deleting the account", &ProfileViewController::deleteSelectedAccount);
        break;
    default: break;
    }
}

void ProfileViewController::squareAlertViewDissmised(widgets::SquareAlertView* alert)
{
    // Closed without an answer: the invalid data is to be fixed; unsaved changes stay pending.
    if (alert->tag() == EditedInvalidTag || alert->tag() == NewInvalidTag)
        openSettingsScreen();
}

// Only asks; the deletion happens in deleteSelectedAccount() after a "Yes".
void ProfileViewController::removeThisAccount()
{
    if (!selectedAccount()) {
        showAccountError(widgets::localized("Please configure account first"));
        return;
    }
    showAlert(DeleteTag, widgets::localized("Delete this account?"), QString(), widgets::localized("Yes"),
              {widgets::localized("Cancel")});
}

void ProfileViewController::deleteSelectedAccount()
{
    const auto members = manager();
    const auto account = selectedAccount();
    if (!members || !account)
        return;
    const auto all = members->allAccounts();
    // The position is noted before the removal, because accountRemoved() may clear the selection
    // while it runs.
    qsizetype at = 0;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i]->uid() == account->uid())
            at = i;
    members->removeAccountWithUID(account->uid());
    const auto rest = members->allAccounts();
    // The account that moves up into the gap is chosen, or the new last one. Deleting position 1
    // of three gives 1, the former third; deleting position 2 gives min(2, 1) = 1, the former
    // second.
    const auto next = rest.isEmpty() ? nullptr : rest.at(qMin(at, rest.size() - 1));
    select(next);
    pointSettingsAt(next);
    // When the default account was the one deleted, its successor is switched on first. The
    // default is asked for again, since switching on may already have set one.
    if (next && !members->defaultAccount()) {
        if (!members->isAccountEnabled(next->uid()))
            members->accountEnabledChanged(next->uid(), true);
        if (!members->defaultAccount())
            members->setDefaultAccount(next);
    }
    // With the last account gone the login screen is marked as not shown yet, provided the
    // settings use one.
    if (rest.isEmpty() && userDefault("showLoginScreen").toBool())
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("loginScreenShowed"), false);
    updateView();
}

void ProfileViewController::setActive()
{
    const auto members = manager();
    const auto account = selectedAccount();
    if (!members || !account) {
        showAccountError(widgets::localized("Please configure account first"));
        return;
    }
    const auto def = members->defaultAccount();
    // The default account has to stay enabled, so it is refused here before anything is toggled.
    if (def && def->uid() == account->uid()) {
        showAccountError(widgets::localized("Cannot deactivate default account"));
        return;
    }
    members->accountEnabledChanged(account->uid(), !members->isAccountEnabled(account->uid()));
    updateView();
}

void ProfileViewController::setToDefault()
{
    const auto members = manager();
    const auto account = selectedAccount();
    if (!members || !account) {
        showAccountError(widgets::localized("Please configure account first"));
        return;
    }
    const auto def = members->defaultAccount();
    if (def && def->uid() == account->uid())
        return;
    // Switched on before it becomes the default, which keeps the rule of setActive() that the
    // default account is an enabled one.
    if (!members->isAccountEnabled(account->uid()))
        members->accountEnabledChanged(account->uid(), true);
    members->setDefaultAccount(account);
    updateView();
}

void ProfileViewController::reloadAccount()
{
    const auto members = manager();
    const auto account = selectedAccount();
    if (!members || !account) {
        showAccountError(widgets::localized("Please configure account first"));
        return;
    }
    // The request goes out on each tap; only the animation below is limited to one at a time.
    members->reloadedAccountWithUID(account->uid());
    // One turn backwards over 4 s tells the user the request went out.
    if (animated() && !refreshButton_->findChild<QVariantAnimation*>(QStringLiteral("rotationAnimation"))) {
        const QImage face = image(QStringLiteral("refresh_icon_grey"));
        auto* spin = new QVariantAnimation(refreshButton_);
        // The name is how a second tap within the 4 s finds the running turn. The animation
        // deletes itself when it stops, so a later tap can start another.
        spin->setObjectName(QStringLiteral("rotationAnimation"));
        spin->setDuration(4000);
        spin->setStartValue(0.0);
        spin->setEndValue(-360.0);
        QAbstractButton* button = refreshButton_;
        connect(spin, &QVariantAnimation::valueChanged, button, [button, face](const QVariant& angle) {
            // A turned picture needs a larger frame: 30 by 30 grows to about 42 by 42 at 45
            // degrees. Cutting the middle out, from 6 on, keeps the icon's size steady.
            const QImage turned = face.transformed(QTransform().rotate(angle.toDouble()), Qt::SmoothTransformation);
            button->setIcon(QIcon(
                QPixmap::fromImage(turned.copy((turned.width() - face.width()) / 2,
                                               (turned.height() - face.height()) / 2, face.width(), face.height()))));
        });
        // Puts the untouched picture back at the end, so no smoothing from the last step remains.
        connect(spin, &QVariantAnimation::finished, button,
                [button, face] { button->setIcon(QIcon(QPixmap::fromImage(face))); });
        spin->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateView();
}

// The first account to arrive while none is selected becomes the selected one; later ones only
// refresh the page.
void ProfileViewController::accountAdded(const std::shared_ptr<accounts::Member>& account)
{
    if (selectedUid() < 0 && account)
        select(account);
    updateView();
}

// Clears the selection only if it was the removed account. When the page itself deletes,
// deleteSelectedAccount() chooses the successor right after.
void ProfileViewController::accountRemoved(int uid)
{
    if (uid != selectedUid())
        return;
    select(nullptr);
    sphv_->setAccount(nullptr);
}

void ProfileViewController::accountStateChanged(const QString& category, const QVariantMap& userData)
{
    if (category != sip::kInfoCenterCategoryAccountStates && category != sip::kInfoCenterCategoryDefaultAccountStates)
        return;
    // The event names the account by "acc_id", which has to be converted to a uid before it can be
    // compared with the selection.
    const QVariant uid
        = core::Transform::transform(userData.value(QStringLiteral("acc_id")), accounts::kSipCorePjindexUid);
    // An invalid value converts to 0, so it is ruled out first and cannot be mistaken for an
    // account with the uid 0.
    if (!uid.isValid() || uid.toInt() != selectedUid())
        return;
    updateView();
}

// A null account or one that is not selected changes nothing on the page.
void ProfileViewController::alwaysOnStateChanged(const std::shared_ptr<accounts::Member>& account)
{
    if (account && account->uid() == selectedUid())
        updateView();
}

} // namespace profile_ui

/*
 * Runs the application's one window: a root view holding the current page and the top bar, with
 * full-screen screens stacked over the window. bootSetup makes and shows the window; bootFinalize
 * then creates the bar, binds its buttons to builder names and selects the first page. New pages
 * arrive through presentView, which swaps them in at once or slides the old one away, while
 * fixPosAndSizes lays out bar and page, also after a window resize. The slide state is shared
 * between these steps, so a running slide is ended before the next page goes in.
 */
#include "shell/DorvoViews.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViewsRootViewController.h"
#include "shell/ShellSettings.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ShellPageImages.h"
#include "widgets/SquareAlertView.h"
#include "widgets/StringTable.h"
#include "widgets/ViewTags.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>

namespace shell {

namespace {

const QString NormalMode = QStringLiteral("normal");

// Tells presentView whether a page needs a background picture behind it. A solid colour counts as
// clear at alpha 0 only, so alpha 1 already counts as filled; a gradient or texture counts as
// filled whatever its colours.
bool hasClearBackground(const QWidget* view)
{
    const QBrush brush = widgets::background(view);
    return brush.style() == Qt::NoBrush || (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0);
}

// Looks one level down only, so a view deeper inside a page that carries the same tag is not
// mistaken for the page's own background.
QWidget* directChildWithTag(const QWidget* view, qint64 tag)
{
    for (QWidget* child : widgets::directSubviews(view))
        if (widgets::tagOf(child) == tag)
            return child;
    return nullptr;
}

const QString WindowFrameKey = QStringLiteral("shellWindowFrame");
// The phone layout's points: smaller windows cut the pages.
const QSize MinimumWindowSize(320, 480);

// The size the user left the window at, and its place when that is still on a screen.
void restoreWindowFrame(QWidget* window)
{
    const QVariantMap frame = platform::UserDefaults::standard().dictionary(WindowFrameKey);
    // An entry that is absent reads as 0: without x or y the place is 0, without width or height
    // the saved frame is rejected below.
    const QRect saved(frame.value(QStringLiteral("x")).toInt(), frame.value(QStringLiteral("y")).toInt(),
                      frame.value(QStringLiteral("width")).toInt(), frame.value(QStringLiteral("height")).toInt());
    if (frame.isEmpty() || saved.width() <= 0 || saved.height() <= 0)
        return;
    // Grows each side on its own: a saved 300 x 600 comes back as 320 x 600.
    window->resize(saved.size().expandedTo(MinimumWindowSize));
    for (const QScreen* screen : QGuiApplication::screens()) {
        // A 40 x 40 square at the saved corner must touch a screen's free area. On a screen 1920
        // wide, x = 1900 still passes and x = 1930 does not. When no screen matches, as after a
        // monitor was unplugged, only the size is restored.
        if (screen->availableGeometry().intersects(QRect(saved.topLeft(), QSize(40, 40)))) {
            window->move(saved.topLeft());
            return;
        }
    }
}

void saveWindowFrame(const QWidget* window)
{
    if (!window)
        return;
    // pos() pairs with move() and size() with resize() in restoreWindowFrame. pos() counts the
    // window's title bar and border, as move() does; the corner from geometry() would shift the
    // window at each start.
    const QRect frame(window->pos(), window->size());
    platform::UserDefaults::standard().setObject(WindowFrameKey,
                                                 QVariantMap{{QStringLiteral("x"), frame.x()},
                                                             {QStringLiteral("y"), frame.y()},
                                                             {QStringLiteral("width"), frame.width()},
                                                             {QStringLiteral("height"), frame.height()}});
}

} // namespace

DorvoViews::DorvoViews() { construct(); }

DorvoViews::DorvoViews(QWidget* window)
{
    construct();
    makeWindowParts(window);
}

void DorvoViews::construct()
{
    widgets::StringTable::install();
    // The source reads topBar_ when it is asked, not now, so the key can be registered before
    // prepareTopBar makes the bar.
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("requestTopBar"), [this] { return core::ref(topBar_); }, widgets::kDorvoViewsTopBar);
    registeredKeys_ << &widgets::kDorvoViewsTopBar;
}

DorvoViews::~DorvoViews()
{
    // The registered sources capture this object, so they go first, before the members they read
    // are torn down.
    for (const core::KeyBase* key : registeredKeys_)
        core::Askable::unregisterKey(*key);
    if (slide_)
        static_cast<QPropertyAnimation*>(slide_.data())->stop();
    // The pending end of a slide is dropped, not run: the leaving page is still a child of the
    // root view and goes with the window.
    slideEnd_ = nullptr;
    // The presenter was built on the bare window pointer and its placement callback reads window_,
    // so it goes before the window.
    fullScreen_.reset();
    if (ownsWindowFrame_)
        saveWindowFrame(window_.get());
    // The bar is held by a shared pointer and is also a child of the root view. Without detaching
    // it, the window would delete it while another holder still had a reference.
    if (topBar_) {
        topBar_->setParent(nullptr);
        topBar_.reset();
    }
    window_.reset();
    // Cached screens that were inside the window died with it and read as null here; what remains
    // are the ones without a parent there, which nothing else in this destructor deletes.
    for (const QPointer<QWidget>& screen : std::as_const(cachedUI_))
        delete screen.data();
}

int DorvoViews::topBarThickness() { return widgets::Environment::isTablet() ? 85 : 45; }

QWidget* DorvoViews::rootView() const { return root_; }

void DorvoViews::bootSetup(const QString&)
{
    // A window already exists when one was handed to the constructor or when this ran before. It
    // is then only shown, and its frame is left alone.
    if (!window_) {
        auto* window = new QWidget;
        window->setWindowTitle(platform::Bundle::displayName());
        window->setMinimumSize(MinimumWindowSize);
        // The starting size for a first run; restoreWindowFrame overrides it when a usable frame
        // was saved.
        window->resize(widgets::Environment::keyWindowBounds().size());
        restoreWindowFrame(window);
        ownsWindowFrame_ = true;
        makeWindowParts(window);
    }
    window_->show();
    window_->activateWindow();
    registerAskable();
}

void DorvoViews::makeWindowParts(QWidget* window)
{
    // window_ owns the window from here on, including one handed to the constructor, and deletes
    // it in the destructor.
    window_.reset(window);
    window_->installEventFilter(this);
    // A keyboard user sees where the next key goes on every screen of the window.
    widgets::showFocusRing();
    // Before the pages and the top bar: what a full-screen screen covers is told to a screen reader
    // as not showing, which holds for the controls made after the stack.
    fullScreen_ = std::make_unique<widgets::OverlayPresenter>(window_.get());
    fullScreen_->setPlacement([this](QWidget* entry) {
        // A screen that never got a frame fills the window; a placed one loses the status bar gap.
        if (!entry->testAttribute(Qt::WA_Resized) && !entry->testAttribute(Qt::WA_Moved)) {
            entry->setGeometry(window_->rect());
            return;
        }
        // The frame is moved to the top and made taller by what it was moved: (0, 20, 320, 460)
        // becomes (0, 0, 320, 480), so its bottom edge stays in place.
        const QRect frame = entry->geometry();
        entry->setGeometry(frame.x(), 0, frame.width(), frame.height() + frame.y());
    });
    root_ = new DorvoViewsRootViewController(window_.get());
    root_->setGeometry(window_->rect());
    root_->show();
    addStartBackground();
}

void DorvoViews::addStartBackground()
{
    // Drawn for this view alone, not kept in the pictures' cache: the first page takes its place,
    // and the picture (600 kB) goes with it.
    const QImage image = widgets::ShellPageImages::drawn(QStringLiteral("background.png"));
    // Has neither the bar's tag nor the wait view's, so currentPageView finds it as the page until
    // the first presentView, which removes it like an old page.
    auto* start = new widgets::ImageView(image, root_);
    start->setObjectName(QStringLiteral("startBackground"));
    start->setGeometry(QRect(QPoint(0, 0), image.size()));
    start->show();
}

// Acts for an empty mode and for "normal"; in another mode no bar is made and no page is selected.
void DorvoViews::bootFinalize(const QString& mode)
{
    if (!mode.isEmpty() && mode != NormalMode)
        return;
    if (!window_)
        bootSetup(mode);
    setupByDefaultStart();
    bringToFrontByTag(TopBarViewTag);
    window_->setFocus();
}

void DorvoViews::setupByDefaultStart()
{
    prepareBackgrounds();
    prepareTopBar();
    // The log-in screen comes up instead of the default page while it is switched on and not yet
    // marked as shown. Both flags are only read here.
    if (ShellSettings::userDefaultBool(QStringLiteral("showLoginScreen"))
        && !ShellSettings::userDefaultBool(QStringLiteral("loginScreenShowed"))) {
        showLogInScreen();
        return;
    }
    const QVariant setting = ShellSettings::value(QStringLiteral("topBar.itemDefault"));
    // A setting that is absent or null means page 4 without a log entry. Text that is not a number
    // reads as 0 and, like 0 or 7, is logged and replaced by 4.
    int page = setting.isValid() && !setting.isNull() ? setting.toInt() : 4;
    if (page < 1 || page > 4) {
        LOGE("topBar.itemDefault %@ names no page button; page 4 is shown", setting);
        page = 4;
    }
    topBar_->selectPage(page, true);
}

void DorvoViews::prepareBackgrounds()
{
    root_->setGeometry(window_->rect());
    // The root shares this tag with the page backgrounds from requestBackgroundView; the functions
    // that work by tag therefore compare with root_ and leave it alone.
    widgets::setTag(root_, RootViewTag);
    background_ = root_;
}

void DorvoViews::prepareTopBar()
{
    appViewsDescriptor_ = new AppViewsDescriptor(this);
    topBar_ = std::make_shared<CustomToolBarViewController>(root_);
    topBar_->setDelegate(this);
    topBar_->setWindow(window_.get());
    topBar_->setAppViewsDescriptor(appViewsDescriptor_);
    widgets::setTag(topBar_.get(), TopBarViewTag);
    topBar_->show();
    // Given the bar itself as the view, fixPosAndSizes sets the bar's frame and stops before the
    // page layout.
    fixPosAndSizes(topBar_.get());

    const QStringList keys = topBar_->defaultItems();
    const QHash<QString, TopBarItem> items = appViewsDescriptor_->topBarItems();
    const auto bindKey = [&](const QString& key, int button) {
        const auto found = items.constFind(key);
        if (found == items.constEnd()) {
            LOGE("topBar.items names %@, which has no page; button %d stays empty", key, button);
            return;
        }
        topBar_->setViewBuilder(found->selector, this, button, found->normalImage, found->selectedImage);
    };
    const int chosen = appViewsDescriptor_->userSelectedViewIndex();
    // An index outside the descriptor's items means the user has chosen no view of their own:
    // button 1 then gets the first default key, and that key's place among the selectors becomes
    // the demanded first item.
    if (chosen < 0 || chosen >= appViewsDescriptor_->count()) {
        bindKey(keys.value(0), 1);
        const QString selector = items.value(keys.value(0)).selector;
        const int position = int(appViewsDescriptor_->topBarSelectors.lastIndexOf(selector));
        if (position >= 0)
            appViewsDescriptor_->setDemandedFirstItem(position);
    } else {
        const AppViewsDescriptorItem item = appViewsDescriptor_->itemAt(chosen);
        topBar_->setViewBuilder(item.topBarSelector, this, 1, item.topBarNormalImageName, item.topBarSelectedImageName);
    }
    // Buttons count from 1 and keys from 0, so button 3 takes the key at index 2. value() gives an
    // empty key past the end of a short list instead of reading outside it.
    for (int button = 2; button <= 4; ++button)
        bindKey(keys.value(button - 1), button);

    // The badge manager must be registered before bootFinalize runs; unlike an unknown button key,
    // its absence is raised as a programming error.
    const auto badges = core::Askable::askFor(core::kBadgesManagerInstance);
    if (!badges)
        core::ProgrammingError::raise("BadgesManager required");
    topBar_->listenToBadges(badges);
}

QWidget* DorvoViews::currentPageView() const
{
    // The remembered page counts only while it still sits in the root view. Once it is deleted or
    // moved to another parent, the search below decides.
    if (currentPage_ && currentPage_->parent() == root_)
        return currentPage_;
    if (!root_)
        return nullptr;
    const QList<QWidget*> subviews = widgets::directSubviews(root_);
    for (auto it = subviews.crbegin(); it != subviews.crend(); ++it) {
        const qint64 tag = widgets::tagOf(*it);
        if (tag != TopBarViewTag && tag != WaitViewTag)
            return *it;
    }
    return nullptr;
}

// Blocks the mouse only; keys still reach the view. A null view is accepted, since the bar may not
// exist yet and a page may be gone when a slide ends.
void DorvoViews::setInteractive(QWidget* view, bool interactive)
{
    if (view)
        view->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

// Takes the view out of the root at once, so currentPageView no longer finds it, but leaves the
// deletion to the event loop, as the call may come from one of the view's own events.
void DorvoViews::removePageView(QWidget* view)
{
    if (!view)
        return;
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void DorvoViews::finishSlide()
{
    if (slide_)
        static_cast<QPropertyAnimation*>(slide_.data())->stop();
    // The callback is taken out before it runs, so a second call, from the animation's finished
    // signal or a new page, finds nothing and the end runs once.
    if (const auto end = std::exchange(slideEnd_, nullptr))
        end();
}

// A direction below 0 slides the old page out to the left, above 0 to the right, and 0 swaps
// without a slide.
void DorvoViews::presentView(QWidget* view, int direction)
{
    if (!view || !root_)
        return;
    finishSlide();
    QPointer<QWidget> old = currentPageView();
    // Showing the current page again must not remove it, so it is not treated as an old page.
    if (old == view)
        old = nullptr;
    // The check for an existing background keeps a page that is shown again from collecting a
    // second one.
    if (hasClearBackground(view) && !directChildWithTag(view, RootViewTag)) {
        QWidget* pageBackground = requestBackgroundView();
        pageBackground->setParent(view);
        pageBackground->setGeometry(view->rect());
        pageBackground->lower();
        pageBackground->show();
        // Lets eventFilter resize the background along with the page.
        view->installEventFilter(this);
    }
    // Reparenting hides a widget and puts it above its siblings, hence the later show() and the
    // raising of the bar. The layout comes between, so the page appears in its final frame.
    view->setParent(root_);
    currentPage_ = view;
    fixPosAndSizes(view);
    view->show();
    if (topBar_)
        topBar_->raise();
    if (direction == 0 || !old) {
        removePageView(old);
        setInteractive(view, true);
        return;
    }
    setInteractive(view, false);
    setInteractive(topBar_.get(), false);
    // The old page moves away on top, uncovering the new one already in its final place; the bar
    // is raised again to stay above both.
    old->raise();
    if (topBar_)
        topBar_->raise();
    // With a page 320 wide the end is x = -320 for a negative direction and x = 320 for a positive
    // one, just out of view.
    const QPoint end(direction < 0 ? -old->width() : old->width(), old->y());
    QPointer<QWidget> shown = view;
    // Both pages are held by guarded pointers, as either may be deleted while the slide runs.
    slideEnd_ = [this, old, shown, end] {
        if (old) {
            old->move(end);
            removePageView(old);
        }
        setInteractive(shown, true);
        setInteractive(topBar_.get(), true);
    };
    // With animations off the same end step runs straight away, so both ways leave the pages and
    // the bar in the same state.
    if (widgets::Environment::animationDuration() == 0) {
        finishSlide();
        return;
    }
    auto* animation = new QPropertyAnimation(old, "pos", this);
    animation->setDuration(PageSlideMilliseconds);
    animation->setEndValue(end);
    connect(animation, &QPropertyAnimation::finished, this, [this] { finishSlide(); });
    slide_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* DorvoViews::currentModalView() const
{
    QWidget* modal = QApplication::activeModalWidget();
    return isModal(modal) ? modal : nullptr;
}

bool DorvoViews::isModal(const QWidget* controller)
{
    // A child widget can carry a modality without being a window, so both are required.
    return controller && controller->isWindow() && controller->isModal();
}

// A delegate named by the controller goes before the controller acting as its own delegate; having
// neither is a programming error.
widgets::PopupWrappingView* DorvoViews::wrapController(QWidget* controller)
{
    auto* wrappable = dynamic_cast<widgets::Wrappable*>(controller);
    widgets::PopupWrappingViewDelegate* delegate = wrappable ? wrappable->wrappDelegate() : nullptr;
    if (!delegate)
        delegate = dynamic_cast<widgets::PopupWrappingViewDelegate*>(controller);
    if (!delegate)
        core::ProgrammingError::raise("wrapped view delegate is wrong type!");
    return widgets::PopupWrappingView::popupWithViewController(controller, delegate);
}

void DorvoViews::pressentFullScreenViewController(QWidget* controller)
{
    if (!controller)
        return;
    if (!fullScreen_) {
        LOGE("No window yet for the full-screen view %@", controller->objectName());
        return;
    }
    // Only a controller that is Wrappable must have a delegate, its own or itself; a plain widget
    // goes to the stack without one.
    if (auto* wrappable = dynamic_cast<widgets::Wrappable*>(controller);
        wrappable && !wrappable->wrappDelegate() && !dynamic_cast<widgets::PopupWrappingViewDelegate*>(controller))
        core::ProgrammingError::raise("wrapped view delegate is wrong type!");
    fullScreen_->pressentFullScreenViewController(controller);
}

void DorvoViews::dismissFullScreen()
{
    LOGV("Dismiss Full Screen");
    if (!fullScreen_ || fullScreen_->depth() == 0)
        return;
    fullScreen_->dismissFullScreen();
    // The check comes first because fixPosAndSizes raises an error when there is no page to lay
    // out.
    if (currentPageView())
        fixPosAndSizes(nullptr);
}

int DorvoViews::fullScreenDepth() const { return fullScreen_ ? fullScreen_->depth() : 0; }

QWidget* DorvoViews::topFullScreen() const { return fullScreen_ ? fullScreen_->top() : nullptr; }

// A null view means the current page. Orientation 1 puts the bar at the top, 4 at the left and 3
// at the right; other values leave both frames as they are.
void DorvoViews::fixPosAndSizes(QWidget* view, int orientation)
{
    QWidget* page = view ? view : currentPageView();
    if (!page)
        core::ProgrammingError::raise("no view found!");
    if (!window_ || !root_)
        return;
    const int statusBar = widgets::Environment::statusBarHeight();
    const int thickness = topBarThickness();
    const QSize windowSize = window_->size();
    QRect bar;
    if (topBar_) {
        bar = topBar_->geometry();
        // For a 320 x 480 phone window and a status bar of 20, the bar becomes (0, 20, 320, 45),
        // and the page below starts at y = 65 with height 415.
        if (orientation == 1)
            bar = QRect(bar.x(), statusBar, windowSize.width(), thickness);
        else if (orientation == 4)
            bar = QRect(statusBar, bar.y(), thickness, windowSize.height());
        else if (orientation == 3)
            bar = QRect(windowSize.width() - statusBar - thickness, bar.y(), thickness, windowSize.height());
        topBar_->setGeometry(bar);
    } else {
        bar = QRect(0, statusBar, 0, 0);
    }
    if (page == topBar_.get())
        return;
    const QSize rootSize = root_->size();
    if (orientation == 1) {
        const int y = bar.y() + bar.height();
        page->setGeometry(0, y, rootSize.width(), rootSize.height() - y);
    } else if (orientation == 4) {
        const int x = bar.x() + bar.width();
        page->setGeometry(x, 0, rootSize.width() - x, rootSize.height());
    } else if (orientation == 3) {
        page->setGeometry(0, 0, bar.x(), rootSize.height());
    }
}

QWidget* DorvoViews::showWaitView(const QString& textKey)
{
    // eventFilter keeps these bounds equal to the window's size, so the view covers the page and
    // the bar; it does not follow a resize while it is up.
    const QRect frame = widgets::Environment::keyWindowBounds();
    auto* wait = new QWidget(root_);
    wait->setGeometry(frame);
    widgets::setTag(wait, WaitViewTag);
    widgets::setBackground(wait, QColor(0, 0, 0, 204));

    auto* spinner = new QProgressBar(wait);
    // An equal minimum and maximum turn the progress bar into a busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(frame.width() / 2 - 20, frame.height() / 2 - 80, 40, 40);

    auto* label = new QLabel(QCoreApplication::translate("Localizable", textKey.toUtf8().constData()), wait);
    label->setGeometry(20, frame.height() / 2 - 50, frame.width() - 40, 100);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    widgets::setTextColor(label, QBrush(Qt::white));

    wait->show();
    // Must be on top: hideWaitView removes it only while it is the last sub-view, and answers
    // false when something has been raised over it.
    wait->raise();
    return wait;
}

bool DorvoViews::hideWaitView()
{
    LOGV("hide w");
    return removeTopmostIfTaged(WaitViewTag);
}

// Needs the bar from prepareTopBar. It rebinds button 1 to the log-in builder, replacing what was
// bound there.
void DorvoViews::showLogInScreen()
{
    topBar_->setViewBuilder(QStringLiteral("requestLogInViewCtrl"), this, 1, QStringLiteral("dialpad_small"),
                            QStringLiteral("dialpad_active_small"));
    topBar_->selectPage(1, true);
}

// The view has no parent, so the caller must place or delete it. Mouse events pass through it to
// the page.
QWidget* DorvoViews::requestBackgroundView() const
{
    auto* view = new widgets::ImageView(widgets::ShellImages::named(QStringLiteral("light_bcg.png")));
    widgets::setTag(view, RootViewTag);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

// Moves direct children of the root only, since raising a nested view would reorder it within its
// own parent.
void DorvoViews::bringToFrontByTag(qint64 tag)
{
    if (QWidget* view = root_ ? widgets::viewWithTag(root_, tag) : nullptr;
        view && view != root_ && view->parent() == root_)
        view->raise();
}

void DorvoViews::sendToBackByTag(qint64 tag)
{
    if (QWidget* view = root_ ? widgets::viewWithTag(root_, tag) : nullptr;
        view && view != root_ && view->parent() == root_)
        view->lower();
}

void DorvoViews::removeByTag(qint64 tag)
{
    QWidget* view = root_ ? widgets::viewWithTag(root_, tag) : nullptr;
    if (!view || view == root_)
        return;
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

bool DorvoViews::removeTopmostIfTaged(qint64 tag)
{
    if (!root_)
        return false;
    const QList<QWidget*> subviews = widgets::directSubviews(root_);
    if (subviews.isEmpty() || widgets::tagOf(subviews.last()) != tag)
        return false;
    removeByTag(tag);
    return true;
}

void DorvoViews::presentMessage(const QString& message, const QString& title, const QString& okButton)
{
    auto* alert = new widgets::SquareAlertView;
    alert->setAlertTitle(title);
    alert->setMessage(message);
    alert->setButtonTitle(okButton);
    alert->setIsVertical(true);
    pressentFullScreenViewController(alert);
}

int DorvoViews::correctTopX(int offset) const
{
    const int value = offset == -1 && topBar_ ? topBar_->width() : offset;
    return value + widgets::Environment::statusBarHeight();
}

// An offset of -1 stands for the bar's own height: with a bar of 45 and a status bar of 20 it
// gives 65, while an offset of 10 gives 30.
int DorvoViews::correctTopY(int offset) const
{
    const int value = offset == -1 && topBar_ ? topBar_->height() : offset;
    return value + widgets::Environment::statusBarHeight();
}

bool DorvoViews::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == window_.get() && ownsWindowFrame_)
        saveWindowFrame(window_.get());
    if (event->type() == QEvent::Resize) {
        if (watched == window_.get() && root_) {
            // The root is resized first, because fixPosAndSizes computes the page from the root's
            // size.
            root_->setGeometry(window_->rect());
            widgets::Environment::setKeyWindowBounds(window_->rect());
            if (currentPageView())
                fixPosAndSizes(nullptr);
            if (topBar_ && topBar_->underlayedMore())
                topBar_->underlayedMore()->followWindow();
        } else if (auto* view = qobject_cast<QWidget*>(watched)) {
            if (QWidget* pageBackground = directChildWithTag(view, RootViewTag))
                pageBackground->setGeometry(view->rect());
        }
    }
    // The events are only observed and passed on, so the window still handles its own close and
    // resize.
    return QObject::eventFilter(watched, event);
}

} // namespace shell

#pragma once
// The navigation shell ("dorvoViews.instance"): the application's one window with its root view,
// the current page under the top bar ("dorvoViews.topBar"), the full-screen stack over the window,
// the wait view, and the screen builders that answer each page's screen, cached by name.
#include "core/Bootable.h"
#include "core/ServiceKey.h"
#include "widgets/ViewPresenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace widgets {
class OverlayPresenter;
class PopupWrappingView;
} // namespace widgets

namespace shell {

class AppViewsDescriptor;
class CustomToolBarViewController;
class DorvoViewsRootViewController;

class DorvoViews : public QObject, public widgets::ViewPresenter, public core::Bootable {
    Q_OBJECT
public:
    static constexpr qint64 RootViewTag = 0xB0A0001;
    static constexpr qint64 DialpadViewTag = 0xB0A0002;
    static constexpr qint64 ConversationsViewTag = 0xB0A0003;
    static constexpr qint64 RecentsViewTag = 0xB0A0004;
    static constexpr qint64 TopBarViewTag = 0xB0A0008;
    static constexpr qint64 WaitViewTag = 0xB0A000B;
    static constexpr int PageSlideMilliseconds = 200;

    static qint64 bootCfgPriority() { return 0; }
    static quint64 bootCfgFlags() { return 0; }

    DorvoViews();
    // Around a given window, which gets a new root view with the start background.
    explicit DorvoViews(QWidget* window);
    ~DorvoViews() override;

    void bootSetup(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    using widgets::ViewPresenter::fixPosAndSizes;
    using widgets::ViewPresenter::presentView;
    void presentView(QWidget* view, int direction) override;
    QWidget* currentModalView() const override;
    void pressentFullScreenViewController(QWidget* controller) override;
    void dismissFullScreen() override;
    void fixPosAndSizes(QWidget* view, int orientation) override;

    CustomToolBarViewController* requestTopBar() const { return topBar_.get(); }
    AppViewsDescriptor* appViewsDescriptor() const { return appViewsDescriptor_; }
    QWidget* window() const { return window_.get(); }
    QWidget* rootView() const;
    // The current page view: the topmost root sub-view that is neither the bar nor the wait view.
    QWidget* currentPageView() const;
    int fullScreenDepth() const;
    QWidget* topFullScreen() const;

    QWidget* showWaitView(const QString& textKey);
    bool hideWaitView();
    void showLogInScreen();
    void setupByDefaultStart();
    QWidget* requestBackgroundView() const;
    void bringToFrontByTag(qint64 tag);
    void sendToBackByTag(qint64 tag);
    void removeByTag(qint64 tag);
    bool removeTopmostIfTaged(qint64 tag);
    void presentMessage(const QString& message, const QString& title, const QString& okButton);
    static bool isModal(const QWidget* controller);
    widgets::PopupWrappingView* wrapController(QWidget* controller);
    int correctTopX(int offset) const;
    int correctTopY(int offset) const;
    // 45 points on a phone, 85 on a tablet.
    static int topBarThickness();

    // The screen builders. Each answers the page's screen, or null when the page has none now.
    Q_INVOKABLE QWidget* requestLogInViewCtrl();
    Q_INVOKABLE QWidget* requestDialpadViewCtrl();
    Q_INVOKABLE QWidget* requestContactsViewCtrl();
    Q_INVOKABLE QWidget* requestSMSConversationViewCtrl();
    Q_INVOKABLE QWidget* requestRecentCallViewCtrl();
    Q_INVOKABLE QWidget* requestProfileViewCtrl();
    Q_INVOKABLE QWidget* requestSettingsViewCtrl();
    Q_INVOKABLE QWidget* requestVoiceMailViewCtrl();
    Q_INVOKABLE QWidget* requestHelpViewCtrl();
    Q_INVOKABLE QWidget* requestURLViewCtrl();
    Q_INVOKABLE QWidget* requestCreditsViewCtrl();
    Q_INVOKABLE QWidget* requestCallbackViewCtrl();
    Q_INVOKABLE QWidget* requestEnterOpcodeViewCtrl();
    Q_INVOKABLE QWidget* requestTellAFriendViewCtrl();
    Q_INVOKABLE QWidget* requestPushCallViewCtrl();
    QWidget* requestLoadingView() const;
    // Registers "dialpadViewController.instance" and "messageCenter.visualization.hub".
    void registerAskable();

    // Runs the builder named by `selector` on `target`: null when it has none or answers none.
    static QWidget* runBuilder(QObject* target, const QString& selector);
    static bool hasBuilder(const QString& selector);
    QWidget* cachedScreen(const QString& cacheName) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void construct();
    void makeWindowParts(QWidget* window);
    void finishSlide();
    void addStartBackground();
    void prepareBackgrounds();
    void prepareTopBar();
    void removePageView(QWidget* view);
    void setInteractive(QWidget* view, bool interactive);
    QWidget* cached(const QString& cacheName, const std::function<QWidget*()>& build);
    void accountSteps();

    std::unique_ptr<QWidget> window_;
    QPointer<DorvoViewsRootViewController> root_;
    std::shared_ptr<CustomToolBarViewController> topBar_;
    QPointer<QWidget> background_;
    std::unique_ptr<widgets::OverlayPresenter> fullScreen_;
    AppViewsDescriptor* appViewsDescriptor_ = nullptr;
    QHash<QString, QPointer<QWidget>> cachedUI_;
    QPointer<QWidget> currentPage_;
    std::function<void()> slideEnd_;
    QPointer<QObject> slide_;
    QList<const core::KeyBase*> registeredKeys_;
    // Only the shell's own window is remembered; a window handed in belongs to its maker.
    bool ownsWindowFrame_ = false;
};

} // namespace shell

#pragma once
// The bar at the top of the window ("dorvoViews.topBar"). Mode 0 shows four page buttons with
// their badges and the "more" button; modes 1 and 2 are a sub-screen's title bar with Back (2 with
// a state image and status text), mode 3 a title alone. Page buttons run their builders on the
// shell and have it slide the page in; swipes on a page change pages.
#include "shell/NavigationController.h"
#include "shell/NavigationControllerDelegate.h"
#include "shell/UnderlayedMoreViewController.h"
#include "widgets/ElidedLabel.h"
#include "widgets/TopBarControl.h"

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace core {
class BadgesManager;
class BadgesManagerListener;
} // namespace core

namespace widgets {
class BadgeView;
class ImageView;
class SwingDelegate;
class ViewPresenter;
} // namespace widgets

namespace shell {

class AppViewsDescriptor;

class CustomToolBarViewController : public QWidget, public NavigationControllerDelegate, public widgets::TopBarControl {
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage)
    Q_PROPERTY(int mode READ mode WRITE setMode)
public:
    explicit CustomToolBarViewController(QWidget* parent = nullptr);
    ~CustomToolBarViewController() override;

    void selectPage(int page);
    void selectPage(int page, bool forceReload) override;
    // A page key from outside (a push, a notification); an unknown key is logged and ignored.
    // True when the page is shown.
    bool selectPageByName(const QString& key);
    void setViewBuilder(const QString& selector, QObject* target, int buttonNr, const QString& imageNormal,
                        const QString& imagePressed);
    bool setPageItem(int buttonNr, const QString& itemName) override;
    void setPageBuilder(int buttonNr, const QString& selector, const QString& imageNormal,
                        const QString& imagePressed) override;
    // A null target or empty selector hides the button.
    void setRightButtonTarget(QObject* target, const QString& selector, const QString& imageNormal,
                              const QString& imagePressed);
    void setSecondRightButtonTarget(QObject* target, const QString& selector, const QString& imageNormal,
                                    const QString& imagePressed);
    int mode() const override { return mode_; }
    void setMode(int mode) override;
    void setAuxLabelText(const QString& text) override;
    QAbstractButton* rightActionButton() const override;
    QAbstractButton* secondRightActionButton() const override;
    void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                              const QImage& image) override;
    void setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                    const QImage& image) override;
    bool popScreen(QWidget* screen) override;
    void setAuxStatusLabelText(const QString& text);
    // "topBar.items" when it names exactly four keys, else dialpad, recent, messages, contacts.
    QStringList defaultItems() const;
    void dehighlightAllButtons();

    void onButtonPressed(QAbstractButton* sender);
    void onLeftButtonPressed();
    void onRightButtonPressed();
    void onSecondRightButtonPressed();
    void leftSwipe();
    void rightSwipe();

    void badgeUpdated(const QString& key, qint64 newValue, core::BadgesManager* manager);
    // Listens to the badge service, taking every stored value at once.
    void listenToBadges(const std::shared_ptr<core::BadgesManager>& manager);
    void didShowViewController(NavigationController* navigation, QWidget* controller, bool animated) override;

    QPushButton* leftButton() const { return leftButton_; }
    QPushButton* rightButton() const { return rightButton_; }
    QPushButton* secondRightButton() const { return secondRightButton_; }
    // Page button 1 to 4.
    QPushButton* button(int number) const;
    QWidget* buttonsContainer() const { return buttonsContainer_; }
    QWidget* auxContainer() const { return auxContainer_; }
    widgets::ElidedLabel* auxLabel() const { return auxLabel_; }
    widgets::ImageView* auxStateImageView() const { return auxStateImageView_; }
    QLabel* auxStatusTextLabel() const { return auxStatusTextLabel_; }
    widgets::BadgeView* badge(int number) const;
    QString badgeKey(int number) const;
    // True when page button `number` shows its badge.
    bool badgeShown(int number) const;
    int currentPage() const { return currentPage_; }
    NavigationController* navCtrl() const { return navCtrl_; }
    widgets::SwingDelegate* swingDelegate() const override { return swingDelegate_; }
    void setSwingDelegate(widgets::SwingDelegate* delegate) override { swingDelegate_ = delegate; }
    UnderlayedMoreViewController* underlayedMore() const { return underlayedMore_; }
    widgets::ViewPresenter* delegate() const { return delegate_; }
    void setDelegate(widgets::ViewPresenter* delegate) { delegate_ = delegate; }
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }
    AppViewsDescriptor* appViewsDescriptor() const { return appViewsDescriptor_; }
    void setAppViewsDescriptor(AppViewsDescriptor* descriptor) { appViewsDescriptor_ = descriptor; }
    // The builder bound to page button `number`.
    QString builderOf(int number) const;
    QRect rightButtonBaseFrame() const { return rightButtonBaseFrame_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A selector is called by name (a settings file names it); an action is called as it is.
    struct Invocation {
        QPointer<QObject> target;
        QString selector;
        std::function<void()> action;
    };
    class BadgeListener;

    void layoutBar();
    void layoutAuxArea();
    void setBadgeValue(int index, qint64 value);
    void attachPageScreen(int index);
    void highlightLater(int number);
    NavigationController* navigationFor(QWidget* screen);
    static bool run(const Invocation& call, QObject* sender);
    static void showAction(QPushButton* button, Invocation& call, QObject* context, const QString& name,
                           std::function<void()> action, const QImage& image);
    static qint64 shownBadgeValue(const QString& key, core::BadgesManager* manager);

    std::array<QPushButton*, 4> buttons_{};
    std::array<widgets::BadgeView*, 4> badges_{};
    std::array<bool, 4> badgeAttached_{};
    std::array<QString, 4> badgeKeys_;
    std::array<Invocation, 15> invocations_;
    QPushButton* leftButton_ = nullptr;
    QPushButton* rightButton_ = nullptr;
    QPushButton* secondRightButton_ = nullptr;
    QWidget* buttonsContainer_ = nullptr;
    QWidget* auxContainer_ = nullptr;
    widgets::ElidedLabel* auxLabel_ = nullptr;
    widgets::ImageView* auxStateImageView_ = nullptr;
    QLabel* auxStatusTextLabel_ = nullptr;
    int currentPage_ = -1;
    int mode_ = 0;
    widgets::SwingDelegate* swingDelegate_ = nullptr;
    QRect rightButtonBaseFrame_;
    widgets::ViewPresenter* delegate_ = nullptr;
    QPointer<QWidget> window_;
    AppViewsDescriptor* appViewsDescriptor_ = nullptr;
    QPointer<UnderlayedMoreViewController> underlayedMore_;
    QPointer<NavigationController> navCtrl_;
    std::weak_ptr<core::BadgesManager> badgesManager_;
    std::shared_ptr<BadgeListener> badgeListener_;
};

} // namespace shell

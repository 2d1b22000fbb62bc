#pragma once
// The slide-out "more" menu. It lies under everything in the window: opening slides every window
// sub-view right by the menu's width, closing slides them back. It lists the descriptor's entries
// with their badges, shows the registration state, flashes the last registration error, and binds
// page button 1 to the chosen entry.
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace widgets {
class GradientView;
class ImageView;
class SipStatusLabel;
class UnderLineWithEnds;
} // namespace widgets

namespace shell {

class AppViewsDescriptor;
class CustomToolBarViewController;
class UnderlayedMoreCell;

class UnderlayedMoreViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int SlideMilliseconds = 300;
    static constexpr int BannerFlipMilliseconds = 1000;
    static constexpr int BannerDelayMilliseconds = 4000;
    static constexpr int BannerFadeMilliseconds = 2000;

    explicit UnderlayedMoreViewController(AppViewsDescriptor* descriptor, QWidget* parent = nullptr);
    ~UnderlayedMoreViewController() override;

    // The top bar that opened the menu: its pages are what the rows choose.
    void setTopBar(CustomToolBarViewController* bar) { topBar_ = bar; }
    void popupView();
    // The menu leaves the window, and is deleted, when the slide ends.
    void hideView();
    void setTopBarPage(int position);
    void setTopBarPageByKey(const QString& key);
    void setHeaderVisible(bool visible);
    // After the window changed size: the menu takes the new height and, while open, the views it
    // moved aside stay aside.
    void followWindow();
    void presentDescription();
    QPushButton* getProfileCell();
    void profileButtonPressed();
    void profileButtonTouchedDown();
    void profileButtonTouchedDownEnter();
    void profilebuttonTouchedDownExit();
    void leftSwipe();

    int numberOfRows() const;
    int rowHeight() const;
    void selectRow(int row);
    UnderlayedMoreCell* cellAt(int row) const;

    double moveDist() const { return moveDist_; }
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }
    QListWidget* mainTableView() const { return mainTableView_; }
    QRect defaultTableFrame() const { return defaultTableFrame_; }
    int tableHeaderHeight() const;
    bool headerVisible() const { return headerVisible_; }
    widgets::GradientView* gradientView() const { return gradientView_; }
    widgets::ImageView* headerBkg() const { return headerBkg_; }
    widgets::SipStatusLabel* sipLabel() const { return sipLabel_; }
    widgets::UnderLineWithEnds* underline() const { return underline_; }
    QPushButton* profileButton() const { return profileButton_; }
    UnderlayedMoreCell* profileCell() const { return profileCell_; }
    // The registration error banner, null until first shown.
    widgets::ImageView* customDescriptionView() const { return customDescriptionView_; }
    QLabel* descriptionLabel() const { return desctription_; }
    bool bannerShown() const { return bannerShown_; }
    bool isOpen() const { return open_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void layoutParts();
    // What the profile bar at the bottom covers of the list (none on a tablet, where it is on top).
    int bottomBarHeight() const;
    void fillRows();
    void viewWillAppear();
    void finishSlide();
    void closeThroughTopBar();
    CustomToolBarViewController* topBar() const;
    void setNavigationInteractive(bool interactive);

    AppViewsDescriptor* appViewDescr_ = nullptr;
    double moveDist_ = 275;
    QPointer<QWidget> window_;
    QPointer<CustomToolBarViewController> topBar_;
    QListWidget* mainTableView_ = nullptr;
    QRect defaultTableFrame_;
    widgets::GradientView* gradientView_ = nullptr;
    widgets::ImageView* headerBkg_ = nullptr;
    widgets::SipStatusLabel* sipLabel_ = nullptr;
    widgets::UnderLineWithEnds* underline_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    UnderlayedMoreCell* profileCell_ = nullptr;
    widgets::ImageView* customDescriptionView_ = nullptr;
    QLabel* desctription_ = nullptr;
    bool headerVisible_ = true;
    QPointer<QWidget> profileHeader_;
    bool bannerShown_ = false;
    bool open_ = false;
    bool appeared_ = false;
    // Where each moved view stood before the menu opened.
    QHash<QWidget*, QPoint> restingPlaces_;
    QList<QPointer<QWidget>> moved_;
    // The controls hidden while they are slid out of the window.
    QList<QPointer<QWidget>> offWindow_;
    QPointer<QObject> slide_;
};

} // namespace shell

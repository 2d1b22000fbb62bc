#pragma once
// A popup menu: labelled items shown in a popover whose arrow points at a rectangle of a host
// view; a chosen item runs its action, or tells the default delegate its label.
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>

class QWidget;

namespace widgets {

class PopupContentViewController;

class UIMenuPopupDelegate {
public:
    virtual ~UIMenuPopupDelegate() = default;
    virtual void onPopupMenuItemWithCaption(const QString& caption) = 0;
};

class UIMenuPopup : public QObject {
    Q_OBJECT
public:
    // The platform's arrow directions.
    enum ArrowDirection : quint64 { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8 };

    UIMenuPopup();
    UIMenuPopup(QWidget* view, const QRect& rect, bool big = false);
    ~UIMenuPopup() override;

    void setRect(const QRect& rect, QWidget* view);
    void addItem(const QString& label, const char* event, QObject* object, const QImage& image = {});
    int removeItemsWithLabel(const QString& label);
    void clearItems();
    int itemsCount() const;

    void show();
    void hide();
    void showHide();
    void onHide();

    PopupContentViewController* controller() const { return controller_.get(); }
    bool isHidden() const { return hidden_; }
    bool isBig() const { return big_; }
    // The popover on screen, or null.
    QWidget* popoverController() const { return popover_; }
    quint64 possibleArrowDirections() const { return possibleArrowDirections_; }
    void setPossibleArrowDirections(quint64 directions) { possibleArrowDirections_ = directions; }
    std::shared_ptr<UIMenuPopupDelegate> defaultDelegate() const { return defaultDelegate_; }
    void setDefaultDelegate(std::shared_ptr<UIMenuPopupDelegate> delegate) { defaultDelegate_ = std::move(delegate); }
    int maxW() const { return maxW_; }
    int withImages() const { return withImages_; }
    QFont tempFont() const { return tempFont_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Popover;

    std::unique_ptr<PopupContentViewController> controller_;
    bool hidden_ = true;
    bool big_ = false;
    QPointer<QWidget> popover_;
    QRect nrect_;
    QPointer<QWidget> view_;
    QFont tempFont_;
    int maxW_ = 0;
    int withImages_ = 0;
    quint64 possibleArrowDirections_ = ArrowUp;
    std::shared_ptr<UIMenuPopupDelegate> defaultDelegate_;
};

} // namespace widgets

#pragma once
// Secondary content shown as a modal popup over a dimmed backdrop, with a close button near its
// top-left corner. The popup is the overlay widget itself; its owner presents and removes it.
#include "widgets/ControlGuides.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

#include <QAbstractButton>

namespace widgets {

class PopupWrappingViewDelegate;

class PopupWrappingView : public QWidget {
    Q_OBJECT
public:
    // A nil delegate is a programming error ("Delegate can't be nil").
    static PopupWrappingView* popupWithView(QWidget* view, PopupWrappingViewDelegate* delegate,
                                            const std::optional<ControlGuides>& guide = std::nullopt);
    // The controller's widget fills the key window inside the popup.
    static PopupWrappingView* popupWithViewController(QWidget* controller, PopupWrappingViewDelegate* delegate,
                                                      const std::optional<ControlGuides>& guide = std::nullopt);
    static void launchSetupForPopup(PopupWrappingView* popup, bool animated);

    explicit PopupWrappingView(const std::optional<ControlGuides>& guide = std::nullopt, QWidget* parent = nullptr);
    // A wrapped view still inside is handed back, or deleted when it has Qt::WA_DeleteOnClose.
    ~PopupWrappingView() override;

    void setup();
    void animateOpeningPopup();
    void setupForGuide(const ControlGuides& guide);
    // Tells the delegate at once, without animation.
    void onClose(QObject* sender = nullptr);
    void onCloseAnimated();
    void rotate();
    void makeCloseButtonHidden(bool hidden);

    // Takes the wrapped view out of the popup with its old frame, so its owner can use it again.
    void releaseWrappedView();

    bool statusBarHack() const { return statusBarHack_; }
    QAbstractButton* closeBtn() const { return closeBtn_; }
    void setCloseBtn(QAbstractButton* button);
    QRect oldWrappedViewFrame() const { return oldWrappedViewFrame_; }
    QWidget* wrappedView() const { return wrappedView_; }
    QWidget* content() const { return content_; }
    QWidget* wrappedViewController() const { return wrappedViewController_; }
    PopupWrappingViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PopupWrappingViewDelegate* delegate) { delegate_ = delegate; }
    const ControlGuides& guide() const { return guide_; }
    QRect contentFrame() const { return contentFrame_; }
    quint64 tag() const { return tag_; }
    void setTag(quint64 tag) { tag_ = tag; }
    QColor fadeColor() const;
    void setFadeColor(const QColor& color);
    // True once the delegate has heard of the close.
    bool isClosed() const { return closed_; }

protected:
    // Esc closes the popup, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishClose();
    void tellDelegateOnce();

    bool statusBarHack_ = false;
    QPointer<QAbstractButton> closeBtn_;
    QRect oldWrappedViewFrame_;
    QPointer<QWidget> wrappedView_;
    QWidget* content_ = nullptr;
    QPointer<QWidget> wrappedViewController_;
    PopupWrappingViewDelegate* delegate_ = nullptr;
    ControlGuides guide_;
    QRect contentFrame_;
    quint64 tag_ = 0;
    bool closing_ = false;
    bool closed_ = false;
};

} // namespace widgets

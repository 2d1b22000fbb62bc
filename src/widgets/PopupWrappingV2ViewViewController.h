#pragma once
// A popup around a controller framed by a layout guide, with the close button on the framed
// view's top-left corner. It deletes itself once closed.
#include "widgets/ControlGuides.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace widgets {

class PopupWrappingViewDelegate;

class PopupWrappingV2ViewViewController : public QWidget {
    Q_OBJECT
public:
    // The delegate may be null.
    static PopupWrappingV2ViewViewController*
    popupWithViewController(QWidget* controller, PopupWrappingViewDelegate* delegate,
                            const std::optional<ControlGuides>& guide = std::nullopt);
    explicit PopupWrappingV2ViewViewController(const std::optional<ControlGuides>& guide = std::nullopt,
                                               QWidget* parent = nullptr);

    void viewWillAppear();
    void onCloseAnimated();

    QWidget* navCtrl() const { return navCtrl_; }
    QAbstractButton* closeBtn() const { return closeBtn_; }
    const ControlGuides& guide() const { return guide_; }
    void setGuide(const ControlGuides& guide) { guide_ = guide; }
    QWidget* wrappedViewController() const { return wrappedViewController_; }
    PopupWrappingViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PopupWrappingViewDelegate* delegate) { delegate_ = delegate; }

protected:
    void showEvent(QShowEvent* event) override;
    // Esc closes the popup, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishClose();

    QPointer<QWidget> navCtrl_;
    QPointer<QAbstractButton> closeBtn_;
    ControlGuides guide_;
    QPointer<QWidget> wrappedViewController_;
    PopupWrappingViewDelegate* delegate_ = nullptr;
    bool closing_ = false;
};

} // namespace widgets

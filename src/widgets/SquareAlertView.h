#pragma once
// The application's own alert: a title, a message and full-width button stripes, shown as a
// popup through the navigation shell ("dorvoViews.instance").
#include "widgets/PopupProtocols.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace widgets {

class SquareAlertView;
class UnderlayedStripe;

class SquareAlertViewDelegate {
public:
    virtual ~SquareAlertViewDelegate() = default;
    // 0 the main button, i + 1 the other button of index i.
    virtual void squareAlertView(SquareAlertView* alert, qint64 tappedButtonAtIndex) = 0;
    virtual void squareAlertViewDissmised(SquareAlertView*) {}
};

class SquareAlertView : public QWidget, public Wrappable, public PopupWrappingViewDelegate {
    Q_OBJECT
public:
    static constexpr int ConfirmButtonTag = 300;
    enum Alignment : qint64 { AlignLeft = 1, AlignRight = 2, AlignTop = 4, AlignBottom = 8, AlignCenter = 16 };

    // Dismissed alerts delete themselves; an owner that shows one again clears Qt::WA_DeleteOnClose.
    explicit SquareAlertView(QWidget* parent = nullptr);
    ~SquareAlertView() override;

    // Presents the alert full screen; without a navigation shell it logs and shows nothing.
    void show();

    void viewDidLoad();
    void viewWillAppear();
    void createSubviews();
    void drawStripes();
    void setupPosition();
    double getLabelsHeight() const;
    void viewTapped(QWidget* stripe);
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    bool isVertical() const { return isVertical_; }
    void setIsVertical(bool vertical) { isVertical_ = vertical; }
    // A null title is a missing one (it takes space); "" takes none.
    QString alertTitle() const { return alertTitle_; }
    void setAlertTitle(const QString& title) { alertTitle_ = title; }
    QString message() const { return message_; }
    void setMessage(const QString& message) { message_ = message; }
    QString buttonTitle() const { return buttonTitle_; }
    void setButtonTitle(const QString& title) { buttonTitle_ = title; }
    QStringList otherButtonTitles() const { return otherButtonTitles_; }
    void setOtherButtonTitles(const QStringList& titles) { otherButtonTitles_ = titles; }
    qint64 SAVAlignment() const { return alignment_; }
    void setSAVAlignment(qint64 alignment) { alignment_ = alignment; }
    QColor contentBackgroundColor() const { return contentBackgroundColor_; }
    void setContentBackgroundColor(const QColor& color) { contentBackgroundColor_ = color; }
    QString buttonImage() const { return buttonImage_; }
    void setButtonImage(const QString& name) { buttonImage_ = name; }
    QStringList otherButtonImages() const { return otherButtonImages_; }
    void setOtherButtonImages(const QStringList& names) { otherButtonImages_ = names; }
    SquareAlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SquareAlertViewDelegate* delegate) { delegate_ = delegate; }
    double buttonFontSize() const { return buttonFontSize_; }
    void setButtonFontSize(double size) { buttonFontSize_ = size; }
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }

    QWidget* contentView() const { return contentView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    UnderlayedStripe* confirmButton() const { return confirmButton_; }
    qint64 numberOfOtherButtons() const { return numberOfOtherButtons_; }
    // The stripe tagged 300 + index inside the content view, or null.
    UnderlayedStripe* stripeAt(qint64 index) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc dismisses the alert, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Sizes;
    static Sizes sizes();
    QLabel* addButtonLabel(UnderlayedStripe* stripe, const QString& title);
    void addGestureRecognizerToView(QWidget* view);

    QWidget* contentView_ = nullptr;
    qint64 numberOfOtherButtons_ = 0;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    UnderlayedStripe* confirmButton_ = nullptr;
    bool isVertical_ = true;
    QString alertTitle_;
    QString message_;
    QString buttonTitle_;
    QStringList otherButtonTitles_;
    qint64 alignment_ = 0;
    QColor contentBackgroundColor_;
    QString buttonImage_;
    QStringList otherButtonImages_;
    SquareAlertViewDelegate* delegate_ = nullptr;
    double buttonFontSize_ = 0;
    qint64 tag_ = 0;
};

} // namespace widgets

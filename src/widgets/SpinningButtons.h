#pragma once
// A circular menu: pressing the centre button sends the menu's buttons out one after another
// along quarter arcs onto a circle between two angles; any touch while they are out sends them
// on round and away, and the menu leaves the view hierarchy. The owner owns the menu.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <memory>

namespace widgets {

class SpinningButtons;

class SpinningButtonsDelegate {
public:
    virtual ~SpinningButtonsDelegate() = default;
    virtual void onSpinInDone(SpinningButtons*) {}
    virtual void onSpinOutDone(SpinningButtons*) {}
};

class SpinningButtons : public QWidget {
    Q_OBJECT
public:
    SpinningButtons(const QImage& image, double x, double y, double radius);
    // A 32 x 32 menu whose background image goes to the spin-out button only.
    SpinningButtons(const QImage& image, const QImage& backgroundImage, double x, double y, double radius);
    ~SpinningButtons() override;

    void rebuildCenterButton();
    QPushButton* centerButton() const { return centerButton_; }
    QPushButton* spinOutButton() const { return spinOutButton_; }
    const QList<QPushButton*>& buttons() const { return buttons_; }

    void setCount(int count);
    // Invokes target's method (by name, no arguments) on a click; earlier actions go away.
    void setButton(int index, QObject* target, const char* method, const QImage& normalImg,
                   const QImage& selectedImage = {}, const QImage& backgroundImage = {});
    // What assistive technology reads for a button that shows only an image.
    void setButtonName(int index, const QString& name);

    // The view the open menu joins (for a scroll area, its viewport); named so because QWidget
    // already has a parent.
    QWidget* parentView() const { return parentView_; }
    void setParentView(QWidget* view) { parentView_ = view; }
    double radius() const { return radius_; }
    void setRadius(double radius) { radius_ = radius; }
    double startAngle() const { return startAngle_; }
    void setStartAngle(double degrees) { startAngle_ = degrees; }
    double endAngle() const { return endAngle_; }
    void setEndAngle(double degrees) { endAngle_ = degrees; }
    double fixedStartAngle() const { return fixedStartAngle_; }
    double fixedEndAngle() const { return fixedEndAngle_; }
    QVariant tagObject() const { return tagObject_; }
    void setTagObject(const QVariant& object) { tagObject_ = object; }
    std::shared_ptr<SpinningButtonsDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<SpinningButtonsDelegate> delegate) { delegate_ = std::move(delegate); }
    qint64 elementCounter() const { return elementCounter_; }
    bool isHandled() const { return handled_; }

    void spinIn();
    void spinOut();
    void onCenterButtonPress();
    bool checkInnerButton(const QWidget* view) const;
    void performAngleFix();
    // Angles in radians.
    void calcSpinInStartAngle(double* start, double* end, bool* clockwise, int elementIndex) const;
    void calcSpinOutStartAngle(double* start, double* end, bool* clockwise, int elementIndex) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Spin { In, Out };
    void assignAnimation(QPushButton* button, int elementIndex, Spin spin);
    void animationDidStop(QPushButton* button, Spin spin);
    QWidget* container() const;
    QPointF centerInMenu() const;
    double stepDegrees() const;
    bool isClockwise() const { return endAngle_ > fixedStartAngle_; }
    void leaveHierarchy();

    QList<QPushButton*> buttons_;
    QPointer<QPushButton> centerButton_;
    QPointer<QPushButton> spinOutButton_;
    QPointer<QWidget> parentView_;
    double radius_ = 0;
    double startAngle_ = 0, endAngle_ = 0;
    double fixedStartAngle_ = 0, fixedEndAngle_ = 0;
    qint64 elementCounter_ = 0;
    bool handled_ = false;
    QVariant tagObject_;
    QImage centerBtnImg_, centerBtnBkgImg_;
    double centerX_ = 0, centerY_ = 0;
    std::shared_ptr<SpinningButtonsDelegate> delegate_;
};

} // namespace widgets

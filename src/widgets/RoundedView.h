#pragma once
// A view whose background colour shows as a rectangle with selectively rounded corners, drawn
// once into an image and reused while the size stays the same.
#include <QColor>
#include <QImage>
#include <QWidget>

namespace widgets {

class RoundedView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    enum Corner : quint64 { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8 };

    explicit RoundedView(QWidget* parent = nullptr);
    explicit RoundedView(const QRect& frame, QWidget* parent = nullptr);

    quint64 corners() const { return corners_; }
    // Takes effect at the next drawing.
    void setCorners(quint64 corners) { corners_ = corners; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);

    void layoutSubviews();
    void calculateTempImage();
    QImage tempImage() const { return tempImage_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage tempImage_;
    QColor prevColor_;
    QColor platformColor_;
    quint64 corners_ = TopRight | BottomRight;
    double cornerRadius_ = 0;
};

class RoundedViewButton;

class RoundedViewButtonDelegate {
public:
    virtual ~RoundedViewButtonDelegate() = default;
    virtual void roundedViewButtonWasPressed(RoundedViewButton*) {}
};

// A rounded view that changes colour while touched and reports a press.
class RoundedViewButton : public RoundedView {
    Q_OBJECT
public:
    using RoundedView::RoundedView;

    QColor selectedBackgroundColor() const { return selected_; }
    void setSelectedBackgroundColor(const QColor& color) { selected_ = color; }
    QColor unselectedBackgroundColor() const { return unselected_; }
    void setUnselectedBackgroundColor(const QColor& color) { unselected_ = color; }
    RoundedViewButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(RoundedViewButtonDelegate* delegate) { delegate_ = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restore();

    QColor selected_;
    QColor unselected_;
    RoundedViewButtonDelegate* delegate_ = nullptr;
};

} // namespace widgets

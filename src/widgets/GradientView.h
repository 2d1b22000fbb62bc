#pragma once
// A panel that fades from clear to half-transparent black over its first 10 points.
#include <QColor>
#include <QWidget>

namespace widgets {

class GradientView : public QWidget {
    Q_OBJECT
public:
    explicit GradientView(QWidget* parent = nullptr);

    // 1 horizontal, any other value vertical.
    int gradientDirection() const { return gradientDirection_; }
    void setGradientDirection(int direction);
    bool swapColors() const { return swapColors_; }
    void setSwapColors(bool swap);
    // The start and end colours, in drawing order.
    QColor startColor() const { return start_; }
    QColor endColor() const { return end_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setGradientColors();

    bool swapColors_ = false;
    int gradientDirection_ = 1;
    QColor start_;
    QColor end_;
};

} // namespace widgets

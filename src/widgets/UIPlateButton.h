#pragma once
// The tile button of the tile menus: a square image over a two-line caption.
#include <QImage>
#include <QPushButton>
#include <QRectF>

namespace widgets {

class UIPlateButton : public QPushButton {
    Q_OBJECT
public:
    explicit UIPlateButton(QWidget* parent = nullptr);
    explicit UIPlateButton(const QRect& frame, QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);

    // For a frame W x H: the caption (0.05 W, H - 40, 0.9 W, 30) and a centred square image of
    // side min(0.9 W, 0.9 (H - 30)) at the top.
    QRectF titleLabelFrame() const;
    QRectF imageViewFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setup();

    QImage image_;
};

} // namespace widgets

#pragma once
// A vertical multi-stop gradient filling its bounds: the background layers of the appearance
// object's gradient style.
#include <QColor>
#include <QList>
#include <QWidget>

namespace widgets {

class GradientLayer : public QWidget {
    Q_OBJECT
public:
    explicit GradientLayer(QWidget* parent = nullptr);

    QList<QColor> colors() const { return colors_; }
    QList<float> locations() const { return locations_; }
    void setColors(const QList<QColor>& colors, const QList<float>& locations);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> colors_;
    QList<float> locations_;
};

} // namespace widgets

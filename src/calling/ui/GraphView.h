#pragma once
// A line graph of a few series over a dashed grid: values 0..1 over the graph's height, one grid
// step per value, the newest value at the right once the width is full. Each series has a legend
// toggle that hides and shows it.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class QPainter;
class QPushButton;

namespace calling_ui {

class GraphPath {
public:
    GraphPath() { initDefault(); }
    void initDefault();

    QList<double> data;
    QColor graphLineColor;
    QColor graphCirclesColor;
    QColor graphFillColor;
    bool hidden = false;
    QString title;
};

class GraphView : public QWidget {
    Q_OBJECT
public:
    explicit GraphView(QWidget* parent = nullptr);
    explicit GraphView(const QRect& frame, QWidget* parent = nullptr);

    // The layout values from the view's size (phone or tablet).
    void defaultValues();

    // Appends the series with a legend button tinted in the colour; answers its index.
    int addGraphPath(const std::shared_ptr<GraphPath>& path, const QColor& colour);
    // Beyond numberOfPoints + 1 values the oldest one drops out. An unknown index is ignored.
    void addValue(double value, int pathNo);
    void graphButtonTaped(QPushButton* button);

    const QList<std::shared_ptr<GraphPath>>& graphPaths() const { return paths; }
    int numberOfPoints() const;
    QPushButton* legendButton(int index) const { return legend.value(index); }

    float kGraphHeight = 0;
    float kDefaultGraphWidth = 0;
    float kOffsetX = 40;
    float kStepX = 20;
    float kOffsetY = 0;
    float kStepY = 20;
    float kGraphBottom = 0;
    float kGraphTop = 0;
    float kCircleRadius = 3;
    float kShortLineLenght = 8;
    QColor axisColor = Qt::white;
    QColor dashedLineColor = Qt::white;
    QColor textColor = Qt::lightGray;
    QString axisXtitle;
    QString axisYtitle;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLineGraphWithContext(QPainter& context, const GraphPath& graph) const;
    void describeValues();

    QList<std::shared_ptr<GraphPath>> paths;
    QList<QPushButton*> legend;
};

} // namespace calling_ui

/*
 * Draws several series of numbers as filled line graphs over a grid, with a checkable legend
 * button for each. The layout fields come from the widget's size, and the capacity of a series,
 * the legend's place and the painting all read them. addGraphPath registers a series and answers
 * the index by which addValue and the legend button find it again. Painting keeps no copy: it
 * reads the shared GraphPath objects afresh each time. addValue asks for no repaint, so its caller
 * calls update() once its values are in.
 */
#include "calling/ui/GraphView.h"

#include "calling/ui/CallImages.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace calling_ui {

void GraphPath::initDefault()
{
    // A new series already holds one zero, so it has a point at the origin before the first
    // addValue, and that zero counts towards its capacity.
    data = {0.0};
    graphLineColor = QColor(244, 18, 84);
    graphCirclesColor = graphLineColor;
    graphFillColor = QColor(244, 18, 84, 128);
    hidden = false;
}

GraphView::GraphView(QWidget* parent)
    : QWidget(parent)
{
    defaultValues();
}

GraphView::GraphView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    // The size has to be set first, because defaultValues derives the layout from width() and
    // height().
    setGeometry(frame);
    defaultValues();
}

// Runs from the constructors and not on a resize; after one, the caller has to run it again. That
// also resets the three colours, while legend buttons already placed stay where they are. On a
// phone, a view of 300 x 170 gets its plot's right edge at 235 and its baseline at 138.
void GraphView::defaultValues()
{
    const bool tablet = widgets::Environment::isTablet();
    kGraphHeight = float(height() - 30);
    kDefaultGraphWidth = float(width() - (tablet ? 50 : 65));
    kOffsetX = 40;
    kStepX = kStepY = tablet ? 27 : 20;
    kGraphBottom = float(height() - 32);
    kGraphTop = kOffsetY = 0;
    kCircleRadius = 3;
    kShortLineLenght = 8;
    axisColor = dashedLineColor = Qt::white;
    textColor = Qt::lightGray;
}

// Whole grid steps between the y axis and the plot's right edge: a width of 235, an offset of 40
// and a step of 20 give 195 / 20, cut to 9. A step of zero gives 0 instead of a division by it.
int GraphView::numberOfPoints() const { return kStepX > 0 ? int((kDefaultGraphWidth - kOffsetX) / kStepX) : 0; }

// The path must not be null, and the view shares it with the caller. The colour tints only the
// legend icons; line, circles and fill use the path's own colours.
int GraphView::addGraphPath(const std::shared_ptr<GraphPath>& path, const QColor& colour)
{
    paths.append(path);
    const bool tablet = widgets::Environment::isTablet();
    const int n = int(paths.size());
    const int side = tablet ? 50 : 30;
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->setCheckable(true);
    button->setChecked(true);
    // The legend is stacked to the right of the plot: on a phone the second button (n = 2) lands
    // at y = 40 + 5 = 45.
    button->setGeometry(int(kDefaultGraphWidth + 15), (n - 1) * (tablet ? 70 : 40) + 5, side, side);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(CallImages::tinted(widgets::SettingsImages::named("circle_icon"), colour)),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(CallImages::tinted(widgets::SettingsImages::named("accept_icon"), colour)),
                   QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Ties the button to its place in `paths`. The index stays valid because series are only
    // appended.
    button->setProperty("pathNo", n - 1);
    button->setAccessibleName(path->title);
    connect(button, &QPushButton::clicked, this, [this, button] { graphButtonTaped(button); });
    legend.append(button);
    auto* label = new QLabel(path->title, this);
    QFont font = label->font();
    font.setPixelSize(tablet ? 18 : 12);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(axisColor.name()));
    label->adjustSize();
    // QRect::right() is the last column inside the button, so 1 reaches its edge and 3 is the gap.
    label->move(button->geometry().right() + 1 + 3, button->y() + side / 4);
    describeValues();
    return n - 1;
}

void GraphView::graphButtonTaped(QPushButton* button)
{
    const int index = button->property("pathNo").toInt();
    if (index < 0 || index >= paths.size())
        return;
    // A click has already toggled a checkable button; a direct call toggles it here.
    if (sender() != button)
        button->setChecked(!button->isChecked());
    paths[index]->hidden = !button->isChecked();
    update();
}

void GraphView::addValue(double value, int pathNo)
{
    if (pathNo < 0 || pathNo >= paths.size())
        return;
    QList<double>& data = paths[pathNo]->data;
    const int points = numberOfPoints();
    // A full series holds points + 1 values, one on the axis and one on each grid step. With 9
    // points, 12 values are first trimmed to 10, then the oldest leaves and the new one makes 10
    // again. The loop matters when the data was filled from outside or the capacity shrank.
    if (data.size() > points) {
        while (data.size() > points + 1)
            data.removeFirst();
        data.removeFirst();
        data.append(value);
    } else {
        data.append(value);
    }
    describeValues();
}

void GraphView::describeValues()
{
    // What the lines show, for a screen reader: each series' title and its values, oldest first.
    QStringList series;
    for (const auto& path : paths) {
        QStringList values;
        for (double value : path->data)
            values << QString::number(value, 'f', 3);
        // Both texts go into one arg() call, so a title that itself contains "%2" is not filled in
        // a second time. Hidden series are described too.
        series << QStringLiteral("%1: %2").arg(path->title, values.join(QLatin1Char(' ')));
    }
    setAccessibleDescription(series.join(QStringLiteral("; ")));
}

void GraphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int points = numberOfPoints();
    const int rows = kStepY > 0 ? int((kGraphHeight - kOffsetY) / kStepY) : 0;

    QPen dashed(dashedLineColor, 0.6);
    // Qt counts dash lengths in pen widths; dividing by 0.6 gives dashes of 6 pixels and gaps of
    // 3.
    dashed.setDashPattern({6.0 / 0.6, 3.0 / 0.6});
    p.setPen(dashed);
    for (int i = 0; i <= points; ++i) {
        const qreal x = kOffsetX + i * kStepX;
        p.drawLine(QPointF(x, kGraphTop), QPointF(x, kGraphBottom + 5));
    }
    for (int i = 0; i <= rows; ++i) {
        const qreal y = kGraphBottom - kOffsetY - i * kStepY;
        p.drawLine(QPointF(kOffsetX - 3, y), QPointF(kDefaultGraphWidth, y));
    }

    p.setPen(QPen(axisColor, 2));
    p.drawLine(QPointF(kOffsetX, kGraphBottom), QPointF(kDefaultGraphWidth, kGraphBottom));
    p.drawLine(QPointF(kOffsetX, kGraphBottom), QPointF(kOffsetX, kGraphTop));
    const qreal half = kShortLineLenght / 2;
    for (int i = 1; i <= points; ++i) {
        const qreal x = kOffsetX + i * kStepX;
        p.drawLine(QPointF(x, kGraphBottom - half), QPointF(x, kGraphBottom + half));
    }
    for (int j = 1; j <= rows; ++j) {
        const qreal y = kGraphBottom - j * kStepY;
        p.drawLine(QPointF(kOffsetX - half, y), QPointF(kOffsetX + half, y));
    }

    QFont numbers(QStringLiteral("Helvetica"));
    numbers.setPixelSize(11);
    p.setFont(numbers);
    p.setPen(textColor);
    const QFontMetricsF small(numbers);
    for (int i = 1; i <= points; ++i) {
        const QString text = QString::number(i);
        // drawText takes the baseline's left end, so half the text's width centres the number on
        // its tick.
        p.drawText(
            QPointF(kOffsetX + i * kStepX - small.horizontalAdvance(text) / 2, kGraphBottom + small.height() + 2),
            text);
    }
    for (int j = 1; j <= rows; ++j) {
        const QString text = QString::number(10 * j);
        // The numbers end 5 pixels left of the axis whatever their width; a quarter of the font
        // height lowers the baseline so the digits sit level with the tick.
        p.drawText(
            QPointF(kOffsetX - small.horizontalAdvance(text) - 5, kGraphBottom - j * kStepY + small.height() / 4),
            text);
    }

    QFont titles(QStringLiteral("Helvetica"));
    titles.setPixelSize(13);
    p.setFont(titles);
    p.setPen(axisColor);
    const QFontMetricsF big(titles);
    p.drawText(
        QPointF(kDefaultGraphWidth / 2 - big.horizontalAdvance(axisXtitle) / 2, kGraphBottom + big.height() + 15),
        axisXtitle);
    // The turn for the vertical title must not outlive it, or the series drawn afterwards would be
    // rotated as well.
    p.save();
    const qreal yTitleY = widgets::Environment::isTablet() ? kGraphBottom - 0.75 * big.horizontalAdvance(axisYtitle)
                                                           : kGraphBottom - 20;
    p.translate(kOffsetX - 23, yTitleY);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), axisYtitle);
    p.restore();

    for (const auto& path : paths)
        if (!path->hidden)
            drawLineGraphWithContext(p, *path);
}

void GraphView::drawLineGraphWithContext(QPainter& context, const GraphPath& graph) const
{
    if (graph.data.isEmpty())
        return;
    const int scale = int(kGraphBottom - kOffsetY);
    // Maps a value to the plot, 0 on the baseline and 1 at the top, without clamping. With a
    // baseline of 138 and a step of 20, the third value (j = 2) of 0.5 lands at x = 80, y = 69.
    const auto at = [&](int j) { return QPointF(kOffsetX + j * kStepX, kGraphBottom - scale * graph.data.at(j)); };
    QPainterPath line;
    line.moveTo(at(0));
    for (int j = 1; j < graph.data.size(); ++j)
        line.lineTo(at(j));
    // The fill follows the line, drops to the baseline below the last point and returns to the
    // axis. It is painted before the line and the circles so that it does not tint them.
    QPainterPath fill = line;
    fill.lineTo(QPointF(at(int(graph.data.size()) - 1).x(), kGraphBottom));
    fill.lineTo(QPointF(kOffsetX, kGraphBottom));
    fill.closeSubpath();
    context.fillPath(fill, graph.graphFillColor);
    context.strokePath(line, QPen(graph.graphLineColor, 2));
    context.setPen(Qt::NoPen);
    context.setBrush(graph.graphCirclesColor);
    for (int j = 0; j < graph.data.size(); ++j)
        context.drawEllipse(at(j), kCircleRadius, kCircleRadius);
    context.setBrush(Qt::NoBrush);
}

} // namespace calling_ui

/*
 * Shows a call's quality level as bars and, on a touch, as words in a pop-tip. The level is an
 * atomic that any thread may set; the repaint and the accessible text are queued to the widget's
 * own thread. Painting and the pop-tip read the level at the time they run.
 */
#include "calling/ui/CallQualityMeter.h"

#include "calling/ui/PopTip.h"
#include "core/Log.h"
#include "widgets/ScreenSupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <array>

namespace calling_ui {

namespace {
// Indexed by the level, so users of it check for 0 to 3 first.
const char* const kLevelTexts[] = {"Poor quality", "Good quality", "Excellent quality", "The best quality"};
} // namespace

CallQualityMeter::CallQualityMeter(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Call quality"));
}

void CallQualityMeter::setQuality(int level)
{
    quality_ = level;
    QMetaObject::invokeMethod(
        this,
        [this, level] {
            // A screen reader reads the level as the pop-tip words it.
            if (level >= 0 && level <= 3)
                setAccessibleDescription(widgets::localized(kLevelTexts[level]));
            update();
        },
        Qt::QueuedConnection);
}

// Level 0 fills one bar, 1 fills two, 2 and 3 fill three. A negative level becomes a large
// unsigned number and fills all three.
std::array<bool, 3> CallQualityMeter::filledBars(int level) { return {true, level != 0, unsigned(level) >= 2}; }

void CallQualityMeter::paintEvent(QPaintEvent*)
{
    const int level = quality_;
    LOGI("drawing q=%d", level);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 0.8));
    const auto filled = filledBars(level);
    const qreal xs[] = {0, 7, 14};
    const qreal tops[] = {6, 4, 2};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(filled[i] ? QBrush(Qt::white) : Qt::NoBrush);
        p.drawRect(QRectF(xs[i] + 0.4, tops[i], 4, 14 - tops[i]));
    }
}

QString CallQualityMeter::popTipText() const
{
    const int level = quality_;
    // An unknown level keeps the words already in the pop-tip, or gives none before the first
    // touch.
    if (level < 0 || level > 3)
        return popTip_ ? popTip_->text() : QString();
    return QStringLiteral("%1 %2").arg(widgets::localized(kLevelTexts[level]), additionalInfo_);
}

void CallQualityMeter::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    QWidget* host = parentWidget() ? parentWidget() : this;
    // Made on the first touch and reused afterwards, with fresh text each time.
    if (!popTip_) {
        popTip_ = new PopTip(QString(), host);
        popTip_->onDismissedByUser([] { LOGV("popTipViewWasDismissedByUser"); });
    }
    popTip_->setText(popTipText());
    popTip_->presentPointingAt(this);
    popTip_->startTimer(PopTip::kShowMs);
}

void CallQualityMeter::dismissPopTipView()
{
    if (popTip_)
        popTip_->dismiss();
    popTip_ = nullptr;
}

} // namespace calling_ui

#pragma once
// The three-bar quality indicator beside the front call: one, two or three filled bars for a level
// 0-3, and its level in words for 3 s when touched.
#include "calling/ui/PopTip.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>

namespace calling_ui {

class CallQualityMeter : public QWidget {
    Q_OBJECT
public:
    explicit CallQualityMeter(const QRect& frame, QWidget* parent = nullptr);

    int quality() const { return quality_.load(); }
    // Any thread: the redraw is queued to the main thread.
    void setQuality(int level);
    QString additionalInfo() const { return additionalInfo_; }
    void setAdditionalInfo(const QString& text) { additionalInfo_ = text; }
    PopTip* popTip() const { return popTip_; }
    void dismissPopTipView();
    // The pop-tip's text for the level ("Good quality " with no extra information).
    QString popTipText() const;
    // Which of the three bars are filled at the level.
    static std::array<bool, 3> filledBars(int level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::atomic<int> quality_{0};
    QString additionalInfo_;
    QPointer<PopTip> popTip_;
};

} // namespace calling_ui

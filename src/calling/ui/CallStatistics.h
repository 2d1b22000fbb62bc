#pragma once
// The statistics of the in-call screen: each call's statistics screen, made with its panel and
// kept while the call lasts, the one shown over the calls, and the quality indicator of the
// front call (the meter or the tinted statistics button, by "qualityIndicatorNewMode").
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

class QPushButton;
class QPoint;
class QWidget;

namespace sip {
class SipCall;
} // namespace sip

namespace calling_ui {

class CallQualityMeter;
class PopTip;
class StatsViewController;
struct CallScreenParts;

class CallStatistics : public QObject {
    Q_OBJECT
public:
    explicit CallStatistics(CallScreenParts& parts);

    // The calls' statistics screens not shown (a shown one belongs to its presenter).
    void releaseScreens();

    // The indicator of the configured mode on the root view, hidden until a call is in front.
    void buildIndicator();
    void hideIndicator();
    // Beside the front panel, its top left at the point.
    void placeIndicator(const QPoint& at);
    // No level shown any more, the button's own picture back.
    void resetIndicator();
    QPushButton* chartButton() const { return chart; }
    CallQualityMeter* qualityMeter() const { return meter; }

    void watchStats(int callId, const std::shared_ptr<sip::SipCall>& call);
    void presentStats(int callId, const std::shared_ptr<sip::SipCall>& call);
    void dismissStats();
    // A call gone from the screen: its gathering ends.
    void callRemoved(int callId);
    StatsViewController* statsScreen() const;
    StatsViewController* statsOf(int callId) const;
    bool showsQualityOf(const StatsViewController* screen) const;
    void statsButtonPressed();

    void setChartButtonAppearance(int level);
    int qualityIndicatorMode() const { return qualityMode; }
    int callQualityValue() const { return qualityValue; }
    static QString qualityWords(int level);
    QString qualityPopTipText() const;

private:
    void showQualityPopTip(bool withTimer, QWidget* target);
    void forgetStats(int callId);

    CallScreenParts& parts;
    QPushButton* chart = nullptr;
    CallQualityMeter* meter = nullptr;
    QPointer<PopTip> qualityPopTip;
    int qualityMode = 0;
    // No level shown yet: the first report of any level, 0 included, is shown.
    int qualityValue = -1;
    QPointer<StatsViewController> stats;
    int statsCallId = 0;
    // Each call's statistics screen, made with its panel (watchStats) and kept until the panel
    // goes, so that its graph and quality cover the whole call, shown or not.
    std::map<int, QPointer<StatsViewController>> callStats;
};

} // namespace calling_ui

/*
 * Keeps one statistics screen per call id, shows one of them over the calls on request, and
 * displays the quality level. A screen starts in watchStats(), or in presentStats() if none is
 * gathering, may be shown and closed repeatedly, and is dropped by callRemoved(). The map and the
 * shown screen are separate QPointers: a screen still in the map survives being closed, one no
 * longer in it is deleted on closing, and one deleted elsewhere reads as null. Levels arrive at
 * setChartButtonAppearance(), which passes them to whichever indicator buildIndicator() made.
 */
#include "calling/ui/CallStatistics.h"

#include "calling/CallViewManager.h"
#include "calling/ui/CallControls.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CallQualityMeter.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/PopTip.h"
#include "calling/ui/StatsViewController.h"
#include "core/Log.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ViewPresenter.h"

#include <QPushButton>
#include <algorithm>

namespace calling_ui {

CallStatistics::CallStatistics(CallScreenParts& parts)
    : parts(parts)
{
    // A missing or non-numeric setting converts to 0, which means no indicator; 1 is the meter and
    // 2 the button. A value outside that range, such as 3, is logged and treated as 0.
    const QVariant configured = callScreenSetting("qualityIndicatorNewMode");
    qualityMode = configured.toInt();
    if (qualityMode < 0 || qualityMode > 2) {
        LOGE("Value 'qualityIndicatorMode'from Settings_general.xml has a wrong value");
        qualityMode = 0;
    }
}

void CallStatistics::releaseScreens()
{
    // The map keeps its entries after this; their QPointers read as null once the screens are
    // deleted.
    for (auto& [id, screen] : callStats)
        if (screen && !screen->parentWidget())
            delete screen.data();
}

void CallStatistics::buildIndicator()
{
    // Mode 0 builds neither indicator, which is why the other methods test both pointers. The root
    // view must exist by now, and in mode 2 parts.controls as well.
    if (qualityMode == 1) {
        meter = new CallQualityMeter(QRect(0, 0, 18, 16), parts.root);
        meter->hide();
    } else if (qualityMode == 2) {
        chart = parts.controls->makeButton(parts.root, QStringLiteral("statsButton"), QStringLiteral("chart_icon"),
                                           QStringLiteral("Call statistics"), [this] { statsButtonPressed(); }, {});
        // pressed comes before clicked, so the pop-tip appears on the way down and the statistics
        // are asked for on release.
        connect(chart, &QPushButton::pressed, this, [this] { showQualityPopTip(true, chart); });
        chart->hide();
    }
}

void CallStatistics::hideIndicator()
{
    if (meter)
        meter->hide();
    if (chart)
        chart->hide();
}

void CallStatistics::placeIndicator(const QPoint& at)
{
    if (meter) {
        meter->move(at);
        meter->show();
        meter->raise();
    }
    if (chart) {
        chart->move(at);
        chart->show();
        chart->raise();
    }
}

void CallStatistics::resetIndicator()
{
    qualityValue = -1;
    if (chart)
        chart->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("chart_icon"))));
}

void CallStatistics::watchStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    // The lookup adds an empty entry for a new call. If the call is watched again, the new screen
    // takes over the entry even while the old one is shown, so dismissStats() later finds a
    // different screen there and deletes the old one.
    QPointer<StatsViewController>& kept = callStats[callId];
    if (kept && kept != stats)
        kept->deleteLater();
    else if (kept)
        kept->invalidateTimer(); // shown: it goes when it is dismissed
    // Made now, it asks every 10 s from the call's start; the answers are gathered on the
    // engine's thread and reach the screen on this one.
    auto* screen = new StatsViewController(call);
    screen->linkToCallViewManager(&parts.manager);
    kept = screen;
}

StatsViewController* CallStatistics::statsScreen() const { return stats; }

StatsViewController* CallStatistics::statsOf(int callId) const
{
    const auto it = callStats.find(callId);
    return it == callStats.end() ? nullptr : it->second.data();
}

bool CallStatistics::showsQualityOf(const StatsViewController* screen) const
{
    // With no screen kept for any call there is nothing to compare, so the answer is yes.
    // Otherwise only the front call's screen counts, and without a front call the answer is no.
    const bool anyKept = std::any_of(callStats.begin(), callStats.end(), [](const auto& kept) { return kept.second; });
    if (!anyKept)
        return true;
    return parts.frontCall && statsOf(parts.frontCall->view->callId()) == screen;
}

void CallStatistics::presentStats(int callId, const std::shared_ptr<sip::SipCall>& call)
{
    dismissStats();
    StatsViewController* screen = statsOf(callId);
    if (!screen || !screen->timerRunning()) {
        // A call whose panel came without its statistics (or whose gathering ended) starts now.
        if (screen)
            screen->deleteLater();
        screen = new StatsViewController(call);
        screen->linkToCallViewManager(&parts.manager);
        callStats[callId] = screen;
    }
    // The cast gives null when the bridge does not implement StatsViewProtocol or is not there.
    screen->setDelegate(dynamic_cast<calling::StatsViewProtocol*>(parts.delegate()));
    stats = screen;
    statsCallId = callId;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(screen);
        // The keys go to the statistics over the calls, not to the covered control that opened
        // them; the presenter gives them back to that control when the statistics go.
        screen->takeKeyboardFocus();
    } else {
        LOGW("No navigation shell: the call statistics are not shown");
    }
}

void CallStatistics::dismissStats()
{
    if (!stats)
        return;
    // stats is cleared first, so a call that comes back here while the presenter works returns at
    // once. The local QPointer turns null if the dismissal deletes the screen, hence the second
    // test of it below.
    QPointer<StatsViewController> shown = stats;
    stats = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry(); presenter && shown->parentWidget())
        presenter->dismissFullScreen();
    // The call's screen goes on gathering while its call lasts; one whose call went goes now.
    const auto kept = callStats.find(statsCallId);
    if (shown && (kept == callStats.end() || kept->second != shown)) {
        shown->invalidateTimer();
        shown->deleteLater();
    }
}

void CallStatistics::callRemoved(int callId)
{
    if (stats && statsCallId == callId)
        stats->invalidateTimer();
    forgetStats(callId);
}

// For a call whose screen is open, only the timer and the map entry go: dismissStats() then finds
// no entry for the id and deletes the screen.
void CallStatistics::forgetStats(int callId)
{
    const auto kept = callStats.find(callId);
    if (kept == callStats.end())
        return;
    QPointer<StatsViewController> screen = kept->second;
    callStats.erase(kept);
    if (!screen)
        return;
    screen->invalidateTimer();
    // A shown screen stays until the user closes it (its last answer still shows).
    if (screen != stats)
        screen->deleteLater();
}

void CallStatistics::statsButtonPressed()
{
    // The press goes through the bridge because presentStats() needs the SipCall, and this class
    // keeps only ids and screens.
    if (parts.frontCall && parts.delegate())
        parts.delegate()->showStatsForCall(parts.frontCall->view->callId());
}

QString CallStatistics::qualityPopTipText() const
{
    return qualityPopTip && !qualityPopTip->isHidden() ? qualityPopTip->text() : QString();
}

// 0 and 3 have words of their own; every other value, 1 and 2 among them, reads as good.
QString CallStatistics::qualityWords(int level)
{
    return widgets::localized(level == 0 ? "Poor quality" : level == 3 ? "Excelent quality" : "Good quality");
}

void CallStatistics::showQualityPopTip(bool withTimer, QWidget* target)
{
    if (qualityPopTip)
        parts.controls->dismissInfoPopTip();
    // If the dismissal deleted the tip, the QPointer is null by now and a new one is made;
    // otherwise the old one is used again.
    if (!qualityPopTip)
        qualityPopTip = new PopTip(QString(), parts.root);
    qualityPopTip->setText(qualityWords(qualityValue));
    qualityPopTip->presentPointingAt(target);
    if (withTimer)
        qualityPopTip->startTimer();
}

// Reacts to a change of level; a repeat only closes the pop-tip. In mode 2 the levels 2, 2, 3
// first tint the button yellow and show the tip, then close the tip, then tint the button green
// and show the tip again.
void CallStatistics::setChartButtonAppearance(int level)
{
    if (qualityMode == 1 && meter) {
        if (level == qualityValue) {
            meter->dismissPopTipView();
            return;
        }
        qualityValue = level;
        meter->setQuality(level);
        return;
    }
    // A level reported while the button is hidden is not stored, so it still counts as new once
    // the button is placed.
    if (qualityMode != 2 || !chart || chart->isHidden())
        return;
    if (level == qualityValue) {
        if (qualityPopTip)
            qualityPopTip->dismiss();
        return;
    }
    // Stored before the pop-tip is shown, because the tip takes its words from this field.
    qualityValue = level;
    const QColor colour = level == 0 ? QColor(Qt::red) : level == 3 ? QColor(Qt::green) : QColor(Qt::yellow);
    chart->setIcon(QPixmap::fromImage(CallImages::tinted(CallImages::named(QStringLiteral("chart_icon")), colour)));
    chart->setProperty("tint", colour.name());
    // What the tint says, for a screen reader: the quality pop-tip's words.
    chart->setAccessibleDescription(qualityWords(level));
    showQualityPopTip(false, chart);
}

} // namespace calling_ui

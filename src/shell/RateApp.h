#pragma once
// Asks the user now and then to rate the application: connected-call seconds of this version are
// counted, and once they reach the build's threshold the prompt is offered at the next start,
// unless the user rated this version, declined, or asked to be reminded less than a day ago.
#include "core/CallTimeCollector.h"
#include "widgets/PopupProtocols.h"

#include <QObject>
#include <QUrl>
#include <functional>

namespace shell {

class RateApp : public QObject, public core::CallTimeCollector, public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
public:
    static constexpr int DefaultDurationToRate = 1500;
    static constexpr double ReminderSeconds = 86400;

    // The bundle version the counters belong to; the bundle's unless given.
    explicit RateApp(std::function<QString()> bundleVersion = {}, QObject* parent = nullptr);

    void collectTime(qint64 seconds) override;
    void promptForRatingIfNeed();
    void incrementSignificantEventAndRate(bool prompt, int duration);
    bool ratingConditionsHaveBeenMet() const;
    void showRatingAlert();
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    int durationToRate() const { return durationToRate_; }
    void setDurationToRate(int seconds) { durationToRate_ = seconds; }

    // The store's page of the application, from "rateApp.storeHost" and "rateApp.iTunesAppId";
    // invalid without either.
    static QUrl storeUrl();

signals:
    // The prompt was put on the screen.
    void promptShown();

private:
    int durationToRate_ = DefaultDurationToRate;
    std::function<QString()> bundleVersion_;
};

} // namespace shell

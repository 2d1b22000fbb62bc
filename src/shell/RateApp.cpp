/*
 * Counts call seconds per bundle version in the user defaults and decides when to show the rating
 * prompt. collectTime() and promptForRatingIfNeed() both go through
 * incrementSignificantEventAndRate(): the first adds seconds without asking, the second adds 0 and
 * may ask. RateAppViewController writes the user's answer to the same defaults, where
 * ratingConditionsHaveBeenMet() reads it back.
 */
#include "shell/RateApp.h"

#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "shell/RateAppViewController.h"
#include "widgets/ControlGuides.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenSupport.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <climits>

namespace shell {

namespace {
// These names are keys of stored data: changing one loses the value saved under it. The rated and
// declined keys are repeated in RateAppViewController.cpp and must stay equal there.
const QString CurrentVersion = QStringLiteral("kRateAppCurrentVersion");
const QString FirstUseDate = QStringLiteral("kRateAppFirstUseDate");
const QString UseCount = QStringLiteral("kRateAppUseCount");
const QString SignificantEventCount = QStringLiteral("kRateAppSignificantEventCount");
const QString RatedCurrentVersion = QStringLiteral("kRateAppRatedCurrentVersion");
const QString DeclinedToRate = QStringLiteral("kRateAppDeclinedToRate");
const QString ReminderRequestDate = QStringLiteral("kRateAppReminderRequestDate");

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
} // namespace

RateApp::RateApp(std::function<QString()> bundleVersion, QObject* parent)
    : QObject(parent)
    , bundleVersion_(bundleVersion ? std::move(bundleVersion) : [] { return platform::Bundle::buildVersion(); })
{
    // A value below 1, or one that is no number, gives the default of 1500 seconds; a very large
    // one is cut to what an int holds.
    const qint64 configured = widgets::buildSetting(QStringLiteral("rateApp.callsDuration")).toLongLong();
    durationToRate_ = configured < 1 ? DefaultDurationToRate : int(std::min<qint64>(configured, INT_MAX));
}

void RateApp::collectTime(qint64 seconds)
{
    LOGI("Collect time %d", seconds);
    // A negative duration counts as 0, so the total cannot shrink.
    incrementSignificantEventAndRate(false, int(std::clamp<qint64>(seconds, 0, INT_MAX)));
}

void RateApp::promptForRatingIfNeed()
{
    LOGI("Prompt for rating if need");
    incrementSignificantEventAndRate(true, 0);
}

void RateApp::incrementSignificantEventAndRate(bool prompt, int duration)
{
    // Calls report from a background queue: the count is one read-modify-write.
    defaults().update(SignificantEventCount,
                      [duration](const QVariant& stored) { return QVariant(stored.toLongLong() + duration); });
    const QString version = bundleVersion_();
    // On the first run there is no stored version; storing it here keeps the comparison below from
    // treating that as a version change.
    if (!defaults().object(CurrentVersion).isValid())
        defaults().setObject(CurrentVersion, version);
    // A new version clears both answers and the reminder date, so the user may be asked again. The
    // count restarts at 1 whatever was added above.
    if (defaults().string(CurrentVersion) != version) {
        defaults().setObject(CurrentVersion, version);
        defaults().setObject(FirstUseDate, 0.0);
        defaults().setObject(UseCount, 0);
        defaults().setObject(SignificantEventCount, 1);
        defaults().setObject(RatedCurrentVersion, false);
        defaults().setObject(DeclinedToRate, false);
        defaults().setObject(ReminderRequestDate, 0.0);
    }
    if (prompt && ratingConditionsHaveBeenMet()) {
        QPointer<RateApp> self(this);
        // The caller may be on a background thread, while widgets belong to the GUI thread. The
        // queued call runs in this object's thread, and the QPointer covers its deletion in
        // between.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->showRatingAlert();
            },
            Qt::QueuedConnection);
    }
}

// All conditions must hold: enabled in the build, enough seconds, neither declined nor rated, and
// 86400 seconds since the last reminder. A stored date of 0 passes the last one.
bool RateApp::ratingConditionsHaveBeenMet() const
{
    if (!widgets::buildSetting(QStringLiteral("rateApp.enabled")).toBool())
        return false;
    if (defaults().integer(SignificantEventCount) < durationToRate_)
        return false;
    if (defaults().boolValue(DeclinedToRate) || defaults().boolValue(RatedCurrentVersion))
        return false;
    return now() - defaults().number(ReminderRequestDate) >= ReminderSeconds;
}

void RateApp::showRatingAlert()
{
    const auto presenter = widgets::ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGE("No navigation shell for the rating prompt");
        return;
    }
    auto* content = new RateAppViewController();
    content->setAttribute(Qt::WA_DeleteOnClose);
    widgets::ControlGuides guide;
    guide.offsetX = 20;
    guide.offsetY = 120;
    guide.paddingX = 5;
    guide.paddingY = 5;
    // The same 280 x 270 that RateAppViewController gives itself, as its children have fixed
    // positions.
    guide.hardHeight = 270;
    guide.hardWidth = 280;
    guide.align = 48;
    guide.keepAspectRatio = false;
    guide.cornerRadius = 10;
    presenter->pressentFullScreenViewController(
        widgets::PopupWrappingView::popupWithViewController(content, this, guide));
    emit promptShown();
}

// Closing with the tick still set means "later": the date starts the one-day wait. After a refusal
// no date is needed, since the declined flag already blocks the prompt.
void RateApp::onPopupWrappingViewCloseButton(QWidget*)
{
    if (!defaults().boolValue(DeclinedToRate))
        defaults().setObject(ReminderRequestDate, now());
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

// The scheme is fixed to https and the id is percent-encoded, so the settings supply only host and
// id. A host that QUrl rejects also gives an empty URL.
QUrl RateApp::storeUrl()
{
    const QString host = widgets::buildSetting(QStringLiteral("rateApp.storeHost")).toString();
    const QString appId = widgets::buildSetting(QStringLiteral("rateApp.iTunesAppId")).toString();
    if (host.isEmpty() || appId.isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/WebObjects/MZStore.woa/wa/viewSoftware"));
    url.setQuery(QStringLiteral("id=%1&mt=8").arg(QString::fromLatin1(QUrl::toPercentEncoding(appId))));
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

} // namespace shell

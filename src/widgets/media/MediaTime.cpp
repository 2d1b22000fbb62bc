/*
 * Formats media lengths for display and sends the media screens' alerts to one process-wide
 * replaceable function or, when that is empty, to the shell.
 */
#include "widgets/media/MediaTime.h"

#include "core/Log.h"
#include "widgets/ScreenSupport.h"

#include <cmath>

namespace widgets {

namespace {
std::function<void(const QString&)>& alertSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}
} // namespace

QString durationText(double seconds)
{
    // Negative values and NaN fail the comparison and count as 0. Fractions are dropped, so 59.9
    // shows as 0:59.
    const qint64 s = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

void showMediaAlert(const QString& title)
{
    if (alertSink()) {
        alertSink()(title);
        return;
    }
    if (!showOkAlert(title, QString()))
        LOGW("media alert without a shell: %@", title);
}

void setMediaAlertSink(std::function<void(const QString&)> sink) { alertSink() = std::move(sink); }

} // namespace widgets

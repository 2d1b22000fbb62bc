#pragma once
// Lengths and positions of voice notes and movies as the screens show them.
#include <QString>

#include <functional>

namespace widgets {

// Whole seconds as an elapsed interval: "0:00", "1:15", and "1:02:05" once there are hours.
// Never a time of day, so no time zone moves it.
QString durationText(double seconds);

// The media screens' one-button alerts ("File is corrupted.", ...): the shell's alert, or the
// sink a test sets (an empty function restores the alert).
void showMediaAlert(const QString& title);
void setMediaAlertSink(std::function<void(const QString& title)> sink);

} // namespace widgets

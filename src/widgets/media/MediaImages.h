#pragma once
// The player's control pictures, drawn: "play_icon.png", "pause_icon.png", "stop_icon.png",
// "next_icon.png", "previous_icon.png" and their "_disabled" forms; the recorder's and the
// camera's "record_icon", "record_icon_active", "send_icon", "mic", "foto_icon", the flash icons
// and "switch_camera_icon".
#include <QIcon>
#include <QString>

namespace widgets {

QIcon mediaImage(const QString& normal, const QString& disabled = {});

} // namespace widgets

#pragma once
// The player's control pictures, drawn: "play_icon.png", "pause_icon.png", "stop_icon.png",
// "next_icon.png", "previous_icon.png" and their "_disabled" forms.
#include <QIcon>
#include <QString>

namespace widgets {

QIcon mediaImage(const QString& normal, const QString& disabled = {});

} // namespace widgets

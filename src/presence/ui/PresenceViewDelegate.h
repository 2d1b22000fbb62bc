#pragma once
#include <QString>

namespace presence_ui {

// Receives what the user accepted in the presence chooser: a status (0 when none was chosen) and
// the message text.
class PresenceViewDelegate {
public:
    virtual ~PresenceViewDelegate() = default;
    virtual void updatePresence(int status, const QString& textStatus) = 0;
};

} // namespace presence_ui

#pragma once
// The watcher question as the user sees it: the watcher's address, "wants to subscribe to see
// your presence", and the buttons Block (index 0) and Allow (index 1).
#include "presence/PresenceSubscribeAlert.h"

namespace widgets {
class SquareAlertView;
}

namespace presence_ui {

class WatcherQuestionAlert {
public:
    WatcherQuestionAlert() = delete;
    // The presenter of presence::PresenceSubscribeAlert.
    static void install();
    // The alert for a question, not yet shown; null without a window to show it in.
    static widgets::SquareAlertView* alertFor(const presence::WatcherQuestion& question);
    static bool present(const presence::WatcherQuestion& question);
};

} // namespace presence_ui

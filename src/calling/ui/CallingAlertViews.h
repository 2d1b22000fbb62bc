#pragma once
// The calling logic's alerts on screen: each request becomes the widget kit's alert over the main
// window (through the shell's full-screen presenter), and its buttons answer the request.
namespace calling {
struct AlertRequest;
}

namespace widgets {
class SquareAlertView;
}

namespace calling_ui {

class CallingAlertViews {
public:
    CallingAlertViews() = delete;

    // Makes these the calling logic's alerts; on the GUI thread.
    static void install();
    static void uninstall();

    // The alert of a request, not yet shown.
    static widgets::SquareAlertView* alertFor(const calling::AlertRequest& request);
};

} // namespace calling_ui

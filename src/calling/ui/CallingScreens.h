#pragma once
// The calling screens join the application: the in-call screen under the call-screen bridge and
// the dial pad page in the screen registry ("DialpadViewController").
namespace calling {
class SIPUIConnector;
}

namespace calling_ui {

class CallingScreens {
public:
    CallingScreens() = delete;
    // On the main thread.
    static void install(calling::SIPUIConnector& bridge);
};

} // namespace calling_ui

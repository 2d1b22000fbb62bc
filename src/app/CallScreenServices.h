#pragma once
// What the call-screen bridge needs of subsystems that come after calling in the folder order:
// the message store, the avatars and contacts, and the application's sounds, each adapted to the
// bridge's own small interface.
#include <memory>

namespace calling {
class SIPUIConnector;
}

namespace app {

class CallScreenServices {
public:
    CallScreenServices() = delete;
    // Hands the bridge whatever of them is registered now; what is missing is logged.
    static void wire(calling::SIPUIConnector& bridge);
};

} // namespace app
